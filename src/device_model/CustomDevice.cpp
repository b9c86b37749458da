/*
 * Models one physical drive and the helpers around it, and reaches the drive through the transport
 * with a counted handle. Initialize runs the reading steps in a fixed order: registry properties,
 * device path, descriptors, capacity, device number, USB descriptors, access-type probes and a
 * first Refresh. The probed access-type mask then picks which command family every later call
 * uses. Refresh re-reads volumes and either the NVMe, ATA or SCSI data, and skips S.M.A.R.T. for a
 * sleeping ATA drive. Every handle change goes through Open/Close under the device lock, so the
 * owned readers can share the one handle.
 */
#include "device_model/CustomDevice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "device_access/BridgeCommands.h"
#include "device_access/Discovery.h"
#include "device_access/RegistryFormat.h"
#include "device_access/Transport.h"
#include "device_access/UsbDescriptors.h"
#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace kd {

namespace {

// Atomic because Refresh reads it on whatever thread updates a drive, while settings code may set
// it at any time.
std::atomic<bool> gReadDrivesInStandby{false};

}  // namespace

void SetReadDrivesInStandby(bool read) {
  gReadDrivesInStandby = read;
}

bool ReadDrivesInStandby() {
  return gReadDrivesInStandby;
}

namespace {

// Probes read into a buffer of this many bytes, the size of one ATA IDENTIFY block.
constexpr size_t kProbeSize = 512;
// The number of names in the table of BusTypeName. ReadDeviceDescriptor uses it too, to map
// out-of-range bus values to unknown.
constexpr uint8_t kBusTypeCount = 18;

// An empty part is always found, since find of an empty view returns 0. GetVendorModel relies on
// this when the vendor is empty.
bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string UpperCase(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which the C library does not accept.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Control characters become spaces, then the text is trimmed: how every name a drive or its
// bridge reports is cleaned.
std::string CleanName(std::string_view text) {
  return TrimSpaces(ReplaceControlChars(text, ' '));
}

// Returns false for an empty span.
bool AnyNonZero(std::span<const uint8_t> bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// A probe succeeds when its command does not raise and answers with at least one non-zero byte.
template <class F>
bool Probe(F&& command) {
  // Zero-filled, so a command that returns without writing anything still counts as a failed
  // probe. Only std::exception is caught; anything else thrown propagates to the caller.
  std::array<uint8_t, kProbeSize> buffer{};
  try {
    command(std::span<uint8_t>(buffer));
  } catch (const std::exception&) {
    return false;
  }
  return AnyNonZero(buffer);
}

}  // namespace

const char* BusTypeName(uint8_t busType) {
  static constexpr const char* kNames[kBusTypeCount] = {
      "Unknown", "SCSI", "ATAPI", "ATA", "1394", "SSA", "FIBRE",
      "USB",     "RAID", "iSCSI", "SAS", "SATA", "SD",  "MMC", "Virtual", "File Backed Virtual",
      "Spaces",  "NVMe"};
  // Indexes the table directly: 17 gives "NVMe", while 18 or any higher value gives "Unknown".
  return busType < kBusTypeCount ? kNames[busType] : kNames[0];
}

std::string DecodeDescriptorSerial(std::string_view raw) {
  const std::string text = CleanName(raw);
  // A text without that marker, including an empty one, is returned already cleaned and trimmed.
  if (!Contains(text, "202020")) return text;
  std::string chars;
  try {
    chars = HexTextToChars(text);
  } catch (const std::exception&) {
    return text;
  }
  // ATA strings hold two characters per 16-bit word with the first in the high byte, so swapping
  // each pair restores the reading order.
  return TrimSpaces(SwapCharPairs(ReplaceControlChars(chars, ' ')));
}

namespace {

// What besides its name a drive must report for a power-on rule to hold.
enum class TPowerOnCondition : uint8_t {
  // No requirement beyond the name and firmware match.
  Any,
  OldATAVersion,    // IDENTIFY word 80 (major version) below 8: nothing newer than ATA-2
  SATA3GOrATA8,     // SATA 3.0 Gb/s (word 76 bit 2) or ATA-8 (word 80 bit 8)
};

// One drive family whose attribute 9 does not count hours, or a family that must be kept
// out of a broader rule below it. The first row that matches decides.
struct TPowerOnRule {
  std::string_view Name;  // a part of the drive's name
  bool IgnoreCase;        // Maxtor drives name themselves "Maxtor 6Y080L0" in IDENTIFY
  std::span<const std::string_view> Firmware;  // firmware revision prefixes; empty: any
  // Checked last, after the name and the firmware prefixes have matched.
  TPowerOnCondition Condition;
  TPowerOnUnit Unit;
};

// Firmware prefixes for the row that yields HalfMinutes; a prefix matches when the revision starts
// with it.
constexpr std::string_view kSamsungHalfMinuteFirmware[] = {"GF", "GE"};
// Firmware prefixes for the row that yields Hours, tested only after the half-minute list has
// failed.
constexpr std::string_view kSamsungHourFirmware[] = {
    "VA", "VB", "VC", "VD", "VE", "VF", "VG", "VH", "VJ", "VK", "VL", "VM", "VN", "VP", "VQ",
    "VR", "VS", "VT", "EV", "VW", "WD", "WE", "VX", "VZ", "WA", "WB", "WC", "BU", "BV"};

using enum TPowerOnUnit;
using enum TPowerOnCondition;

// Order is the whole logic: narrow rows sit above the broad row with the same name part. Example:
// a drive whose name matches the firmware-list rows and whose firmware starts with a prefix from
// the hour list stops at the Hours row. It never reaches the name-only rows below, which would
// give HalfMinutes.
const TPowerOnRule kPowerOnRules[] = {
    // These Fujitsu notebook drives count seconds although they report a newer ATA version.
    {"FUJITSU MHR2020AT", false, {}, Any, Seconds},
    {"FUJITSU MHR2040AT", false, {}, Any, Seconds},
    {"FUJITSU", false, {}, OldATAVersion, Seconds},
    {"FUJITSU", false, {}, Any, Hours},
    {"HITACHI_DK", false, {}, Any, Minutes},
    // Seagate built the later "MAXTOR STM..." drives; they count hours as Seagate drives do.
    {"MAXTOR STM", true, {}, Any, Hours},
    {"MAXTOR 6H", true, {}, Any, Hours},
    {"MAXTOR 7H500", true, {}, Any, Hours},
    {"MAXTOR 6L0", true, {}, Any, Hours},
    {"MAXTOR 4K", true, {}, Any, Hours},
    {"MAXTOR", true, {}, Any, Minutes},
    {"SAMSUNG", false, kSamsungHalfMinuteFirmware, Any, HalfMinutes},
    {"SAMSUNG", false, kSamsungHourFirmware, Any, Hours},
    {"SAMSUNG", false, {}, SATA3GOrATA8, Hours},
    {"SAMSUNG SV", false, {}, Any, HalfMinutes},
    {"SAMSUNG SP", false, {}, Any, HalfMinutes},
    {"SAMSUNG HM", false, {}, Any, HalfMinutes},
    {"SAMSUNG MP", false, {}, Any, Minutes},
};

// Both conditions read the IDENTIFY major version word 80; any other condition always holds.
bool ConditionHolds(TPowerOnCondition condition, const TIdentifyDevice& identify) {
  switch (condition) {
    case OldATAVersion:
      return identify.Word(80) < 8;
    case SATA3GOrATA8:
      return identify.SATAGen2Supported() || (identify.Word(80) & 0x0100) != 0;
    default:
      return true;
  }
}

}  // namespace

// The uppercase copy serves only rows with IgnoreCase. Other rows compare against the name exactly
// as given, so a lowercase or mixed-case name matches only rows that ignore case.
TPowerOnUnit PowerOnHoursUnit(std::string_view name, const TIdentifyDevice& identify) {
  const std::string upper = UpperCase(std::string(name));
  const std::string firmware = identify.FirmwareRevision();
  for (const TPowerOnRule& rule : kPowerOnRules) {
    if (!Contains(rule.IgnoreCase ? std::string_view(upper) : name, rule.Name)) continue;
    // An empty firmware list accepts any revision. Otherwise at least one prefix must start the
    // revision, or the row is skipped.
    if (!rule.Firmware.empty() &&
        std::none_of(rule.Firmware.begin(), rule.Firmware.end(),
                     [&](std::string_view prefix) { return StartsWith(firmware, prefix); }))
      continue;
    if (!ConditionHolds(rule.Condition, identify)) continue;
    return rule.Unit;
  }
  return Hours;  // every other drive, and the Samsung drives no rule names
}

// Worked values that all give 100 hours: Minutes 6000 / 60, HalfMinutes 12000 / 120, Seconds
// 360000 / 3600. In every unit only the low 32 bits of the result are kept before the signed cast.
int32_t PowerOnHoursFromRaw(int64_t raw, TPowerOnUnit unit) {
  const uint64_t value = static_cast<uint64_t>(raw);
  switch (unit) {
    case TPowerOnUnit::Hours:
      break;
    case TPowerOnUnit::Minutes:
      return static_cast<int32_t>(static_cast<uint32_t>(value / 60));
    case TPowerOnUnit::HalfMinutes:
      return static_cast<int32_t>(static_cast<uint32_t>(value / 120));
    case TPowerOnUnit::Seconds:
      return static_cast<int32_t>(static_cast<uint32_t>(value / 3600));
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// ---- construction

TCustomDevice::TCustomDevice(const std::string& instanceId, uint8_t interfaceClass)
    : FInstanceId(instanceId),
      FInterfaceClassGuid(kd::InterfaceClassGuid(interfaceClass)),
      FInterfaceClass(interfaceClass),
      FDeviceLock(Format("%s%llu", kDriveLockNamePrefix,
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)))),
      FIdentify(this),
      FSCSIIdentify(this),
      FSmartList(this, &FIdentify),
      FLogSense(this),
      FVolumes(*this) {}

// Closes without taking the lock, and only while an Open is still outstanding.
TCustomDevice::~TCustomDevice() {
  if (FOpenCount > 0 && FHandle != INVALID_HANDLE_VALUE) DeviceIo().Close(FHandle);
}

// ---- locking, opening

void TCustomDevice::Lock() {
  // With an infinite wait this raises only when the wait ends without ownership.
  if (!FDeviceLock.WaitFor(INFINITE)) throw EKDError("Device lock error, wait time limit exceeded");
}

void TCustomDevice::Unlock() {
  FDeviceLock.Release();
}

// A zero timeout turns this into a pure try.
bool TCustomDevice::TryLock(uint32_t milliseconds) {
  return FDeviceLock.WaitFor(milliseconds);
}

// The single place where a path becomes a handle; Open calls it, so a derived class changes how
// the drive is opened by overriding it.
THandle TCustomDevice::OpenHandle(const std::string& path) {
  return OpenDevice(path);
}

void TCustomDevice::Open() {
  // The lock keeps the count and the handle changing together when threads open the same device.
  TDeviceLockGuard lock(*this);
  // Only the first of nested Opens touches the transport; later ones share the handle and only
  // raise the count.
  if (++FOpenCount != 1) return;
  try {
    FHandle = OpenHandle(FDevicePath);
  } catch (...) {
    // Resetting to 0 lets the next Open try again instead of believing the handle is open.
    FOpenCount = 0;
    throw;
  }
}

void TCustomDevice::Close() {
  // Closing must work from destructors and guards: the lock is taken when it can be.
  TMutexHolder lock(FDeviceLock, INFINITE);
  if (FOpenCount <= 0) return;  // an unmatched Close changes nothing
  // The handle is closed when the count returns to 0; resetting it tells the destructor there is
  // nothing left to close.
  if (--FOpenCount == 0) {
    DeviceIo().Close(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }
}

// ---- getters

void TCustomDevice::CheckInitialized() const {
  // Initialize sets the flag as soon as the enumeration entry opens, so a later failing step
  // leaves the getters working on partly read fields.
  if (!FInitialized) throw EKDError("Device not initialized");
}

std::string TCustomDevice::GetVendor() const {
  CheckInitialized();
  return FVendor;
}

std::string TCustomDevice::GetModel() const {
  CheckInitialized();
  return FModel;
}

std::string TCustomDevice::GetRevision() const {
  CheckInitialized();
  return FRevision;
}

std::string TCustomDevice::GetSerialNumber() const {
  CheckInitialized();
  return FSerialNumber;
}

std::string TCustomDevice::GetBusTypeName() const {
  CheckInitialized();
  return BusTypeName(FBusType);
}

uint32_t TCustomDevice::GetMaxTransferLength() const {
  CheckInitialized();
  // The adapter descriptor is kept raw; the field is read little-endian at its fixed offset.
  return GetLE32(FAdapterDescriptor, adapter_descriptor::kMaximumTransferLength);
}

uint64_t TCustomDevice::GetSectorCount() const {
  CheckInitialized();
  // For an NVMe drive LastLBA is capped in ReadNVMeCapacity, so the count can be smaller than the
  // namespace.
  return FLastLBA + 1;
}

uint32_t TCustomDevice::GetBlockSize() const {
  CheckInitialized();
  return FBlockSize;
}

std::string TCustomDevice::GetVendorModel() const {
  const std::string vendor = GetVendor();
  const std::string model = GetModel();
  // Example: vendor "ACME" with model "ACME X1" gives "ACME X1", and with model "X1" gives "ACME
  // X1" too. An empty vendor gives the model alone.
  if (Contains(model, vendor)) return model;
  return TrimSpaces(vendor + " " + model);
}

std::string TCustomDevice::GetDeviceName() const {
  // Raises "Device not initialized" through the getters before initialisation.
  return TrimSpaces(GetVendorModel() + " " + GetSerialNumber());
}

std::string TCustomDevice::GetAccessTypesText() const {
  std::vector<std::string> names;
  // Walks every type value in ascending order and tests its bit in the mask, so the text order
  // does not depend on detection order.
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    if (HasAccessType(FAccessTypes, type)) names.emplace_back(DeviceAccessTypeName(type));
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? "; " : "") + names[i];
  return text;
}

bool TCustomDevice::IsATA() const {
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    // Needs at least one type that is both in the ATA family and present in the mask.
    if (IsATAAccessType(type) && HasAccessType(FAccessTypes, type)) return true;
  }
  return false;
}

int TCustomDevice::GetTemperature() const {
  // A valid NVMe health log decides alone: one without a composite temperature gives 0, and
  // S.M.A.R.T. and log pages are not consulted.
  if (FNVMe.Health.Valid) return FNVMe.Health.CompositeTemperatureC().value_or(0);
  if (const auto t = SmartTemperature(FSmartList, &FIdentify)) return *t;
  if (const auto t = LogSenseTemperature(FLogSense)) return *t;
  return 0;
}

int TCustomDevice::GetPowerOnHours() const {
  if (FNVMe.Health.Valid) {
    // Clamped so counters above the int range read INT32_MAX instead of wrapping.
    return static_cast<int>(std::min<uint64_t>(FNVMe.Health.PowerOnHours.Saturated(), INT32_MAX));
  }
  if (FLogSense.Valid) {
    // Page 3Eh parameter 0 counts minutes, big-endian.
    const TLogParameter* minutes = FLogSense.FindParameter(0x3E, 0);
    if (!minutes) return 0;
    uint32_t value = 0;
    // Big-endian assembly; bytes 00 00 17 70 give 6000 minutes, so 100 hours. With more than four
    // bytes only the last four stay in the value.
    for (const uint8_t b : minutes->Bytes()) value = (value << 8) | b;
    return static_cast<int>(value / 60);
  }
  // The unit of attribute 9 depends on IDENTIFY, so both readers must hold valid data.
  if (!FSmartList.Valid || !FIdentify.Valid) return 0;
  const TSMARTAttribute* hours = FSmartList.FindAttribute(9);
  if (!hours) return 0;
  // The unit is looked up by the full device name, vendor and serial included.
  return PowerOnHoursFromRaw(hours->Raw, PowerOnHoursUnit(GetDeviceName(), FIdentify));
}

// ---- ATA commands

void TCustomDevice::ReadIdentifyData(std::span<uint8_t> buffer, TDeviceAccessType type) {
  // Unlike the other ATA wrappers, an unsupported type raises here instead of doing nothing.
  if (IsDirectATAType(type)) {
    ATAReadIdentify(FHandle, DriveNumber(), type, buffer);
  } else if (IsBridgeATAType(type)) {
    SATReadIdentify(FHandle, DriveNumber(), type, buffer);
  } else {
    throw EKDError("Access type not supported");
  }
}

void TCustomDevice::EnableSMART(TDeviceAccessType type) {
  // Each family is tested on its own; a type in neither family sends nothing.
  if (IsDirectATAType(type)) ATAEnableSMART(FHandle, DriveNumber(), type);
  if (IsBridgeATAType(type)) SATEnableSMART(FHandle, DriveNumber(), type);
}

void TCustomDevice::ReadSMARTData(std::span<uint8_t> buffer, TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAReadSMARTData(FHandle, DriveNumber(), type, buffer);
  if (IsBridgeATAType(type)) SATReadSMARTData(FHandle, DriveNumber(), type, buffer);
}

void TCustomDevice::ReadSMARTThresholds(std::span<uint8_t> buffer, TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAReadSMARTThresholds(FHandle, DriveNumber(), type, buffer);
  if (IsBridgeATAType(type)) SATReadSMARTThresholds(FHandle, DriveNumber(), type, buffer);
}

void TCustomDevice::AbortSelfTest(TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAAbortSelfTest(FHandle, DriveNumber(), type);
  if (IsBridgeATAType(type)) SATAbortSelfTest(FHandle, DriveNumber(), type);
}

void TCustomDevice::StartShortSelfTest(TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAShortSelfTest(FHandle, DriveNumber(), type);
  if (IsBridgeATAType(type)) SATShortSelfTest(FHandle, DriveNumber(), type);
}

void TCustomDevice::StartExtendedSelfTest(TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAExtendedSelfTest(FHandle, DriveNumber(), type);
  if (IsBridgeATAType(type)) SATExtendedSelfTest(FHandle, DriveNumber(), type);
}

void TCustomDevice::StartConveyanceSelfTest(TDeviceAccessType type) {
  if (IsDirectATAType(type)) ATAConveyanceSelfTest(FHandle, DriveNumber(), type);
  if (IsBridgeATAType(type)) SATConveyanceSelfTest(FHandle, DriveNumber(), type);
}

bool TCustomDevice::SMARTThresholdExceeded(TDeviceAccessType type) {
  // No family dispatch: the type goes straight to the direct ATA call, whichever family it belongs
  // to.
  return ATASMARTThresholdExceeded(FHandle, DriveNumber(), type);
}

uint8_t TCustomDevice::CheckPowerMode(TDeviceAccessType type) {
  return ATACheckPowerMode(FHandle, DriveNumber(), type);
}

// Tries each ATA access type the drive has, lowest first; the first answer wins and any
// std::exception moves on to the next type.
std::optional<uint8_t> TCustomDevice::QueryPowerMode() {
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    if (!IsATAAccessType(type) || !HasAccessType(FAccessTypes, type)) continue;
    try {
      return CheckPowerMode(type);
    } catch (const std::exception&) {
      // this way brings no answer back; the next one may
    }
  }
  return std::nullopt;
}

