// Device discovery on Linux, from sysfs (and the udev database where it exists).
//
// Instances are sysfs device paths relative to the sysfs root ("/devices/.../block/sda"):
//   disks (dicDisk)           whole block disks, virtual ones (loop, ram, zram, dm-, md, nbd and
//                             everything under /devices/virtual/block) and optical drives left
//                             out; the interface path is the device node ("/dev/sda");
//   CD-ROMs (dicCDROM)        block disks of SCSI peripheral type 5;
//   storage ports             SCSI hosts; USB devices and USB hubs: their sysfs directories,
//                             which are also their interface paths.
//
// The USB hub model: a USB disk's parent instance is the USB device among its ancestors and
// its grandparent the hub that device hangs on (the sysfs parent). A hub "handle" is an open
// descriptor of the hub's sysfs directory. The device on port N of hub "B-P" (or of root hub
// "usbB") is its child directory "B-P.N" (or "B-N"); its driver key name is that kernel name,
// which is also the device's registry property 9. Descriptor requests are answered from the
// device's raw `descriptors` file (device descriptor, then each configuration of wTotalLength
// bytes) and its `manufacturer`, `product` and `serial` attributes, which the kernel has already
// read in the language it chose; string descriptor 0 therefore lists 0409h.
//
// Everything is read below a sysfs root that tests point at a fake tree, with the few calls
// into the running system (fstat of a handle, stat of a path, statvfs, libblkid, the udev
// database) replaceable by options.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_access/DeviceSystem.h"

namespace kd {

// What statvfs tells about a mounted file system.
struct TFileSystemSpace {
  uint64_t FragmentSize = 0;     // f_frsize
  uint64_t TotalBlocks = 0;      // f_blocks
  uint64_t AvailableBlocks = 0;  // f_bavail: free for an ordinary user
  uint32_t MaxNameLength = 0;    // f_namemax
  uint32_t Flags = 0;            // f_flag (ST_RDONLY, ST_NOSUID, ...)
};

// What the file system's superblock tells (libblkid, or the udev database).
struct TFileSystemIdentity {
  std::string Label;
  std::string Uuid;
  std::string Type;
};

struct TLinuxDiscoveryOptions {
  std::string SysfsRoot = "/sys";
  std::string DevRoot = "/dev";
  std::string MountInfoPath = "/proc/self/mountinfo";

  // The block device an open handle refers to (default: fstat).
  std::function<std::optional<dev_t>(THandle)> HandleDevice;
  // The block device a path names (default: stat).
  std::function<std::optional<dev_t>(const std::string&)> PathDevice;
  // A property from the udev database for a device path (default: libudev when SysfsRoot is
  // "/sys", nothing otherwise).
  std::function<std::optional<std::string>(const std::string& devicePath, const std::string& key)>
      UdevProperty;
  // The free-space query of a mount point (default: statvfs).
  std::function<std::optional<TFileSystemSpace>(const std::string& mountPoint)> FileSystemSpace;
  // Label, UUID and type of the file system on a block device (default: libblkid, then the
  // udev database).
  std::function<std::optional<TFileSystemIdentity>(const std::string& deviceNode,
                                                   const std::string& devicePath)>
      ProbeFileSystem;
};

// How a disk is attached, read from its sysfs ancestry.
struct TDiskTopology {
  uint8_t BusType = 0;      // TStorageBusType
  std::string BusName;      // "ata", "usb", "scsi", "nvme", "ieee1394", "mmc", "virtio" or ""
  std::string UsbDevice;    // device path of the USB device above the disk, or ""
  std::string ScsiDevice;   // device path of the SCSI device ("H:C:T:L"), or ""
  std::string NameSource;   // device path whose attributes name a non-SCSI disk, or ""
  uint8_t AtaPosition = 0;  // 1 for the second device of a parallel ATA channel
};

// Everything the storage queries tell about one whole disk.
struct TSysfsDisk {
  std::string DevicePath;
  std::string Name;  // kernel name, "sda"
  uint32_t Major = 0;
  uint32_t Minor = 0;
  TDiskTopology Topology;
  TStorageDeviceFields Fields;
  int32_t DeviceNumber = -1;
};

// The device number of a whole disk: bits 21-30 its major number, bits 1-20 its minor number,
// bit 0 its ATA device position. nullopt when the numbers do not fit (major 1024 or more,
// minor 2^20 or more; neither occurs for block devices).
std::optional<int32_t> EncodeDeviceNumber(uint32_t major, uint32_t minor, uint8_t position);

// The unit serial number of a VPD page 80h as the device returned it (bounded by the page
// length and the bytes; ends at a NUL); nullopt when the bytes are not page 80h.
std::optional<std::string> ParseUnitSerialPage(std::string_view page);

// The maximum transfer length in bytes for queue/max_hw_sectors_kb, saturated to the largest
// multiple of 1024 that fits 32 bits.
uint32_t MaxTransferLengthFromKb(uint64_t kilobytes);

class TLinuxDeviceSystem final : public IDeviceSystem {
 public:
  explicit TLinuxDeviceSystem(TLinuxDiscoveryOptions options = {});

