/*
 * Fills each drive's TDriveFacts from the device model, one section per function, for the JSON and
 * metrics writers. It also supplies the state names and UTC times that those writers print. Each
 * Add function writes only its own fields. The attribute, log-parameter and self-test functions do
 * not create their optional section when the source list is not valid, so the writers can tell
 * "not read" apart from "read but empty".
 */
#include "report/ReportFacts.h"

#include <ctime>

#include "device_model/IdentifyDevice.h"
#include "device_model/SCSIIdentify.h"
#include "foundation/KDError.h"
#include "report/LogSenseLines.h"
#include "report/SmartLines.h"

namespace kd {

const char* DriveHealthName(TDriveHealth health) {
  switch (health) {
    case TDriveHealth::Good:
      return "good";
    case TDriveHealth::Warning:
      return "warning";
    case TDriveHealth::Danger:
      return "danger";
    case TDriveHealth::TooHot:
      return "too_hot";
    case TDriveHealth::Changed:
      return "changed";
    case TDriveHealth::NotJudged:
      return "not_judged";
    case TDriveHealth::Standby:
      return "standby";
    case TDriveHealth::NotRead:
      return "not_read";
  }
  // A value outside the listed enumerators falls back to "not_judged".
  return "not_judged";
}

namespace {

// Splits on "; " and drops empty pieces. For example, "SAT; ; ATA" gives {"SAT", "ATA"}, and an
// empty text gives no parts.
std::vector<std::string> SplitAccessTypes(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("; ", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return parts;
}

// IDENTIFY word 106: valid when bit 14 is set and bit 15 clear; bit 13 says that 2^(bits 0-3)
// logical sectors make one physical sector.
std::optional<uint32_t> AtaPhysicalSectorSize(const TIdentifyDevice& id, uint32_t logical) {
  const uint16_t w = id.Word(106);
  if ((w & 0xC000) != 0x4000) return std::nullopt;
  if (!(w & 0x2000)) return logical;
  // Shifts the logical size by the exponent in bits 0-3. For example, word 0x6003 with 512-byte
  // sectors gives 512 << 3 = 4096.
  return logical << (w & 0x0F);
}

}  // namespace

void AddIdentityFacts(TDriveFacts& facts, const TIdentifySource& source, uint32_t blockSize) {
  facts.Vendor = source.Vendor;
  facts.Model = source.Model;
  facts.Serial = source.SerialNumber;
  facts.Firmware = source.Revision;
  facts.Bus = source.BusTypeName;
  facts.AccessMethods = SplitAccessTypes(source.AccessTypesText);
  if (blockSize != 0) {
    facts.LogicalSectorSize = blockSize;
    // The product is taken in 64 bits. For example, 1953525168 sectors × 512 gives 1000204886016
    // bytes.
    if (source.SectorCount != 0) facts.CapacityBytes = uint64_t{source.SectorCount} * blockSize;
    // ATA word 106 is tried first, then the SCSI physical size. The logical size is used whenever
    // neither gives a value.
    if (source.Identify && source.Identify->Valid) {
      facts.PhysicalSectorSize = AtaPhysicalSectorSize(*source.Identify, blockSize);
    } else if (source.SCSIIdentify && source.SCSIIdentify->Valid &&
               source.SCSIIdentify->BytesPerPhysicalSector != 0) {
      facts.PhysicalSectorSize = source.SCSIIdentify->BytesPerPhysicalSector;
    }
    if (!facts.PhysicalSectorSize) facts.PhysicalSectorSize = blockSize;
  }
  // The list is cleared first, so a repeated call does not append to old volumes, and invalid
  // volume data leaves the list empty.
  facts.Volumes.clear();
  if (!source.VolumesValid) return;
  for (const TVolumeRow& v : source.Volumes) {
    facts.Volumes.push_back({v.RootName, v.VolumeLabel, v.FileSystem, v.VolumeSerial,
                             v.TotalSectors * v.BytesPerSector, v.FreeSectors * v.BytesPerSector});
  }
}

void AddAttributeFacts(TDriveFacts& facts, const TATASMART& smart, const TLanguageText& lang) {
  // The verdict is copied before the validity check, so it is reported even without attributes.
  facts.SmartVerdict = smart.Verdict;
  if (!smart.Valid) return;
  // The list is created even when the drive reports no attributes, which marks them as read.
  auto& list = facts.Attributes.emplace();
  for (const TSMARTAttribute& a : smart.Attributes()) {
    TAttributeFacts f;
    f.Id = a.Id;
    f.Name = GetAttributeTexts(a.Id, lang).Name;
    f.Flags = a.Flags;
    f.Value = a.Value;
    f.Worst = a.Worst;
    if (a.Threshold != 0) f.Threshold = a.Threshold;
    // The raw value is cut to 48 bits, and RawBytes holds it least significant byte first. For
    // example, Raw 0x0102 gives {02, 01, 0, 0, 0, 0}.
    f.Raw = static_cast<uint64_t>(a.Raw) & 0xFFFF'FFFF'FFFFull;
    for (size_t b = 0; b < f.RawBytes.size(); ++b)
      f.RawBytes[b] = static_cast<uint8_t>(f.Raw >> (8 * b));
    f.Status = a.Status;
    list.push_back(std::move(f));
  }
}

void AddLogParameterFacts(TDriveFacts& facts, const TSCSILogSense& logs,
                          const TLanguageText& lang) {
  if (!logs.Valid) return;
  auto& list = facts.LogParameters.emplace();
  for (const TLogParameter& p : logs.Parameters()) {
    TLogParameterFacts f;
    f.Page = static_cast<int>(p.PageCode);
    f.Parameter = static_cast<int>(p.ParameterCode);
    f.Name = GetLogParameterTexts(f.Page, f.Parameter, lang).Name;
    const auto bytes = p.Bytes();
    f.Bytes.assign(bytes.begin(), bytes.end());
    // Up to 8 bytes are folded big-endian: {01, 02} gives 258, and no bytes at all give 0. Longer
    // parameters get no value, only their bytes.
    if (bytes.size() <= 8) {
      uint64_t value = 0;
      for (const uint8_t b : bytes) value = (value << 8) | b;
      f.Value = value;
    }
    list.push_back(std::move(f));
  }
}

void AddLifeFacts(TDriveFacts& facts, const TATASMART& smart, const TSCSILogSense& logs,
                  std::optional<int64_t> powerOnHours) {
  facts.TemperatureCelsius = SmartTemperature(smart);
  // The S.M.A.R.T. temperature wins, and Log Sense is asked only when it gives none.
  if (!facts.TemperatureCelsius) facts.TemperatureCelsius = LogSenseTemperature(logs);
  facts.PowerOnHours = powerOnHours;
}

void AddSelfTestFacts(TDriveFacts& facts, const TATASMART& smart, const std::string& statusText,
                      const std::string& lastStarted) {
  if (!smart.Valid) return;
  TSelfTestFacts& t = facts.SelfTest.emplace();
  t.StatusCode = smart.SelfTestStatus;
  t.Status = statusText;
  // A percentage is recorded only while a test runs (status 10).
  if (smart.SelfTestStatus == 10) t.PercentDone = smart.SelfTestPercentDone;
  t.LastStarted = lastStarted;
  t.ShortMinutes = smart.ShortTestMinutes;
  t.ExtendedMinutes = smart.ExtendedTestMinutes;
  t.ConveyanceMinutes = smart.ConveyanceTestMinutes;
}

std::string UtcTimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // If the seconds cannot be converted, the epoch text is returned instead.
  if (!::gmtime_r(&t, &parts)) return "1970-01-01T00:00:00Z";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace kd
