// The simulated drives of a simulation folder: what each one is, and the data it answers with.
//
// A simulation folder holds one entry per drive:
//   NAME.blob     a SATA disk on its own controller, described by a saved drive blob;
//                 NAME.medium beside it may add [MEDIUM] and [VOLUME...] sections
//   NAME/         any drive, described by NAME/drive.ini and the data files beside it
// Entries whose names begin with "." are not drives (the folder keeps its state files in
// .state/). Everything here only reads and checks; the commands live in TSimDevice.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_access/TransportTypes.h"

namespace kd {

// How the drive is attached to the machine.
enum class TSimBus : uint8_t { SATA, ATA, SCSI, SAS, USB, IEEE1394, NVMe };

// Which ATA pass-through family reaches the ATA drive behind a SCSI-speaking front end.
enum class TSimBridge : uint8_t { None, SAT, Samsung, Logitec, Sunplus, JMicron, Cypress, IOData };

// The names used in drive.ini ("SATA", "1394"; "none", "jmicron").
const char* SimBusName(TSimBus bus);
const char* SimBridgeName(TSimBridge bridge);
// The storage bus type code the storage descriptor reports (SATA 11, ATA 3, SCSI 1, SAS 10,
// USB 7, 1394 4, NVMe 17).
uint8_t SimBusTypeCode(TSimBus bus);
// The bridge access type that reaches the drive (atSAT .. atIODataSAT), atNone for none.
TDeviceAccessType SimBridgeAccessType(TSimBridge bridge);

struct TSimLbaRange {
  uint64_t First = 0;
  uint64_t Last = 0;  // inclusive
};

struct TSimSlowRange {
  uint64_t First = 0;
  uint64_t Last = 0;  // inclusive
  uint32_t Ms = 0;    // milliseconds per 64 KiB in this range
};

// The surface of the drive: unreadable ranges and the time reads take.
struct TSimMedium {
  std::vector<TSimLbaRange> Bad;
  uint32_t MsPerBlock = 0;  // milliseconds per 64 KiB outside the slow ranges
  std::vector<TSimSlowRange> Slow;

  // The first unreadable LBA of [lba, lba + count), if any.
  std::optional<uint64_t> FirstBad(uint64_t lba, uint64_t count) const;
  // The time reading or verifying [lba, lba + count) takes, in microseconds.
  uint64_t DelayMicroseconds(uint64_t lba, uint64_t count, uint32_t blockSize) const;
};

// A mounted file system on the drive, for the volume queries.
struct TSimVolume {
  std::string Section;  // the INI section it came from, e.g. "VOLUME1"
  std::string MountPoint;
  uint64_t Size = 0;  // bytes
  uint64_t Free = 0;  // bytes
  std::string Label;
  std::string Serial;
  std::string FileSystem;
};

using TSimSector = std::array<uint8_t, 512>;

// What an ATA drive answers: IDENTIFY and the two S.M.A.R.T. pages, exactly as recorded.
struct TSimAtaData {
  TSimSector Identify{};
  std::optional<TSimSector> SmartData;
  std::optional<TSimSector> SmartThresholds;
  std::optional<bool> SmartStatusGood;  // the recorded RETURN STATUS, when there is one
};

// What an NVMe controller answers, exactly as recorded: Identify Controller and the Identify
// Namespace of namespace 1 (4096 bytes each), the health log (512 bytes), and optionally the
// error information log (64-byte entries) and the device self-test log (564 bytes).
struct TSimNVMeData {
  std::vector<uint8_t> Controller;
  std::vector<uint8_t> Namespace;
  std::vector<uint8_t> HealthLog;
  std::optional<std::vector<uint8_t>> ErrorLog;
  std::optional<std::vector<uint8_t>> SelfTestLog;

  // OACS bit 4 of Identify Controller.
  bool SelfTests() const { return Controller.size() > 256 && (Controller[256] & 0x10) != 0; }
};

struct TSimDrive {
  std::string Name;        // "Disk" for Disk.blob and for Disk/
  std::string DevicePath;  // the entry's absolute path: what IDeviceIo::Open takes
  bool FromBlob = false;