void TCustomDevice::ExecuteATACommand(const TATARegisters& registers, std::span<uint8_t> buffer,
                                      TDataDirection direction) {
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    if (!IsATAAccessType(type) || !HasAccessType(FAccessTypes, type)) continue;
    try {
      // Bridge commands get no drive number; only the direct family addresses the drive by it.
      if (IsDirectATAType(type)) {
        DirectATACommand(FHandle, DriveNumber(), registers, type, direction, buffer);
      } else {
        BridgeATACommand(FHandle, registers, buffer, type, direction);
      }
      // The first type that returns without raising ends the search; no later type is tried.
      return;
    } catch (const std::exception&) {
      // this way does not take the command; the next one may
    }
  }
  throw EKDError("ATA command exec error");
}

// ---- NVMe commands

void TCustomDevice::StartNVMeSelfTest(uint8_t code) {
  // Errors from the transport propagate unchanged.
  NVMeDeviceSelfTest(FHandle, code, kNVMeAllNamespaces);
}

void TCustomDevice::ReadNVMeLogs() {
  std::array<uint8_t, kNVMeHealthLogSize> health{};
  try {
    NVMeGetLogPage(FHandle, kNVMeHealthLog, kNVMeAllNamespaces, health);
    FNVMe.Health = DecodeNVMeHealth(health);
    FNVMe.Health.Valid = true;
  } catch (const std::exception&) {
    // A failed read resets the whole health record, so values from an earlier read do not survive.
    FNVMe.Health = {};
  }
  // The error log holds ELPE + 1 entries; more than 64 of them are not looked at.
  const size_t entries = std::min<size_t>(size_t{FNVMe.Controller.ErrorLogEntries} + 1, 64);
  std::vector<uint8_t> errors(entries * kNVMeErrorEntrySize);
  try {
    NVMeGetLogPage(FHandle, kNVMeErrorLog, kNVMeAllNamespaces, errors);
    FNVMe.ErrorLogCount = CountNVMeErrorEntries(errors);
    FNVMe.ErrorLogValid = true;
  } catch (const std::exception&) {
    FNVMe.ErrorLogValid = false;
    FNVMe.ErrorLogCount = 0;
  }
  // Reset first, so a controller without self-test support, or a failed read, reports no log.
  FNVMe.SelfTestLogValid = false;
  FNVMe.SelfTestLog = {};
  if (FNVMe.Controller.SelfTestSupported()) {
    std::array<uint8_t, kNVMeSelfTestLogSize> log{};
    try {
      // This log is asked for with namespace 0, unlike the other two logs.
      NVMeGetLogPage(FHandle, kNVMeSelfTestLog, 0, log);
      FNVMe.SelfTestLog = DecodeNVMeSelfTestLog(log);
      FNVMe.SelfTestLogValid = true;
    } catch (const std::exception&) {
    }
  }
}

