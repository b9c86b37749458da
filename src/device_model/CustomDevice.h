// One physical drive: how commands reach it, and everything it says about itself.
//
// A device is made from an entry of the system's device enumeration (an instance identifier and
// an interface class). Initialize finds out once how the drive can be reached (its access
// types) and reads its names, bus, capacity and device number; Refresh re-reads what changes
// (volumes, IDENTIFY and S.M.A.R.T. for an ATA drive, INQUIRY, mode and log pages for the
// others). The five readers it owns send their commands back through this object, which
// carries them over the transport with its handle.
//
// Use: hold the device's lock (Lock/Unlock or TDeviceLockGuard), Open, send commands or read
// fields, Close, unlock. The getters read fields only.
//
// The monitored drive derives from this class: it overrides OpenHandle (to fall back on the
// privileged service), Initialize (to open its device file) and may add to the constructor; the
// device list builds its items through a TDeviceFactory so that it makes the derived objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channel/Mutex.h"
#include "device_access/DeviceIo.h"
#include "device_access/DiscoveryTypes.h"
#include "device_access/TransportTypes.h"
#include "device_model/ATASMART.h"
#include "device_model/DriveCommands.h"
#include "device_model/IdentifyDevice.h"
#include "device_model/NVMeData.h"
#include "device_model/SCSIIdentify.h"
#include "device_model/SCSILogSense.h"
#include "device_model/VolumesInformation.h"

namespace kd {

// The names of the system-wide locks of the drive list and of each drive begin with this.
inline constexpr const char* kDriveLockNamePrefix = "{E4A822B4-5B88-49D0-8F07-23CC64C246EE}";

// "Unknown", "SCSI", "ATAPI", "ATA", "1394", "SSA", "FIBRE", "USB", "RAID", "iSCSI", "SAS",
// "SATA", "SD", "MMC", "Virtual", "File Backed Virtual", "Spaces", "NVMe" for bus types 0 to 17;
// "Unknown" for anything else.
const char* BusTypeName(uint8_t busType);

// The serial number of a storage device descriptor, from its raw text: control characters
// become spaces and the text is trimmed. Some bridges report the serial as hexadecimal text of
// an ATA string ("2020202057442D..."): a text holding "202020" is decoded pair by pair, control
// characters become spaces, each two characters are swapped back and the result is trimmed; when
// any pair is not hexadecimal the trimmed text stays as it is.
std::string DecodeDescriptorSerial(std::string_view raw);

// The unit of a drive's power-on hours attribute (9), by the drive's name, IDENTIFY firmware
// revision and IDENTIFY data: one table of drive families (name part, firmware prefixes, ATA
// version), the first matching row decides, hours when none does.
enum class TPowerOnUnit : uint8_t { Hours, Minutes, HalfMinutes, Seconds };
TPowerOnUnit PowerOnHoursUnit(std::string_view deviceName, const TIdentifyDevice& identify);
// The hours a raw value of attribute 9 stands for in that unit.
int32_t PowerOnHoursFromRaw(int64_t raw, TPowerOnUnit unit);

// Whether the S.M.A.R.T. update reads a drive that CHECK POWER MODE finds in standby (which
// spins it up). Off by default: such a drive keeps its last data. Process-wide; the monitor
// sets it from its settings, rodar-report from --wake.
void SetReadDrivesInStandby(bool read);
bool ReadDrivesInStandby();

class TCustomDevice;

// Makes a device object for an enumeration entry: the constructor of the class the device list
// builds its items with.
using TDeviceFactory = std::function<std::unique_ptr<TCustomDevice>(const std::string& instanceId,
                                                                    uint8_t interfaceClass)>;

template <class TDevice>
TDeviceFactory DeviceFactory() {
  return
      [](const std::string& instanceId, uint8_t interfaceClass) -> std::unique_ptr<TCustomDevice> {
        return std::make_unique<TDevice>(instanceId, interfaceClass);
      };
}

class TCustomDevice : public IDriveCommands, public IVolumeDevice {
 public:
  // Stores the identity; nothing is read yet (the getters raise "Device not initialized").
  TCustomDevice(const std::string& instanceId, uint8_t interfaceClass);
  // Closes the handle if it is open.
  ~TCustomDevice() override;
  TCustomDevice(const TCustomDevice&) = delete;
  TCustomDevice& operator=(const TCustomDevice&) = delete;

