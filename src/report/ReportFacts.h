// The report of all drives as values rather than text: what `rodar-report --json` and
// `--metrics` print. One TDriveFacts per drive, filled section by section from what the device
// model read (the identity, the judgement, the ATA attributes, the SCSI log parameters, the NVMe
// health values, the last self-test), so that each kind of drive data reaches the JSON document
// and the metrics through one small function here and nowhere else.
//
// Numbers that a drive may not report are optional: they become null in the JSON document and
// are left out of the metrics.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_model/ATASMART.h"
#include "device_model/SCSILogSense.h"
#include "report/DriveHealth.h"
#include "report/IdentifyLines.h"
#include "report/TaggedLines.h"

namespace kd {

struct TVolumeFacts {
  std::string MountPoint;
  std::string Label;
  std::string FileSystem;
  std::string Serial;
  uint64_t SizeBytes = 0;
  uint64_t FreeBytes = 0;
};

// A watched attribute's stored reference (the drive's device file).
struct TAttributeReference {
  int32_t Value = 0;
  int32_t Worst = 0;
  int32_t Threshold = 0;
  uint64_t Raw = 0;
};

struct TAttributeFacts {
  int Id = 0;
  std::string Name;   // the language file's name, as the S.M.A.R.T. table shows it
  uint8_t Flags = 0;  // bit 0 pre-failure, bit 1 on-line collection
  int Value = 0;
  int Worst = 0;
  std::optional<int> Threshold;       // none when the drive sets no threshold (0)
  uint64_t Raw = 0;                   // the 48-bit raw value
  std::array<uint8_t, 6> RawBytes{};  // as the drive stores them, least significant first
  uint8_t Status = 0;    // 0 normal, 1 value below its threshold, 2 flagged by the drive
  bool Watched = false;  // the "changed" judgement looks at it
  std::optional<TAttributeReference> Reference;  // none when no reference is stored
  bool Changed = false;  // differs from its reference (whether watched or not)
};

struct TLogParameterFacts {
  int Page = 0;
  int Parameter = 0;
  std::string Name;               // the language file's name, as the Log Sense table shows it
  std::optional<uint64_t> Value;  // the bytes as one big-endian number; none above 8 bytes
  std::vector<uint8_t> Bytes;
};

// The NVMe SMART / health information log (log page 02h). Percentages are 0-100 as the drive
// reports them (percentage used may pass 100).
struct TNvmeHealthFacts {
  uint8_t CriticalWarning = 0;  // bit field as the drive reports it
  std::optional<int> TemperatureCelsius;
  int AvailableSparePercent = 0;
  int AvailableSpareThresholdPercent = 0;
  int PercentageUsed = 0;
  uint64_t DataUnitsRead = 0;  // units of 1000 blocks of 512 bytes
  uint64_t DataUnitsWritten = 0;
  uint64_t HostReadCommands = 0;
  uint64_t HostWriteCommands = 0;
  uint64_t ControllerBusyMinutes = 0;
  uint64_t PowerCycles = 0;
  uint64_t PowerOnHours = 0;
  uint64_t UnsafeShutdowns = 0;
  uint64_t MediaErrors = 0;
  uint64_t ErrorLogEntries = 0;
};

struct TSelfTestFacts {
  int StatusCode = 0;              // 1-9 the result of the last test, 10 running
  std::string Status;              // the self-test page's status line
  std::optional<int> PercentDone;  // while a test runs
  std::string LastStarted;         // the last test this system started; empty: none
  int ShortMinutes = 0;            // the drive's polling times; 0: the test is not offered
  int ExtendedMinutes = 0;
  int ConveyanceMinutes = 0;
};

struct TDriveFacts {
  std::string Device;  // the device node (or the system's identifier of a drive not read)
  std::string Name;    // vendor and model, a blank, the serial number
  std::string Vendor;
  std::string Model;
  std::string Serial;
  std::string Firmware;
  std::string Bus;  // "SATA", "USB", ...
  std::vector<std::string> AccessMethods;
  std::optional<uint64_t> CapacityBytes;
  std::optional<uint32_t> LogicalSectorSize;
  std::optional<uint32_t> PhysicalSectorSize;
  TDriveHealth Health = TDriveHealth::NotJudged;
  std::string Reason;  // why it is not good; empty for a good drive
  std::optional<int> TemperatureCelsius;
  std::optional<int64_t> PowerOnHours;
  // The ATA drive's own S.M.A.R.T. verdict (RETURN STATUS); unknown when it was not asked, no
  // access type brings the answer back, or the drive is not an ATA drive.
  TSmartVerdict SmartVerdict = TSmartVerdict::svUnknown;
  std::vector<TVolumeFacts> Volumes;
  // Present when the drive gave the data.
  std::optional<std::vector<TAttributeFacts>> Attributes;
  std::optional<std::vector<TLogParameterFacts>> LogParameters;
  std::optional<TNvmeHealthFacts> Nvme;
  std::optional<TSelfTestFacts> SelfTest;
};

struct TReportFacts {
  std::string Program = "rodar-report";
  std::string Version;
  std::string Host;
  int64_t GeneratedAt = 0;  // seconds since the epoch
  bool Simulated = false;   // the drives of a simulation folder
  int ExitStatus = 0;       // the report's exit status
  std::vector<TDriveFacts> Drives;
};

// ---- Filling a drive's facts, one section at a time.

// Names, bus, access methods ("; "-separated text split), capacity from the sector count and
// the logical sector size, the physical sector size (IDENTIFY word 106, else the format device
// mode page, else the logical size) and the volumes.
void AddIdentityFacts(TDriveFacts& facts, const TIdentifySource& source, uint32_t blockSize);

// The drive's own verdict, and the attributes of a valid list with their language names (no
// attributes for a list that is not valid).
void AddAttributeFacts(TDriveFacts& facts, const TATASMART& smart, const TLanguageText& lang);

// The log parameters of a valid list, with their language names.
void AddLogParameterFacts(TDriveFacts& facts, const TSCSILogSense& logs, const TLanguageText& lang);

// Temperature and power-on hours, each only when the drive reports it.
void AddLifeFacts(TDriveFacts& facts, const TATASMART& smart, const TSCSILogSense& logs,
                  std::optional<int64_t> powerOnHours);

// The drive's self-test fields of a valid list; the status line as the self-test page shows it.
void AddSelfTestFacts(TDriveFacts& facts, const TATASMART& smart, const std::string& statusText,
                      const std::string& lastStarted);

// ---- Small helpers shared by the JSON and metrics writers.

// The seconds as RFC 3339 UTC text ("2026-01-31T12:00:00Z").
std::string UtcTimeText(int64_t seconds);

}  // namespace kd