// ---- SCSI commands

size_t TCustomDevice::SCSIInquiry(std::span<uint8_t> buffer) {
  return kd::SCSIInquiry(FHandle, buffer);
}

size_t TCustomDevice::ModeSense(uint8_t page, std::span<uint8_t> buffer) {
  return kd::ModeSense(FHandle, page, buffer);
}

void TCustomDevice::ModeSelect(bool noPageFormat, bool savePages,
                               std::span<const uint8_t> pageData) {
  kd::ModeSelect(FHandle, noPageFormat, savePages, pageData);
}

size_t TCustomDevice::LogSense(uint8_t page, std::span<uint8_t> buffer) {
  return kd::LogSense(FHandle, page, buffer);
}

void TCustomDevice::ReadSectors(uint16_t count, std::span<uint8_t> buffer, uint64_t lba) {
  // Computed in 64 bits: 8 sectors of 512 bytes need 4096. A larger buffer is cut to exactly that
  // size before sending.
  const uint64_t size = uint64_t{count} * GetBlockSize();
  if (buffer.size() < size) {
    throw EKDError(Format("Read sectors error (LBA : %llu); the buffer holds %zu of %llu bytes",
                          static_cast<unsigned long long>(lba), buffer.size(),
                          static_cast<unsigned long long>(size)));
  }
  kd::ReadSectors(FHandle, count, buffer.first(static_cast<size_t>(size)), lba);
}