  // ---- Virtual operations

  // Opens a handle for a device path (OpenDevice of the transport).
  virtual THandle OpenHandle(const std::string& path);

  // The names, bus and sizes. Each raises "Device not initialized" before a successful
  // Initialize.
  virtual std::string GetVendor() const;
  virtual std::string GetModel() const;
  virtual std::string GetRevision() const;
  virtual std::string GetSerialNumber() const;
  virtual std::string GetBusTypeName() const;
  virtual uint32_t GetMaxTransferLength() const;  // bytes, from the adapter descriptor
  virtual uint64_t GetSectorCount() const;        // LastLBA + 1 (logical blocks)
  virtual uint32_t GetBlockSize() const;          // bytes per logical block
  // GetSectorCount x GetBlockSize.
  uint64_t GetCapacityBytes() const { return GetSectorCount() * GetBlockSize(); }

  // Degrees Celsius from attribute 194, 190 or (rotating drives) 231, else from log page 0Dh
  // or 2Fh; 0 when the drive reports none.
  virtual int GetTemperature() const;
  // From log page 3Eh (minutes), else attribute 9 in the unit the drive's vendor counts in; 0
  // when the drive reports none.
  virtual int GetPowerOnHours() const;
  // Vendor and model, a blank and the serial number, trimmed: the name a drive is found by
  // and its device file is named after.
  virtual std::string GetDeviceName() const;

  // The first full reading of the drive. Any failure raises
  // "Device initialize error ( <message> )"; the device is unusable then.
  virtual void Initialize();
  // Re-reads volumes and the drive's own data. Raises only when the drive cannot be opened.
  // An ATA drive that CHECK POWER MODE finds in standby is not sent anything that would spin
  // it up (unless ReadDrivesInStandby): it keeps its last S.M.A.R.T. data and InStandby is set.
  virtual void Refresh();
  // Counted open of Handle: the first Open opens it (a failure leaves OpenCount 0 and
  // propagates), the last Close closes it. Both take the device lock.
  virtual void Open();
  virtual void Close();

  // ---- The device lock: re-entrant for its owner, waited for without a time limit. Lock
  // raises "Device lock error, wait time limit exceeded" when the wait ends without owning it.
  void Lock();
  void Unlock();
  // Takes the lock when it can be had within `milliseconds`; false when another thread kept it
  // that long (a command of a scan or an update). For the main thread's displays.
  bool TryLock(uint32_t milliseconds);

  // Set under the device lock when the device list lets the drive go (unplugged, or it could
  // not be refreshed). A holder that keeps the object alive past that (the surface scan) checks
  // it under the lock before each command.
  bool Removed() const { return FRemoved; }
  void MarkRemoved() { FRemoved = true; }

  // True when one of the ATA access types (1-3, 5-11) answered.
  bool IsATA() const;
  // True when the drive answered NVMe admin commands (access type 12).
  bool IsNVMe() const { return HasAccessType(FAccessTypes, atNVMe); }

