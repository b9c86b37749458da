// Types of the device discovery layer: interface classes and their GUIDs, the enumeration
// records, the storage descriptor layouts, the device number and the mounted volumes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

// The interface classes that can be enumerated. The value is also the bit position in a
// TDeviceInterfaceClasses set. Value 5 exists as a number (a set byte may hold it) but has no
// class: its GUID is all zero and it enumerates nothing.
enum TDeviceInterfaceClass : uint8_t {
  dicDisk = 0,
  dicCDROM = 1,
  dicStoragePort = 2,
  dicUSBDevice = 3,
  dicUSBHub = 4,
};

// A set of interface classes: bit n stands for class n.
using TDeviceInterfaceClasses = uint8_t;

constexpr TDeviceInterfaceClasses ClassBit(uint8_t interfaceClass) {
  return interfaceClass < 8 ? static_cast<TDeviceInterfaceClasses>(1u << interfaceClass) : 0;
}

// A GUID in the platform's field layout.
struct TGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};

  bool operator==(const TGUID&) const = default;
  bool IsNull() const { return *this == TGUID{}; }
};

// The GUID of an interface class; any value outside 0..4 gives the all-zero GUID.
TGUID InterfaceClassGuid(uint8_t interfaceClass);

// The interface class whose GUID this is, or nullopt (the all-zero GUID included).
std::optional<TDeviceInterfaceClass> InterfaceClassFromGuid(const TGUID& guid);

// "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"
std::string GuidToString(const TGUID& guid);

// One enumeration record: the instance identifier as a short string (a length byte and up to
// 255 characters) followed by the interface class byte; 257 bytes, plain data.
struct TDeviceInfoRecord {
  static constexpr size_t kMaxIdLength = 255;

  uint8_t IdLength = 0;
  std::array<char, kMaxIdLength> Id{};
  uint8_t InterfaceClass = 0;

  // The identifier cut to 255 bytes.
  static TDeviceInfoRecord Make(std::string_view instanceId, uint8_t interfaceClass);
  std::string InstanceId() const { return std::string(Id.data(), IdLength); }
};
static_assert(sizeof(TDeviceInfoRecord) == 257);

// The list EnumerateDevices fills: records in enumeration order, each a plain 257-byte copy.
class TDeviceInfoList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EKDError "List index out of bounds (<index>)" outside 0..Count-1.
  const TDeviceInfoRecord& Items(int index) const;
  int Add(const TDeviceInfoRecord& record);
  void Clear() { FItems.clear(); }

 private:
  std::vector<TDeviceInfoRecord> FItems;
};

// The storage device descriptor: 512 bytes laid out like the platform's
// STORAGE_DEVICE_DESCRIPTOR (little-endian 32-bit fields), strings after the fixed part.
constexpr size_t kDeviceDescriptorSize = 512;
using TDeviceDescriptor = std::array<uint8_t, kDeviceDescriptorSize>;
namespace device_descriptor {
constexpr size_t kVersion = 0;     // 32-bit: size of the fixed part (40)
constexpr size_t kSize = 4;        // 32-bit: bytes used, strings included
constexpr size_t kDeviceType = 8;  // SCSI peripheral device type
constexpr size_t kDeviceTypeModifier = 9;
constexpr size_t kRemovableMedia = 10;
constexpr size_t kCommandQueueing = 11;
constexpr size_t kVendorIdOffset = 12;   // 32-bit offsets of zero-terminated strings;
constexpr size_t kProductIdOffset = 16;  // 0 when the string is absent
constexpr size_t kProductRevisionOffset = 20;
constexpr size_t kSerialNumberOffset = 24;
constexpr size_t kBusType = 28;              // 32-bit storage bus type
constexpr size_t kRawPropertiesLength = 32;  // 32-bit
constexpr size_t kFixedPartSize = 40;
}  // namespace device_descriptor

// The storage bus type numbering (display names in the device object).
enum TStorageBusType : uint8_t {
  btUnknown = 0,
  btSCSI = 1,
  btATAPI = 2,
  btATA = 3,
  bt1394 = 4,
  btSSA = 5,
  btFibre = 6,
  btUSB = 7,
  btRAID = 8,
  btISCSI = 9,
  btSAS = 10,
  btSATA = 11,
  btSD = 12,
  btMMC = 13,
  btVirtual = 14,
  btFileBackedVirtual = 15,
  btSpaces = 16,
  btNVMe = 17,
};