void TCustomDevice::VerifySectors(uint16_t count, uint64_t lba) {
  kd::VerifySectors(FHandle, count, lba);
}

// ---- reading steps

void TCustomDevice::ReadRegistryProperties() {
  // Each property is read from the enumeration entry by instance identifier and stored as text.
  FDeviceDescription = ReadRegistryProperty(FInstanceId, SPDRP_DEVICEDESC);
  FManufacturer = ReadRegistryProperty(FInstanceId, SPDRP_MFG);
  FFriendlyName = ReadRegistryProperty(FInstanceId, SPDRP_FRIENDLYNAME);
  FEnumeratorName = ReadRegistryProperty(FInstanceId, SPDRP_ENUMERATOR_NAME);
}

void TCustomDevice::ReadDevicePath() {
  // Must run before any Open, since Open opens this path.
  FDevicePath = kd::ReadDevicePath(FInstanceId, FInterfaceClassGuid);
}

void TCustomDevice::ReadDeviceDescriptor() {
  namespace dd = device_descriptor;
  FDeviceDescriptor = QueryDeviceDescriptor(FHandle);
  // The descriptor stores offsets to its strings; each field holds the offset at which the text
  // lies.
  auto text = [&](size_t offsetField) {
    return DescriptorText(FDeviceDescriptor, GetLE32(FDeviceDescriptor, offsetField));
  };
  FVendor = CleanName(text(dd::kVendorIdOffset));
  FModel = CleanName(text(dd::kProductIdOffset));
  FRevision = CleanName(text(dd::kProductRevisionOffset));
  FSerialNumber = DecodeDescriptorSerial(text(dd::kSerialNumberOffset));
  const uint32_t bus = GetLE32(FDeviceDescriptor, dd::kBusType);
  // Values outside the name table become unknown, so later bus comparisons never see an unnamed
  // value.
  FBusType = bus < kBusTypeCount ? static_cast<uint8_t>(bus) : uint8_t{btUnknown};
}

