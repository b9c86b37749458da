// What an NVMe drive says about itself: decoders of the Identify Controller and Identify
// Namespace data, the SMART / health information log (02h), the error information log (01h) and
// the device self-test log (06h). Each decoder is a pure function over the bytes the controller
// returned: a short buffer counts as zeros behind its end, nothing here does I/O.
//
// TNVMeHealth is the one plain record of a drive's health values that the judgement, the
// device file's reference, the pages and the reports read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kd {

// An unsigned 128-bit counter of the health log, kept whole.
struct TUInt128 {
  uint64_t Low = 0;
  uint64_t High = 0;

  bool operator==(const TUInt128&) const = default;
  bool IsZero() const { return Low == 0 && High == 0; }
  // The exact decimal text (up to 39 digits).
  std::string ToDecimal() const;
  // The value, or UINT64_MAX when it does not fit 64 bits.
  uint64_t Saturated() const { return High ? UINT64_MAX : Low; }
  // Parses a decimal text of at most 39 digits that fits 128 bits; nullopt otherwise.
  static std::optional<TUInt128> FromDecimal(const std::string& text);
};

// Identify Controller (CNS 01h), the fields this system shows or uses.
struct TNVMeIdentifyController {
  uint16_t VendorId = 0;           // PCI vendor ID
  uint16_t SubsystemVendorId = 0;  // PCI subsystem vendor ID
  std::string SerialNumber;        // trimmed ASCII
  std::string ModelNumber;
  std::string FirmwareRevision;
  uint32_t IEEEOui = 0;
  uint16_t ControllerId = 0;
  uint32_t Version = 0;          // VER: major in bits 16-31, minor 8-15, tertiary 0-7
  uint8_t MaxDataTransfer = 0;   // MDTS, a power of two in minimum page sizes; 0 no limit
  uint16_t AdminCommands = 0;    // OACS
  uint8_t LogPageAttributes = 0; // LPA
  uint8_t ErrorLogEntries = 0;   // ELPE, 0's based
  uint8_t PowerStates = 0;       // NPSS, 0's based
  uint16_t WarningTemperature = 0;   // WCTEMP, kelvin; 0 none reported
  uint16_t CriticalTemperature = 0;  // CCTEMP, kelvin; 0 none reported
  TUInt128 TotalCapacity;        // TNVMCAP, bytes
  TUInt128 UnallocatedCapacity;  // UNVMCAP, bytes
  uint16_t ExtendedSelfTestMinutes = 0;  // EDSTT
  uint32_t NamespaceCount = 0;           // NN

  // OACS bit 4: the controller runs device self-tests (and keeps log 06h).
  bool SelfTestSupported() const { return (AdminCommands & 0x10) != 0; }
  // "1.4", "1.2.1"; empty when the controller reports no version.
  std::string VersionText() const;
};
TNVMeIdentifyController DecodeNVMeIdentifyController(std::span<const uint8_t> data);

struct TNVMeLBAFormat {
  uint16_t MetadataSize = 0;
  uint8_t DataSizeShift = 0;  // LBADS: the data size is 2^LBADS bytes (>= 9 when in use)
  uint8_t RelativePerformance = 0;
};

// Identify Namespace (CNS 00h).
struct TNVMeIdentifyNamespace {
  uint64_t Size = 0;      // NSZE, logical blocks
  uint64_t Capacity = 0;  // NCAP
  uint64_t Utilization = 0;  // NUSE
  uint8_t Features = 0;      // NSFEAT
  uint8_t FormatCount = 0;   // NLBAF + 1 (at most 16)
  uint8_t FormattedIndex = 0;  // FLBAS bits 0-3 (and 5-6 for more than 16 formats: not used)
  std::array<TNVMeLBAFormat, 16> Formats{};

  // The data size of the formatted LBA format in bytes; 0 when the format is not in use or its
  // size is out of range (below 512 bytes or above 2^30).
  uint32_t BlockSize() const;
  // Size x BlockSize, saturated at UINT64_MAX; 0 when the block size is unknown.
  uint64_t CapacityBytes() const;
};
TNVMeIdentifyNamespace DecodeNVMeIdentifyNamespace(std::span<const uint8_t> data);

// Critical warning bits of the health log.
namespace nvme_warning {
constexpr uint8_t kSpareBelowThreshold = 0x01;
constexpr uint8_t kTemperature = 0x02;
constexpr uint8_t kReliabilityDegraded = 0x04;
constexpr uint8_t kReadOnly = 0x08;
constexpr uint8_t kVolatileBackupFailed = 0x10;
constexpr uint8_t kPersistentMemoryReadOnly = 0x20;
}  // namespace nvme_warning