  // ---- Fields
  THandle Handle() const { return FHandle; }
  const std::string& InstanceId() const { return FInstanceId; }
  const TGUID& InterfaceClassGuid() const { return FInterfaceClassGuid; }
  uint8_t InterfaceClass() const { return FInterfaceClass; }
  const std::string& DeviceDescription() const { return FDeviceDescription; }
  const std::string& Manufacturer() const { return FManufacturer; }
  const std::string& FriendlyName() const { return FFriendlyName; }
  const std::string& EnumeratorName() const { return FEnumeratorName; }
  const std::string& DevicePath() const { return FDevicePath; }
  bool Initialized() const { return FInitialized; }
  int32_t OpenCount() const { return FOpenCount; }
  const TDeviceDescriptor& DeviceDescriptor() const { return FDeviceDescriptor; }
  const TAdapterDescriptor& AdapterDescriptor() const { return FAdapterDescriptor; }
  int32_t DeviceNumber() const { return FDeviceNumber; }
  uint8_t BusType() const { return FBusType; }
  uint32_t BlockSize() const { return FBlockSize; }
  uint64_t LastLBA() const { return FLastLBA; }
  // The last Refresh found the drive in standby and left its S.M.A.R.T. data as they were.
  bool InStandby() const { return FInStandby; }
  // Some Refresh read the drive's S.M.A.R.T. data (false for a drive found asleep every time).
  bool SmartRead() const { return FSmartRead; }
  uint32_t USBVendorId() const { return FUSBVendorId; }
  uint32_t USBProductId() const { return FUSBProductId; }
  uint32_t USBMaxPacketSize() const { return FUSBMaxPacketSize; }

  // The owned readers.
  TIdentifyDevice& Identify() { return FIdentify; }
  const TIdentifyDevice& Identify() const { return FIdentify; }
  TSCSIIdentify& SCSIIdentify() { return FSCSIIdentify; }
  const TSCSIIdentify& SCSIIdentify() const { return FSCSIIdentify; }
  TATASMART& SmartList() { return FSmartList; }
  const TATASMART& SmartList() const { return FSmartList; }
  TSCSILogSense& LogSense() { return FLogSense; }
  const TSCSILogSense& LogSense() const { return FLogSense; }
  const TNVMeData& NVMe() const { return FNVMe; }
  TVolumesInformation& Volumes() { return FVolumes; }
  const TVolumesInformation& Volumes() const { return FVolumes; }

  // IVolumeDevice
  int32_t GetDeviceNumber() const override { return FDeviceNumber; }

  // ---- ATA commands (IDriveCommands). Types 1-3 go over the direct family, 5-11 over the
  // bridges, with the device's handle and drive number (the low byte of DeviceNumber).
  TAccessTypeMask AccessTypes() const override { return FAccessTypes; }
  // Raises "Access type not supported" for any other type.
  void ReadIdentifyData(std::span<uint8_t> buffer, TDeviceAccessType type) override;
  // These do nothing for any other type.
  void EnableSMART(TDeviceAccessType type) override;
  void ReadSMARTData(std::span<uint8_t> buffer, TDeviceAccessType type) override;
  void ReadSMARTThresholds(std::span<uint8_t> buffer, TDeviceAccessType type) override;
  void AbortSelfTest(TDeviceAccessType type) override;
  void StartShortSelfTest(TDeviceAccessType type) override;
  void StartExtendedSelfTest(TDeviceAccessType type) override;
  void StartConveyanceSelfTest(TDeviceAccessType type) override;
  bool SMARTThresholdExceeded(TDeviceAccessType type) override;
  uint8_t CheckPowerMode(TDeviceAccessType type) override;
  // CHECK POWER MODE over the first access type that brings the answer back; nothing when none
  // does. Never raises.
  std::optional<uint8_t> QueryPowerMode();

  // Sends a register block over each ATA access type of the drive, lowest first, until one
  // takes it; raises "ATA command exec error" when none does. The buffer's size is the
  // transfer size (empty for ddNone).
  void ExecuteATACommand(const TATARegisters& registers, std::span<uint8_t> buffer,
                         TDataDirection direction);

  // ---- NVMe admin commands with the device's handle and namespace; errors propagate.
  // DEVICE SELF-TEST with a self-test code (kNVMeSelfTestShort, ...Extended, ...Abort) for the
  // controller and every namespace.
  void StartNVMeSelfTest(uint8_t code);
  // Reads the health, error and self-test logs again (the Identify data stays). Never raises:
  // a log that cannot be read loses its Valid flag.
  void ReadNVMeLogs();