void TCustomDevice::ReadAdapterDescriptor() {
  FAdapterDescriptor = QueryAdapterDescriptor(FHandle);
}

void TCustomDevice::ReadCapacity() {
  TReadCapacity capacity = kd::ReadCapacity(FHandle);
  // FFFFFFFFh: more blocks than the 10-byte command can count. A drive with protection
  // information may count its blocks differently in the 10-byte answer.
  bool sixteen = capacity.LastLBA == 0xFFFFFFFFu;
  // INQUIRY is asked only when the 10-byte answer looks complete.
  if (!sixteen) {
    std::array<uint8_t, 36> inquiry{};
    try {
      kd::SCSIInquiry(FHandle, inquiry);
      sixteen = inquiry[5] & 0x01;  // PROTECT
    } catch (const std::exception&) {
      // no INQUIRY: the 10-byte answer stands
    }
  }
  if (sixteen) {
    try {
      capacity = kd::ReadCapacity16(FHandle);
    } catch (const std::exception&) {
      // a drive without the 16-byte command: keep what the 10-byte one said
    }
  }
  // Both fields come from the same answer, whichever command produced it.
  FLastLBA = capacity.LastLBA;
  FBlockSize = capacity.BlockLength;
}

void TCustomDevice::ReadNVMeCapacity() {
  const std::string address = ReadRegistryProperty(FInstanceId, SPDRP_ADDRESS);
  char* end = nullptr;
  // Parsed as decimal: "2" gives 2, an empty text gives 1, and text without leading digits gives
  // 0, which the next line maps to 1.
  const unsigned long nsid = address.empty() ? 1 : std::strtoul(address.c_str(), &end, 10);
  // 0 and values at or above the all-namespaces value fall back to namespace 1.
  FNVMe.Nsid = (nsid == 0 || nsid >= kNVMeAllNamespaces) ? 1 : static_cast<uint32_t>(nsid);
  WithContext("Device capacity reading error", [&] {
    std::array<uint8_t, kNVMeIdentifySize> data{};
    NVMeIdentify(FHandle, kNVMeIdentifyNamespace, FNVMe.Nsid, data);
    FNVMe.Namespace = DecodeNVMeIdentifyNamespace(data);
    FNVMe.NamespaceValid = true;
  });
  // A block size of 0 means the namespace's LBA format gave no usable size, so capacity cannot be
  // derived.
  const uint32_t block = FNVMe.Namespace.BlockSize();
  if (block == 0) throw EKDError("Device capacity reading error; Invalid LBA format");
  FBlockSize = block;
  // The 32-bit last LBA that every other bus reports; the whole size stays in the namespace.
  const uint64_t size = FNVMe.Namespace.Size;
  // Example: 1000 blocks give 999, 0 blocks give 0, and anything past 2^32 blocks stops at
  // UINT32_MAX.
  FLastLBA = size == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(size - 1, UINT32_MAX));
}