// What a platform knows about a disk, before it is laid out as a descriptor.
struct TStorageDeviceFields {
  uint8_t DeviceType = 0;
  bool RemovableMedia = false;
  std::string Vendor;
  std::string Product;
  std::string Revision;
  std::string SerialNumber;
  uint32_t BusType = btUnknown;
};

// Lays the fields out as a descriptor. An empty string gets offset 0; strings that would not
// fit in the 512 bytes are cut (never written past the end).
TDeviceDescriptor BuildDeviceDescriptor(const TStorageDeviceFields& fields);

// The zero-terminated text at `offset` within the descriptor: empty for offset 0 or
// FFFFFFFFh, and for an offset at or beyond the end; ends at the descriptor's end at the latest.
std::string DescriptorText(std::span<const uint8_t> descriptor, uint32_t offset);

// Little-endian readers bounded by the buffer: 0 where the bytes are missing.
uint16_t GetLE16(std::span<const uint8_t> bytes, size_t offset);
uint32_t GetLE32(std::span<const uint8_t> bytes, size_t offset);

// The storage adapter descriptor: 32 bytes laid out like STORAGE_ADAPTER_DESCRIPTOR.
constexpr size_t kAdapterDescriptorSize = 32;
using TAdapterDescriptor = std::array<uint8_t, kAdapterDescriptorSize>;
namespace adapter_descriptor {
constexpr size_t kVersion = 0;                // 32-bit
constexpr size_t kSize = 4;                   // 32-bit
constexpr size_t kMaximumTransferLength = 8;  // 32-bit, bytes
constexpr size_t kMaximumPhysicalPages = 12;  // 32-bit
constexpr size_t kAlignmentMask = 16;         // 32-bit
constexpr size_t kAdapterUsesPio = 20;
constexpr size_t kAdapterScansDown = 21;
constexpr size_t kCommandQueueing = 22;
constexpr size_t kAcceleratedTransfer = 23;
constexpr size_t kBusType = 24;          // byte
constexpr size_t kBusMajorVersion = 26;  // 16-bit
constexpr size_t kBusMinorVersion = 28;  // 16-bit
}  // namespace adapter_descriptor

struct TStorageAdapterFields {
  uint32_t MaximumTransferLength = 0;
  uint32_t MaximumPhysicalPages = 0;
  uint32_t AlignmentMask = 0;
  uint8_t BusType = btUnknown;
};

TAdapterDescriptor BuildAdapterDescriptor(const TStorageAdapterFields& fields);

// The answer of the device-number query. DeviceNumber identifies the whole disk (a volume on
// the disk or one of its partitions answers the same number); PartitionNumber is 0 for the
// whole disk.
constexpr uint32_t kFileDeviceDisk = 7;  // device type of every disk
struct TStorageDeviceNumber {
  uint32_t DeviceType = kFileDeviceDisk;
  int32_t DeviceNumber = -1;
  uint32_t PartitionNumber = 0;
  bool operator==(const TStorageDeviceNumber&) const = default;
};

// The instance identifiers of a device node's parent and grandparent.
struct TParentInstanceIds {
  std::string Parent;
  std::string Grandparent;
};

// A registry-like property value: its registry type and the raw data.
struct TRegistryValue {
  uint32_t Type = 0;
  std::vector<uint8_t> Data;
};

// One mounted file system that may live on a drive, in mount-table order.
struct TMountedVolume {
  std::string RootName;    // where it is mounted
  std::string DevicePath;  // the block device that holds it ("/dev/sda1")
  std::string FileSystem;  // the type the mount table names ("ext4")
  // The device number of the whole disk that holds it; nullopt when it cannot be told (the
  // file system spans several disks, or the device is gone).
  std::optional<int32_t> DeviceNumber;
};

// One volume of a drive with its size, free space and identity. Sector counts are in 512-byte
// units; every field is zero or empty when its query failed.
struct TVolumeRecord {
  std::string RootName;
  uint32_t SectorsPerCluster = 0;
  uint32_t BytesPerSector = 0;
  uint32_t FreeClusters = 0;
  uint32_t TotalClusters = 0;
  uint32_t MaxComponentLength = 0;
  uint64_t FreeSectors = 0;
  uint64_t TotalSectors = 0;
  std::string VolumeLabel;
  std::string VolumeSerial;
  std::string FileSystem;
  uint32_t FileSystemFlags = 0;
};

}  // namespace kd