  std::optional<std::vector<std::string>> EnumerateInterfaces(uint8_t interfaceClass,
                                                              uint8_t mode) override;
  bool OpenDeviceInfo(const std::string& instanceId, uint8_t interfaceClass) override;
  std::string GetInterfacePath(const std::string& instanceId, uint8_t interfaceClass) override;
  std::optional<TRegistryValue> GetRegistryProperty(const std::string& instanceId,
                                                    uint32_t property) override;
  TParentInstanceIds GetParentInstanceIds(const std::string& instanceId) override;

  TDeviceDescriptor QueryDeviceDescriptor(THandle handle) override;
  TAdapterDescriptor QueryAdapterDescriptor(THandle handle) override;
  TStorageDeviceNumber QueryDeviceNumber(THandle handle) override;

  THandle OpenHub(const std::string& hubPath) override;
  void CloseHub(THandle hub) noexcept override;
  uint8_t GetHubPortCount(THandle hub) override;
  std::string GetPortDriverKeyName(THandle hub, uint32_t port) override;
  std::vector<uint8_t> GetUSBDescriptor(THandle hub, uint32_t port, uint16_t value, uint16_t index,
                                        uint16_t length) override;

  std::vector<TMountedVolume> EnumerateMountedVolumes() override;
  TVolumeRecord ReadVolumeInfo(const TMountedVolume& volume) override;

  std::unique_ptr<IDeviceChangeMonitor> CreateChangeMonitor() override;

  // Everything known about a whole disk by its device path (for the storage queries and for
  // printing what a machine has); raises EKDError when it is not a disk.
  TSysfsDisk DescribeDisk(const std::string& devicePath) const;

  const TLinuxDiscoveryOptions& Options() const { return FOptions; }

 private:
  struct TBlockNode {
    std::string DiskPath;  // the whole disk
    uint32_t Partition = 0;
  };

  std::string Sys(std::string_view devicePath) const;
  // The device path a sysfs path points to, when it lies within the sysfs device tree.
  std::optional<std::string> ToDevicePath(const std::string& sysPath) const;
  std::optional<std::string> BlockDevicePath(dev_t device) const;
  TBlockNode BlockNodeOfHandle(THandle handle) const;
  TDiskTopology Topology(const std::string& diskPath) const;
  bool IsWholeDisk(const std::string& devicePath) const;
  bool IsListedDisk(const std::string& devicePath, uint8_t interfaceClass) const;
  bool IsUsbDevice(const std::string& devicePath) const;
  bool IsUsbHub(const std::string& devicePath) const;
  bool IsStoragePort(const std::string& devicePath) const;
  bool IsInstanceOf(const std::string& devicePath, uint8_t interfaceClass) const;
  std::optional<std::string> ParentDevice(const std::string& devicePath) const;
  std::vector<std::string> ClassMembers(const std::string& classDir) const;
  std::vector<std::string> WholeDisksBelow(const std::string& blockPath, int depth) const;
  std::optional<int32_t> DiskNumber(const std::string& diskPath) const;
  std::string PortChildName(THandle hub, uint32_t port) const;

  TLinuxDiscoveryOptions FOptions;
  std::string FCanonicalRoot;  // the sysfs root with its links resolved
};

}  // namespace kd