void TCustomDevice::ReadDeviceNumber() {
  FDeviceNumber = QueryDeviceNumber(FHandle).DeviceNumber;
}

void TCustomDevice::ReadUSBDescriptors() {
  TParentInstanceIds parents;
  try {
    // The parent is the USB device; the grandparent is the hub it hangs on.
    parents = GetParentInstanceIds(FInstanceId);
  } catch (const std::exception&) {
    throw EKDError("Get HUB DeviceInstanceID error");
  }
  // The hub is reached through its own interface path, the USB device is known to the hub by
  // its driver key name.
  const std::string hubPath =
      kd::ReadDevicePath(parents.Grandparent, kd::InterfaceClassGuid(dicUSBHub));
  const std::string driverKey = ReadRegistryProperty(parents.Parent, SPDRP_DRIVER);

  TScopedHub hub(hubPath);
  const uint8_t ports = GetHubPortCount(hub.Handle());
  uint32_t port = 0;
  // Hub ports are numbered from 1, so 0 stays free to mean not found.
  for (uint32_t p = 1; p <= ports; ++p) {
    std::string name;
    try {
      name = GetPortDriverKeyName(hub.Handle(), p);
    } catch (const std::exception&) {
      continue;  // nothing (readable) on this port
    }
    if (name == driverKey) {
      port = p;
      break;
    }
  }
  // No port carries the driver key: the USB fields stay 0 and the names stay as they were.
  if (port == 0) return;

  const TUSBDeviceDescriptor descriptor = GetUSBDeviceDescriptor(hub.Handle(), port);
  const uint16_t language = GetUSBLanguageId(hub.Handle(), port);
  // Offsets 8 and 10 are idVendor and idProduct in the standard USB device descriptor, both
  // little-endian.
  FUSBVendorId = GetLE16(descriptor, 8);    // idVendor
  FUSBProductId = GetLE16(descriptor, 10);  // idProduct
  auto text = [&](size_t indexOffset) {
    // Bytes 14 to 16 of the descriptor hold string indexes, which are fetched in the hub's
    // language.
    return CleanName(GetUSBStringDescriptor(hub.Handle(), port, descriptor[indexOffset], language));
  };
  // Only empty names are filled; names from the storage descriptor are kept.
  if (FVendor.empty()) FVendor = text(14);              // iManufacturer
  if (FModel.empty()) FModel = text(15);                // iProduct
  if (FSerialNumber.empty()) FSerialNumber = text(16);  // iSerialNumber
  FUSBMaxPacketSize = GetUSBMaxPacketSize(hub.Handle(), port);
}

