/*
 * Turns raw NVMe Identify and log page buffers into the plain records of NVMeData.h, and converts
 * the 128-bit counters to and from decimal text. Every field is read through the bounds-checked
 * little-endian helpers at the top, so a buffer shorter than the structure yields zeros for the
 * missing bytes instead of a read past its end. The self-test decoder is the only one that indexes
 * the span directly, and it first checks that each entry's full 28 bytes are present.
 * NVMeHealthValues flattens a decoded health record into the keyed list the header describes.
 */
#include "device_model/NVMeData.h"

#include <algorithm>

#include "foundation/TextHelpers.h"

namespace kd {
namespace {

using u128 = unsigned __int128;

// Little-endian readers that count missing bytes as zero.
uint64_t LE(std::span<const uint8_t> data, size_t at, size_t width) {
  // Byte at+i is OR-ed in at bit 8*i, so the byte at `at` is least significant. An index at or
  // past the end adds nothing. Callers pass widths of 2, 3, 4 or 8.
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    const size_t k = at + i;
    if (k < data.size()) value |= uint64_t{data[k]} << (8 * i);
  }
  return value;
}

uint16_t LE16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(LE(d, at, 2)); }
uint32_t LE32(std::span<const uint8_t> d, size_t at) { return static_cast<uint32_t>(LE(d, at, 4)); }
uint64_t LE64(std::span<const uint8_t> d, size_t at) { return LE(d, at, 8); }
// Bytes at..at+7 form Low and at+8..at+15 form High, matching the little-endian layout of the
// 128-bit counters.
TUInt128 LE128(std::span<const uint8_t> d, size_t at) { return {LE64(d, at), LE64(d, at + 8)}; }

uint8_t Byte(std::span<const uint8_t> d, size_t at) { return at < d.size() ? d[at] : 0; }

// An ASCII field, NULs and control characters as blanks, trimmed.
std::string Ascii(std::span<const uint8_t> d, size_t at, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = Byte(d, at + i);
    // Any byte outside 0x20-0x7E becomes a blank, whether it is NUL padding or non-ASCII. Trimming
    // then strips that padding at both ends.
    text += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
  }
  return TrimSpaces(text);
}

}  // namespace