  // ---- SCSI commands with the device's handle; errors propagate unchanged.
  size_t SCSIInquiry(std::span<uint8_t> buffer) override;
  size_t ModeSense(uint8_t page, std::span<uint8_t> buffer) override;
  void ModeSelect(bool noPageFormat, bool savePages, std::span<const uint8_t> pageData);
  size_t LogSense(uint8_t page, std::span<uint8_t> buffer) override;
  // The transfer is count x GetBlockSize bytes; a smaller buffer raises before anything is
  // sent.
  void ReadSectors(uint16_t count, std::span<uint8_t> buffer, uint64_t lba);
  void VerifySectors(uint16_t count, uint64_t lba);

  // The model alone when it holds the vendor's name, else vendor and model.
  std::string GetVendorModel() const;
  // The display names of the access types, ascending, joined by "; ".
  std::string GetAccessTypesText() const;

  // ---- The reading steps of Initialize (each may raise) and of Refresh.
  void ReadRegistryProperties();
  void ReadDevicePath();
  void ReadDeviceDescriptor();
  void ReadAdapterDescriptor();
  // READ CAPACITY(10), and READ CAPACITY(16) when the drive has more blocks than (10) can
  // count or reports protection information (INQUIRY PROTECT).
  void ReadCapacity();
  void ReadDeviceNumber();
  void ReadUSBDescriptors();
  // Never raises: a probe that fails only leaves its type out.
  void DetectAccessTypes();
  void TakeATANames();
  void TakeNVMeNames();
  // The namespace of an NVMe drive (its address in the enumeration, 1 when none is given) and
  // its Identify Namespace data: capacity and block size. Context "Device capacity reading
  // error".
  void ReadNVMeCapacity();
  void TakeSCSINames();

 protected:
  // Raises "Device not initialized" unless Initialize got past the enumeration entry.
  void CheckInitialized() const;
  uint8_t DriveNumber() const { return static_cast<uint8_t>(FDeviceNumber & 0xFF); }

  THandle FHandle = INVALID_HANDLE_VALUE;
  std::string FInstanceId;
  TGUID FInterfaceClassGuid;
  std::string FDeviceDescription, FManufacturer, FFriendlyName, FEnumeratorName;
  uint8_t FInterfaceClass = 0;
  std::string FDevicePath;
  TAccessTypeMask FAccessTypes = 0;
  bool FInitialized = false;
  int32_t FOpenCount = 0;
  bool FRemoved = false;
  TMutex FDeviceLock;
  TDeviceDescriptor FDeviceDescriptor{};
  TAdapterDescriptor FAdapterDescriptor{};
  TIdentifyDevice FIdentify;
  TSCSIIdentify FSCSIIdentify;
  TATASMART FSmartList;
  TSCSILogSense FLogSense;
  TNVMeData FNVMe;
  int32_t FDeviceNumber = -1;
  std::string FVendor, FModel, FRevision, FSerialNumber;
  uint8_t FBusType = 0;
  uint32_t FBlockSize = 0;
  uint64_t FLastLBA = 0;
  bool FInStandby = false;
  bool FSmartRead = false;
  TVolumesInformation FVolumes;
  uint32_t FUSBVendorId = 0;
  uint32_t FUSBProductId = 0;
  uint32_t FUSBMaxPacketSize = 0;
};

// Holds a device's lock for a scope.
class TDeviceLockGuard {
 public:
  explicit TDeviceLockGuard(TCustomDevice& device) : FDevice(device) { FDevice.Lock(); }
  ~TDeviceLockGuard() { FDevice.Unlock(); }
  TDeviceLockGuard(const TDeviceLockGuard&) = delete;
  TDeviceLockGuard& operator=(const TDeviceLockGuard&) = delete;

 private:
  TCustomDevice& FDevice;
};

// Keeps a device open for a scope.
class TDeviceOpenGuard {
 public:
  explicit TDeviceOpenGuard(TCustomDevice& device) : FDevice(device) { FDevice.Open(); }
  ~TDeviceOpenGuard() { FDevice.Close(); }
  TDeviceOpenGuard(const TDeviceOpenGuard&) = delete;
  TDeviceOpenGuard& operator=(const TDeviceOpenGuard&) = delete;

 private:
  TCustomDevice& FDevice;
};

}  // namespace kd