void TCustomDevice::DetectAccessTypes() {
  // Rebuilt from nothing, so types from an earlier detection never linger.
  FAccessTypes = 0;
  const uint8_t drive = DriveNumber();
  if (FBusType == btNVMe) {
    // An NVMe drive speaks neither ATA nor SCSI: only its admin commands are tried.
    if (Probe([&](std::span<uint8_t> b) {
          std::array<uint8_t, kNVMeIdentifySize> data{};
          NVMeIdentify(FHandle, kNVMeIdentifyController, 0, data);
          FNVMe.Controller = DecodeNVMeIdentifyController(data);
          FNVMe.Valid = true;
          // Copies the first probe-buffer-sized part of the controller data, so the non-zero check
          // sees real answer bytes.
          std::copy_n(data.begin(), b.size(), b.begin());
        })) {
      FAccessTypes |= AccessTypeBit(atNVMe);
    }
    if (FAccessTypes == 0) FAccessTypes = AccessTypeBit(atNone);
    return;
  }
  if (FBusType == bt1394 || FBusType == btUSB) {
    // The standard pass-through first; a vendor command only when the standard one is not
    // understood, and Samsung's only for Samsung drives.
    const bool samsung =
        Contains(UpperCase(FModel), "SAMS") || Contains(UpperCase(FVendor), "SAMS");
    // Order is preference: the loop stops at the first bridge type that answers, so at most one is
    // recorded.
    for (const TDeviceAccessType type : {atSAT, atSamsungSAT, atLogitecSAT, atSunplusSAT,
                                         atJMicronSAT, atCypressSAT, atIODataSAT}) {
      // The vendor-specific variant is skipped unless model or vendor contain "SAMS".
      if (type == atSamsungSAT && !samsung) continue;
      if (Probe([&](std::span<uint8_t> b) { SATReadIdentify(FHandle, drive, type, b); })) {
        FAccessTypes |= AccessTypeBit(type);
        break;
      }
    }
  } else {
    // Unlike bridges, each direct type is tried and every one that answers is added.
    for (const TDeviceAccessType type : {atSMARTIoctl, atIDEPassThrough, atATAPassThrough}) {
      if (Probe([&](std::span<uint8_t> b) { ATAReadIdentify(FHandle, drive, type, b); })) {
        FAccessTypes |= AccessTypeBit(type);
      }
    }
  }
  // SCSI pass-through is probed for every non-NVMe drive, on top of any ATA type.
  if (Probe([&](std::span<uint8_t> b) { kd::SCSIInquiry(FHandle, b); })) {
    FAccessTypes |= AccessTypeBit(atSCSIPassThrough);
  }
  // atNone marks a finished detection that found no way in, as opposed to an empty mask.
  if (FAccessTypes == 0) FAccessTypes = AccessTypeBit(atNone);
}