std::string TUInt128::ToDecimal() const {
  u128 value = (u128{High} << 64) | Low;
  // The digit loop emits nothing for zero, so zero gets its own answer.
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    // Digits come out least significant first: 1234 builds "4321", and the reverse restores
    // "1234".
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::optional<TUInt128> TUInt128::FromDecimal(const std::string& text) {
  // 2^128 - 1 has 39 digits, so longer text cannot fit. Leading zeros also count against this
  // limit.
  if (text.empty() || text.size() > 39) return std::nullopt;
  u128 value = 0;
  const u128 max = ~u128{0};
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // value*10 + digit exceeds max exactly when value > (max - digit) / 10. The test runs before
    // multiplying, so the product never wraps.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return TUInt128{static_cast<uint64_t>(value), static_cast<uint64_t>(value >> 64)};
}

std::string TNVMeIdentifyController::VersionText() const {
  if (Version == 0) return {};
  // 0x00010201 gives major 1, minor 2 and tertiary 1, which is "1.2.1". 0x00010400 gives "1.4"
  // because a zero tertiary part is dropped.
  const unsigned major = Version >> 16, minor = (Version >> 8) & 0xFF, tertiary = Version & 0xFF;
  std::string text = std::to_string(major) + "." + std::to_string(minor);
  if (tertiary) text += "." + std::to_string(tertiary);
  return text;
}

TNVMeIdentifyController DecodeNVMeIdentifyController(std::span<const uint8_t> d) {
  TNVMeIdentifyController c;
  c.VendorId = LE16(d, 0);
  c.SubsystemVendorId = LE16(d, 2);
  c.SerialNumber = Ascii(d, 4, 20);
  c.ModelNumber = Ascii(d, 24, 40);
  c.FirmwareRevision = Ascii(d, 64, 8);
  c.IEEEOui = static_cast<uint32_t>(LE(d, 73, 3));
  c.MaxDataTransfer = Byte(d, 77);
  c.ControllerId = LE16(d, 78);
  c.Version = LE32(d, 80);
  c.AdminCommands = LE16(d, 256);
  c.LogPageAttributes = Byte(d, 261);
  c.ErrorLogEntries = Byte(d, 262);
  c.PowerStates = Byte(d, 263);
  c.WarningTemperature = LE16(d, 266);
  c.CriticalTemperature = LE16(d, 268);
  c.TotalCapacity = LE128(d, 280);
  c.UnallocatedCapacity = LE128(d, 296);
  c.ExtendedSelfTestMinutes = LE16(d, 316);
  c.NamespaceCount = LE32(d, 516);
  return c;
}

uint32_t TNVMeIdentifyNamespace::BlockSize() const {
  // This also guards the Formats index, since FormattedIndex can reach 15 while FormatCount is
  // smaller.
  if (FormattedIndex >= FormatCount) return 0;
  const uint8_t shift = Formats[FormattedIndex].DataSizeShift;
  // Shift 12 gives 4096. The zero shift of an unused descriptor falls outside 9-30 and yields 0.
  if (shift < 9 || shift > 30) return 0;
  return uint32_t{1} << shift;
}

uint64_t TNVMeIdentifyNamespace::CapacityBytes() const {
  const uint64_t block = BlockSize();
  if (block == 0) return 0;
  // Overflow is tested by division: 1,000,000 blocks of 512 bytes gives 512,000,000, while any
  // Size above UINT64_MAX / 512 saturates.
  return Size > UINT64_MAX / block ? UINT64_MAX : Size * block;
}

TNVMeIdentifyNamespace DecodeNVMeIdentifyNamespace(std::span<const uint8_t> d) {
  TNVMeIdentifyNamespace n;
  n.Size = LE64(d, 0);
  n.Capacity = LE64(d, 8);
  n.Utilization = LE64(d, 16);
  n.Features = Byte(d, 24);
  // Byte 25 is zero-based. The add happens in int, so 255 becomes 256 rather than wrapping to 0,
  // and the cap at 16 then applies.
  n.FormatCount = static_cast<uint8_t>(std::min(Byte(d, 25) + 1, 16));
  n.FormattedIndex = Byte(d, 26) & 0x0F;
  // All 16 descriptors are decoded, even past FormatCount. Bits 0-15 hold the metadata size, bits
  // 16-23 LBADS and bits 24-25 the relative performance.
  for (size_t i = 0; i < n.Formats.size(); ++i) {
    const uint32_t f = LE32(d, 128 + 4 * i);
    n.Formats[i] = {static_cast<uint16_t>(f & 0xFFFF), static_cast<uint8_t>((f >> 16) & 0xFF),
                    static_cast<uint8_t>((f >> 24) & 0x03)};
  }
  return n;
}

std::optional<int> TNVMeHealth::KelvinToCelsius(uint16_t kelvin) {
  // 0 and FFFFh mean no reading. Otherwise 310 K gives 37, because the offset is the whole 273.
  if (kelvin == 0 || kelvin == 0xFFFF) return std::nullopt;
  return static_cast<int>(kelvin) - 273;
}

TNVMeHealth DecodeNVMeHealth(std::span<const uint8_t> d) {
  TNVMeHealth h;
  h.CriticalWarning = Byte(d, 0);
  h.CompositeTemperatureK = LE16(d, 1);
  h.AvailableSpare = Byte(d, 3);
  h.AvailableSpareThreshold = Byte(d, 4);
  h.PercentageUsed = Byte(d, 5);
  h.EnduranceGroupWarning = Byte(d, 6);
  h.DataUnitsRead = LE128(d, 32);
  h.DataUnitsWritten = LE128(d, 48);
  h.HostReadCommands = LE128(d, 64);
  h.HostWriteCommands = LE128(d, 80);
  h.ControllerBusyTime = LE128(d, 96);
  h.PowerCycles = LE128(d, 112);
  h.PowerOnHours = LE128(d, 128);
  h.UnsafeShutdowns = LE128(d, 144);
  h.MediaErrors = LE128(d, 160);
  h.ErrorLogEntries = LE128(d, 176);
  h.WarningTemperatureMinutes = LE32(d, 192);
  h.CriticalTemperatureMinutes = LE32(d, 196);
  for (size_t i = 0; i < h.SensorTemperatureK.size(); ++i) {
    h.SensorTemperatureK[i] = LE16(d, 200 + 2 * i);
  }
  return h;
}

std::vector<TNVMeHealthValue> NVMeHealthValues(const TNVMeHealth& h) {
  auto n = [](uint64_t v) { return TUInt128{v, 0}; };
  // Entries are fixed in page order. The flag is true only for critical warning, available spare,
  // media errors and error log entries.
  return {
      {"CRITICAL_WARNING", n(h.CriticalWarning), true},
      {"TEMPERATURE", n(h.CompositeTemperatureK), false},
      {"AVAILABLE_SPARE", n(h.AvailableSpare), true},
      {"SPARE_THRESHOLD", n(h.AvailableSpareThreshold), false},
      {"PERCENTAGE_USED", n(h.PercentageUsed), false},
      {"DATA_UNITS_READ", h.DataUnitsRead, false},
      {"DATA_UNITS_WRITTEN", h.DataUnitsWritten, false},
      {"HOST_READS", h.HostReadCommands, false},
      {"HOST_WRITES", h.HostWriteCommands, false},
      {"BUSY_TIME", h.ControllerBusyTime, false},
      {"POWER_CYCLES", h.PowerCycles, false},
      {"POWER_ON_HOURS", h.PowerOnHours, false},
      {"UNSAFE_SHUTDOWNS", h.UnsafeShutdowns, false},
      {"MEDIA_ERRORS", h.MediaErrors, true},
      {"ERROR_LOG_ENTRIES", h.ErrorLogEntries, true},
      {"WARNING_TEMP_TIME", n(h.WarningTemperatureMinutes), false},
      {"CRITICAL_TEMP_TIME", n(h.CriticalTemperatureMinutes), false},
  };
}

uint32_t CountNVMeErrorEntries(std::span<const uint8_t> d) {
  uint32_t count = 0;
  // Only whole 64-byte entries are examined: 200 bytes yield three entries, and the trailing 8
  // bytes are ignored.
  for (size_t at = 0; at + kNVMeErrorEntrySize <= d.size(); at += kNVMeErrorEntrySize) {
    if (LE64(d, at) != 0) ++count;
  }
  return count;
}

TNVMeSelfTestLog DecodeNVMeSelfTestLog(std::span<const uint8_t> d) {
  TNVMeSelfTestLog log;
  log.CurrentOperation = Byte(d, 0) & 0x0F;
  log.CurrentCompletion = Byte(d, 1) & 0x7F;
  for (size_t i = 0; i < 20; ++i) {
    const size_t at = 4 + 28 * i;
    // The first entry that is not wholly present ends decoding. This keeps the direct d[] indexing
    // below in range.
    if (at + 28 > d.size()) break;
    const uint8_t status = d[at];
    if ((status & 0x0F) == 0x0F) continue;  // entry not used
    TNVMeSelfTestResult r;
    r.Code = status >> 4;
    r.Result = status & 0x0F;
    r.Segment = d[at + 1];
    // Each bit of byte 2 gates one optional field, and a clear bit leaves that field nullopt.
    const uint8_t valid = d[at + 2];
    r.PowerOnHours = LE64(d, at + 4);
    if (valid & 0x01) r.Nsid = LE32(d, at + 12);
    if (valid & 0x02) r.FailingLBA = LE64(d, at + 16);
    if (valid & 0x04) r.StatusCodeType = d[at + 24];
    if (valid & 0x08) r.StatusCode = d[at + 25];
    log.Results.push_back(r);
  }
  return log;
}

}  // namespace kd