  TSimBus Bus = TSimBus::SATA;
  TSimBridge Bridge = TSimBridge::None;
  // What the storage descriptor reports (for a disk on its own controller: "ATA", the first 16
  // characters of the model, 4 characters of the firmware, the serial number).
  std::string Vendor, Product, Revision, Serial;
  uint64_t Sectors = 0;
  uint32_t BlockSize = 512;
  uint16_t UsbVendorId = 0, UsbProductId = 0;
  // The USB device's string descriptors (empty: the device has no such string) and the
  // wMaxPacketSize of its two bulk endpoints.
  std::string UsbManufacturer, UsbProduct, UsbSerial;
  uint16_t UsbMaxPacketSize = 512;
  std::vector<TSimVolume> Volumes;
  TSimMedium Medium;

  // The ATA drive, on its own controller or behind the bridge; empty for a SCSI-only drive.
  std::optional<TSimAtaData> Ata;
  // The NVMe controller (BUS NVME), which has no SCSI face.
  std::optional<TSimNVMeData> Nvme;
  // The SCSI face: standard INQUIRY data, mode pages by page code (each starting with its page
  // code byte) and whole LOG SENSE answers by page code. Missing INQUIRY data and, for ATA
  // drives, the caching and error recovery pages are built at load time.
  std::vector<uint8_t> Inquiry;
  std::map<uint8_t, std::vector<uint8_t>> ModePages;
  std::map<uint8_t, std::vector<uint8_t>> LogPages;

  // On the machine's own ATA controller (libata): direct ATA commands work and SCSI commands
  // are translated.
  bool OnAtaController() const { return Bus == TSimBus::SATA || Bus == TSimBus::ATA; }
};

// ---- Parsers of the folder's files. Each takes the bytes it was given and nothing more, and
// ---- raises EKDError with a message that names what is wrong.

// A saved drive blob: records of a 4-byte ASCII tag, a 4-byte big-endian length and the payload.
TSimAtaData ParseDriveBlob(std::span<const uint8_t> bytes);

// drive.ini: [DRIVE], optional [MEDIUM] and [VOLUME...] sections. Sets the descriptive fields
// of `drive` (bus, bridge, names, numbers, medium, volumes); unknown keys and sections are errors.
void ParseDriveIni(std::string_view text, TSimDrive& drive);

// NAME.medium beside a blob: optional [MEDIUM] and [VOLUME...] sections.
void ParseMediumIni(std::string_view text, TSimDrive& drive);

// One mode page as stored in mode_XX.bin; `code` is XX.
void CheckModePage(uint8_t code, std::span<const uint8_t> page);
// A whole LOG SENSE answer as stored in log_XX.bin; `code` is XX.
void CheckLogPage(uint8_t code, std::span<const uint8_t> page);
// Standard INQUIRY data as stored in inquiry.bin.
void CheckInquiry(std::span<const uint8_t> data);

// Fills what the files left out (names, capacity, INQUIRY data, the ATA drive's mode pages)
// and checks the whole: a bridge needs an ATA drive, a range must lie on the drive, ...
void CompleteDrive(TSimDrive& drive);

// ---- Loading

// Loads the entry `name` ("Disk.blob" or "Disk") of `folder`. When `entryFd` is an open
// descriptor of the entry, the blob or the entry's files are read through it, so that the data
// belongs to exactly the file that was opened. Raises EKDError "Simulated drive \"NAME\": ...".
std::shared_ptr<const TSimDrive> LoadSimDrive(const std::string& folder, const std::string& name,
                                              int entryFd = -1);

// One entry of a folder scan: a loaded drive, or the reason it could not be loaded.
struct TSimFolderEntry {
  std::string Name;                        // the drive's name ("Disk")
  std::string DevicePath;                  // the entry's absolute path
  std::shared_ptr<const TSimDrive> Drive;  // null when the entry is malformed
  std::string Error;                       // why, when Drive is null
};

// The drives of a simulation folder, in name order.
class TSimFolder {
 public:
  // Reads the folder; raises EKDError with the system's text when the folder cannot be read.
  // A malformed entry does not stop the scan: it is listed with its error.
  static TSimFolder Scan(const std::string& folder);

  const std::string& Path() const { return Path_; }  // absolute, without a trailing "/"
  const std::vector<TSimFolderEntry>& Entries() const { return Entries_; }
  // The loaded drives only.
  std::vector<std::shared_ptr<const TSimDrive>> Drives() const;

 private:
  std::string Path_;
  std::vector<TSimFolderEntry> Entries_;
};

// The absolute, symlink-free form of a folder path; raises EKDError with the system's text.
std::string SimCanonicalFolder(const std::string& folder);

}  // namespace kd