void TCustomDevice::TakeATANames() {
  FModel = FIdentify.ModelNumber();
  // IDENTIFY has no vendor field; an empty vendor makes GetVendorModel return the model alone.
  FVendor.clear();
  FSerialNumber = FIdentify.SerialNumber();
  FRevision = FIdentify.FirmwareRevision();
}

void TCustomDevice::TakeNVMeNames() {
  FVendor.clear();
  FModel = FNVMe.Controller.ModelNumber;
  FSerialNumber = FNVMe.Controller.SerialNumber;
  FRevision = FNVMe.Controller.FirmwareRevision;
}

void TCustomDevice::TakeSCSINames() {
  // Only empty fields are filled, so names from the descriptor or USB strings take precedence.
  if (FVendor.empty()) FVendor = FSCSIIdentify.VendorId;
  if (FModel.empty()) FModel = FSCSIIdentify.ProductId;
  if (FRevision.empty()) FRevision = FSCSIIdentify.ProductRevision;
  if (FSerialNumber.empty()) FSerialNumber = FSCSIIdentify.VendorSerial;
}

// ---- Initialize, Refresh

void TCustomDevice::Initialize() {
  try {
    FInitialized = OpenDeviceInfo(FInstanceId, FInterfaceClassGuid);
    if (!FInitialized) throw EKDError("Device initialize error");
    // Order matters: the path must exist before the guard opens it, and the bus type from the
    // descriptor picks the capacity step. The drive number feeds DriveNumber in the probes, and
    // USB names feed the vendor check in detection.
    ReadRegistryProperties();
    ReadDevicePath();
    // Keeps the handle open through Refresh, whose own guard only raises the count to 2.
    TDeviceOpenGuard open(*this);
    ReadDeviceDescriptor();
    ReadAdapterDescriptor();
    if (FBusType == btNVMe) {
      ReadNVMeCapacity();
    } else {
      ReadCapacity();
    }
    ReadDeviceNumber();
    // Only a USB disk has a USB device and a hub above it; a FireWire disk keeps its USB
    // fields 0 (asking for a hub there would fail the whole initialisation).
    if (FBusType == btUSB) ReadUSBDescriptors();
    DetectAccessTypes();
    Refresh();
  } catch (const std::exception& e) {
    // Every failure, including from Refresh, is rethrown wrapped in this message.
    RaiseWithPlaceholder("Device initialize error ( %s )", e);
  }
}

void TCustomDevice::Refresh() {
  TDeviceOpenGuard open(*this);
  FVolumes.Update();
  // The branch follows the detected access types, not the bus type.
  if (IsNVMe()) {
    try {
      std::array<uint8_t, kNVMeIdentifySize> data{};
      NVMeIdentify(FHandle, kNVMeIdentifyController, 0, data);
      FNVMe.Controller = DecodeNVMeIdentifyController(data);
      FNVMe.Valid = true;
    } catch (const std::exception&) {
      FNVMe.Valid = false;
    }
    if (FNVMe.Valid) TakeNVMeNames();
    // Runs even when Identify failed, with the error-log size taken from the last stored
    // controller data.
    ReadNVMeLogs();
  } else if (IsATA()) {
    // IDENTIFY is answered from the drive's electronics; it does not spin the disk up.
    FIdentify.Update();
    if (FIdentify.Valid) TakeATANames();
    // Cleared on every ATA refresh, so it describes only the latest one.
    FInStandby = false;
    if (!ReadDrivesInStandby()) {
      const std::optional<uint8_t> mode = QueryPowerMode();
      if (mode && IsStandbyPowerMode(*mode)) {
        FInStandby = true;
        // Returning here skips S.M.A.R.T. only; the guard still closes the handle.
        return;  // the S.M.A.R.T. data stay as they were
      }
    }
    FSmartList.Update();
    // Never cleared again, so it records that any refresh read S.M.A.R.T.
    FSmartRead = true;
  } else {
    FSCSIIdentify.Update();
    if (FSCSIIdentify.Valid) TakeSCSINames();
    FLogSense.Update();
  }
}

}  // namespace kd