// The SMART / health information log (02h, 512 bytes).
struct TNVMeHealth {
  bool Valid = false;  // set by the reader when the log was read
  uint8_t CriticalWarning = 0;
  uint16_t CompositeTemperatureK = 0;  // kelvin; 0 and FFFFh are no reading
  uint8_t AvailableSpare = 0;          // percent
  uint8_t AvailableSpareThreshold = 0;
  uint8_t PercentageUsed = 0;  // may exceed 100 (255 is the most)
  uint8_t EnduranceGroupWarning = 0;
  TUInt128 DataUnitsRead;     // thousands of 512-byte units
  TUInt128 DataUnitsWritten;
  TUInt128 HostReadCommands;
  TUInt128 HostWriteCommands;
  TUInt128 ControllerBusyTime;  // minutes
  TUInt128 PowerCycles;
  TUInt128 PowerOnHours;
  TUInt128 UnsafeShutdowns;
  TUInt128 MediaErrors;  // media and data integrity errors
  TUInt128 ErrorLogEntries;
  uint32_t WarningTemperatureMinutes = 0;
  uint32_t CriticalTemperatureMinutes = 0;
  std::array<uint16_t, 8> SensorTemperatureK{};  // 0: the sensor is not there

  // Degrees Celsius of the composite temperature; nullopt for no reading.
  std::optional<int> CompositeTemperatureC() const { return KelvinToCelsius(CompositeTemperatureK); }
  static std::optional<int> KelvinToCelsius(uint16_t kelvin);
};
TNVMeHealth DecodeNVMeHealth(std::span<const uint8_t> data);

// One value of the health log as the device file keeps it and the health page lists it: a key
// (the device file's section is "NVME " + Key, the language key "LNG_NVME_" + Key), the value,
// and whether a change of it is watched when its section is first written.
struct TNVMeHealthValue {
  const char* Key;
  TUInt128 Value;
  bool WatchedByDefault;
};
// Every value of the log in page order; temperatures in kelvin as the drive reports them.
std::vector<TNVMeHealthValue> NVMeHealthValues(const TNVMeHealth& health);

// Bytes a data unit stands for.
constexpr uint64_t kNVMeDataUnitBytes = 512000;

// The number of entries of an error information log (64 bytes each) that hold an error (a
// non-zero error count).
uint32_t CountNVMeErrorEntries(std::span<const uint8_t> data);

// The device self-test log (06h, 564 bytes).
struct TNVMeSelfTestResult {
  uint8_t Code = 0;    // self-test code: 1 short, 2 extended, Eh vendor specific
  uint8_t Result = 0;  // 0 passed, 1 aborted by command, ..., 7 failed segments, ...
  uint8_t Segment = 0;
  uint64_t PowerOnHours = 0;
  std::optional<uint32_t> Nsid;          // when valid
  std::optional<uint64_t> FailingLBA;    // when valid
  std::optional<uint8_t> StatusCodeType;
  std::optional<uint8_t> StatusCode;
};
struct TNVMeSelfTestLog {
  uint8_t CurrentOperation = 0;  // 0 none running, 1 short, 2 extended
  uint8_t CurrentCompletion = 0; // percent done of the running test
  std::vector<TNVMeSelfTestResult> Results;  // newest first; unused entries (result Fh) left out
};
TNVMeSelfTestLog DecodeNVMeSelfTestLog(std::span<const uint8_t> data);

constexpr size_t kNVMeHealthLogSize = 512;
constexpr size_t kNVMeSelfTestLogSize = 564;
constexpr size_t kNVMeErrorEntrySize = 64;

// Everything read of one NVMe drive. Each part has its own Valid flag: a controller that does
// not answer one command still shows the rest.
struct TNVMeData {
  bool Valid = false;  // Identify Controller was read
  uint32_t Nsid = 1;   // the namespace this drive is
  TNVMeIdentifyController Controller;
  bool NamespaceValid = false;
  TNVMeIdentifyNamespace Namespace;
  TNVMeHealth Health;
  bool ErrorLogValid = false;
  uint32_t ErrorLogCount = 0;
  bool SelfTestLogValid = false;
  TNVMeSelfTestLog SelfTestLog;
};

}  // namespace kd
