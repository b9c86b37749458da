/*
 * Presents a simulation folder as a device tree: each NAME.blob file or NAME folder becomes a
 * controller, a port and a disk node, whose instance identifiers are built under /devices/sim from
 * the entry's file name. Rescan reads the folder, keeps entries whose version is unchanged, loads
 * new or changed ones through LoadSimDrive and drops vanished ones. Lookups by identifier go
 * through FindNode, and lookups by handle go through EntryOfHandle, which matches the descriptor's
 * device and inode numbers. Enumeration always rescans, while FindNode and EntryOfHandle rescan
 * when the last look is over 100 ms old or nothing matched. USB entries also answer as a hub with
 * one port and built USB descriptors. One mutex guards the entries, the numbers and the open hubs.
 */
#include "sim/SimDeviceSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "device_access/RegistryFormat.h"
#include "device_access/SystemCallError.h"
#include "device_access/UsbDescriptors.h"
#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"
#include "sim/SimChangeMonitor.h"
#include "sim/SimDrive.h"

namespace kd {

namespace {

// Every identifier starts with this root, and FindNodeInCache rejects any identifier that does
// not; it is also what GetParentInstanceIds gives as a port's grandparent.
constexpr std::string_view kRoot = "/devices/sim";
constexpr std::string_view kPortSuffix = "/1";
constexpr std::string_view kDiskSuffix = "/1/disk";
// ControllerId sizes names so that the longest identifier, the disk's, stays within this many
// characters.
constexpr size_t kMaxInstanceId = 255;  // what an enumeration record holds
// Queries other than the enumeration trust the last look at the folder for this long, as the
// simulated device I/O trusts a handle; the enumeration always looks again.
constexpr std::chrono::milliseconds kRescanAfter{100};

// 64-bit FNV-1a with its standard offset basis and prime; used to shorten over-long names and,
// masked, to seed device numbers.
uint64_t Fnv1a64(std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// The controller node of an entry: "/devices/sim/F", short enough that the disk below it fits an
// enumeration record.
std::string ControllerId(const std::string& fileName) {
  // room = 255 - 12 - 1 - 7 = 235, so a 235-character name gives a disk identifier of exactly 255
  // characters. A longer name keeps its first 218 characters plus "~" and 16 hex digits, so two
  // long names with the same prefix still differ.
  const size_t room = kMaxInstanceId - kRoot.size() - 1 - kDiskSuffix.size();
  if (fileName.size() <= room) return std::string(kRoot) + "/" + fileName;
  const std::string hash = Format("~%016llx", static_cast<unsigned long long>(Fnv1a64(fileName)));
  return std::string(kRoot) + "/" + fileName.substr(0, room - hash.size()) + hash;
}

// SCSI and SAS fall through to "scsi", as does any value the switch does not name.
const char* BusEnumeratorName(TSimBus bus) {
  switch (bus) {
    case TSimBus::SATA:
    case TSimBus::ATA:
      return "ata";
    case TSimBus::USB:
      return "usb";
    case TSimBus::IEEE1394:
      return "ieee1394";
    case TSimBus::NVMe:
      return "nvme";
    case TSimBus::SCSI:
    case TSimBus::SAS:
      break;
  }
  return "scsi";
}

// The maximum transfer length the kernel would give each kind of disk, in bytes.
uint32_t MaxTransferLength(TSimBus bus) {
  switch (bus) {
    case TSimBus::USB:
      return 120 * 1024;  // usb-storage: 240 sectors
    case TSimBus::ATA:
    case TSimBus::IEEE1394:
      return 128 * 1024;
    case TSimBus::NVMe:
      return 512 * 1024;
    case TSimBus::SATA:
    case TSimBus::SCSI:
    case TSimBus::SAS:
      break;
  }
  return 32767u * 1024;
}

// Clamps cluster counts of very large volumes to UINT32_MAX instead of letting them wrap.
uint32_t Saturate32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// What tells that an entry was rewritten: its own time of change and size, and those of the
// file that describes it (drive.ini in its folder, NAME.medium beside a blob).
struct TEntryVersion {
  int64_t Sec = 0, Nsec = 0, Size = 0;
  int64_t SideSec = 0, SideNsec = 0, SideSize = 0;
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool operator==(const TEntryVersion&) const = default;
};

// For a folder the side file is NAME/drive.ini, and for a blob it is the name without its
// 5-character ".blob" plus ".medium" (disk.blob gives disk.medium). A missing side file leaves the
// Side fields at zero, so its later creation changes the version. Dev and Ino make a replaced file
// count as new even with the same time and size.
TEntryVersion VersionOf(int folderFd, const std::string& name, const struct stat& st) {
  TEntryVersion v;
  v.Sec = st.st_mtim.tv_sec, v.Nsec = st.st_mtim.tv_nsec, v.Size = st.st_size;
  v.Dev = st.st_dev, v.Ino = st.st_ino;
  const std::string side =
      S_ISDIR(st.st_mode) ? name + "/drive.ini" : name.substr(0, name.size() - 5) + ".medium";
  struct stat s {};
  if (::fstatat(folderFd, side.c_str(), &s, 0) == 0) {
    v.SideSec = s.st_mtim.tv_sec, v.SideNsec = s.st_mtim.tv_nsec, v.SideSize = s.st_size;
  }
  return v;
}

// ---- USB descriptors of a simulated USB device

constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// Writes little-endian; the vector must already hold at + 2 bytes.
void PutLE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A string index is 0 when its text is empty, and GetUSBDescriptor stalls on a request for such a
// string.
std::vector<uint8_t> UsbDeviceDescriptor(const TSimDrive& drive) {
  std::vector<uint8_t> d(kUSBDeviceDescriptorSize, 0);
  d[0] = static_cast<uint8_t>(kUSBDeviceDescriptorSize);
  d[1] = USB_DEVICE_DESCRIPTOR_TYPE;
  PutLE16(d, 2, 0x0200);  // USB 2.0
  d[7] = 64;              // bMaxPacketSize0
  PutLE16(d, 8, drive.UsbVendorId);
  PutLE16(d, 10, drive.UsbProductId);
  PutLE16(d, 12, 0x0100);  // bcdDevice
  d[14] = drive.UsbManufacturer.empty() ? 0 : kManufacturerIndex;
  d[15] = drive.UsbProduct.empty() ? 0 : kProductIndex;
  d[16] = drive.UsbSerial.empty() ? 0 : kSerialIndex;
  d[17] = 1;  // bNumConfigurations
  return d;
}

// One configuration: a bulk-only mass-storage interface with a bulk-in and a bulk-out endpoint.
std::vector<uint8_t> UsbConfigurationDescriptor(const TSimDrive& drive) {
  // 9-byte configuration, 9-byte interface and two 7-byte endpoints, 32 bytes in all; wTotalLength
  // sits at offset 2, and the endpoints' wMaxPacketSize at offsets 22 and 29 (each endpoint's
  // start plus 4).
  std::vector<uint8_t> c = {
      9,    USB_CONFIGURATION_DESCRIPTOR_TYPE,
      0,    0,
      1,    1,
      0,    0x80,
      50,  // configuration
      9,    4,
      0,    0,
      2,    0x08,
      0x06, 0x50,
      0,  // interface: SCSI, BOT
      7,    USB_ENDPOINT_DESCRIPTOR_TYPE,
      0x81, 0x02,
      0,    0,
      0,  // bulk in
      7,    USB_ENDPOINT_DESCRIPTOR_TYPE,
      0x02, 0x02,
      0,    0,
      0,  // bulk out
  };
  PutLE16(c, 2, static_cast<uint16_t>(c.size()));
  PutLE16(c, 22, drive.UsbMaxPacketSize);
  PutLE16(c, 29, drive.UsbMaxPacketSize);
  return c;
}

// A descriptor comes back no longer than the requested length and is never padded.
std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, uint16_t length) {
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

// ---- the device system

enum class TNode { Controller, Port, Disk };

// Entries whose Drive is null stay in the map so that a failing version is not reloaded or warned
// about again, but every lookup skips them.
struct TEntry {
  std::string FileName;
  std::string Controller, Port, Disk;  // instance identifiers
  TEntryVersion Version;
  std::shared_ptr<const TSimDrive> Drive;  // null when the entry failed to load
  int32_t DeviceNumber = -1;

  bool IsUsb() const { return Drive && Drive->Bus == TSimBus::USB; }
  // Used both as the USB port's SPDRP_DRIVER and as the hub port's driver key name, so the two can
  // be matched.
  std::string DriverKey() const { return "sim-usb:" + FileName; }
};

class TSimDeviceSystem final : public IDeviceSystem {
 public:
  TSimDeviceSystem(std::string folder, TSimWarningSink warn)
      : FGivenFolder(std::move(folder)), FWarn(std::move(warn)) {}

  // Closes hub descriptors that the caller never passed to CloseHub.
  ~TSimDeviceSystem() override {
    for (const auto& hub : FHubs) ::close(hub.first);
  }

  // The second argument is ignored. Ids come in entry name order, and within an entry in the order
  // controller, port, disk.
  std::optional<std::vector<std::string>> EnumerateInterfaces(uint8_t cls, uint8_t) override {
    std::lock_guard lock(FMutex);
    Rescan();
    if (!FFolderReadable) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& [name, e] : FEntries) {
      if (!e.Drive) continue;
      for (const TNode node : {TNode::Controller, TNode::Port, TNode::Disk}) {
        if (IsInstanceOf(e, node, cls)) ids.push_back(IdOf(e, node));
      }
    }
    // The listed classes give a list, possibly empty; dicCDROM is always empty because no node is
    // of that class.
    switch (cls) {
      case dicDisk:
      case dicCDROM:
      case dicStoragePort:
      case dicUSBDevice:
      case dicUSBHub:
        return ids;
      default:
        return std::nullopt;
    }
  }

  bool OpenDeviceInfo(const std::string& id, uint8_t cls) override {
    std::lock_guard lock(FMutex);
    TNode node;
    const TEntry* e = FindNode(id, node);
    return e && IsInstanceOf(*e, node, cls);
  }

  std::string GetInterfacePath(const std::string& id, uint8_t cls) override {
    std::lock_guard lock(FMutex);
    TNode node;
    const TEntry* e = FindNode(id, node);
    if (!e || !IsInstanceOf(*e, node, cls)) throw ESystemCallError(ENODEV);
    // Only a disk's path is a file (its entry's path); a port's or controller's path is its
    // identifier, which is what OpenHub expects.
    return node == TNode::Disk ? e->Drive->DevicePath : id;
  }

  std::optional<TRegistryValue> GetRegistryProperty(const std::string& id,
                                                    uint32_t property) override {
    std::lock_guard lock(FMutex);
    TNode node;
    const TEntry* e = FindNode(id, node);
    if (!e) return std::nullopt;
    // FindNode only returns entries that have a drive, so this dereference is covered.
    const TSimDrive& d = *e->Drive;
    std::string vendor, product;
    const std::string bus = BusEnumeratorName(d.Bus);
    if (node == TNode::Disk) {
      vendor = d.Vendor, product = d.Product;
    } else if (node == TNode::Port && e->IsUsb()) {
      vendor = d.UsbManufacturer, product = d.UsbProduct;
      if (property == SPDRP_DRIVER) return StringValue(e->DriverKey());
    } else if (node == TNode::Controller) {
      product = e->IsUsb() ? "Simulated USB hub" : "Simulated storage controller";
    }
    // Handled before the switch: only an NVMe disk has an address; every other node has none.
    if (property == SPDRP_ADDRESS) {
      // A simulated NVMe drive is namespace 1 of its controller.
      if (node != TNode::Disk || d.Bus != TSimBus::NVMe) return std::nullopt;
      return TRegistryValue{REG_DWORD, {1, 0, 0, 0}};
    }
    switch (property) {
      case SPDRP_DEVICEDESC:
        return StringValue(product);
      case SPDRP_MFG:
        return StringValue(vendor);
      case SPDRP_FRIENDLYNAME:
        return StringValue(JoinNames(vendor, product));
      case SPDRP_ENUMERATOR_NAME:
        return StringValue(bus);
      default:
        return std::nullopt;
    }
  }

  // A disk's parents are its port and then its controller; a port's are its controller and the
  // root.
  TParentInstanceIds GetParentInstanceIds(const std::string& id) override {
    std::lock_guard lock(FMutex);
    TNode node;
    const TEntry* e = FindNode(id, node);
    if (!e) throw ESystemCallError(ENOENT);
    switch (node) {
      case TNode::Disk:
        return {e->Port, e->Controller};
      case TNode::Port:
        return {e->Controller, std::string(kRoot)};
      case TNode::Controller:
        break;
    }
    throw EKDError("The device's parent has no parent");
  }

  // DriveOfHandle takes the lock and returns a shared pointer, so the drive stays valid even if a
  // rescan drops its entry meanwhile.
  TDeviceDescriptor QueryDeviceDescriptor(THandle handle) override {
    const auto drive = DriveOfHandle(handle);
    TStorageDeviceFields f;
    f.Vendor = drive->Vendor;
    f.Product = drive->Product;
    f.Revision = drive->Revision;
    f.SerialNumber = drive->Serial;
    f.BusType = SimBusTypeCode(drive->Bus);
    return BuildDeviceDescriptor(f);
  }

  TAdapterDescriptor QueryAdapterDescriptor(THandle handle) override {
    const auto drive = DriveOfHandle(handle);
    TStorageAdapterFields f;
    f.MaximumTransferLength = MaxTransferLength(drive->Bus);
    f.MaximumPhysicalPages = 128;
    f.AlignmentMask = 511;
    f.BusType = SimBusTypeCode(drive->Bus);
    return BuildAdapterDescriptor(f);
  }

  TStorageDeviceNumber QueryDeviceNumber(THandle handle) override {
    std::lock_guard lock(FMutex);
    // The number comes from DeviceNumberOf, so it stays the same for an entry name while this
    // object lives.
    return {kFileDeviceDisk, EntryOfHandle(handle).DeviceNumber, 0};
  }

  // Only a USB entry's controller identifier is a hub.
  THandle OpenHub(const std::string& hubPath) override {
    std::lock_guard lock(FMutex);
    TNode node;
    const TEntry* e = FindNode(hubPath, node);
    if (!e) throw ESystemCallError(ENOENT);
    if (node != TNode::Controller || !e->IsUsb()) throw EKDError("The device is not a USB hub");
    // A real descriptor, so that hub handles never collide with anything else that is open.
    const int fd = ::open(e->Drive->DevicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw ESystemCallError(errno);
    // The hub keeps its own drive pointer and key, so later rescans do not change what an open hub
    // answers.
    FHubs[fd] = THub{e->Drive, e->DriverKey()};
    return fd;
  }

  void CloseHub(THandle hub) noexcept override {
    std::lock_guard lock(FMutex);
    // Only descriptors registered by OpenHub are closed; an unknown handle is left alone.
    if (FHubs.erase(hub) != 0) ::close(hub);
  }

  uint8_t GetHubPortCount(THandle hub) override {
    std::lock_guard lock(FMutex);
    // Called only so that an unknown handle raises EBADF; every hub has exactly one port.
    HubOf(hub);
    return 1;
  }

  std::string GetPortDriverKeyName(THandle hub, uint32_t port) override {
    std::lock_guard lock(FMutex);
    return DeviceOnPort(hub, port).DriverKey;
  }

  std::vector<uint8_t> GetUSBDescriptor(THandle hub, uint32_t port, uint16_t value,
                                        uint16_t /*index*/, uint16_t length) override {
    std::lock_guard lock(FMutex);
    const TSimDrive& d = *DeviceOnPort(hub, port).Drive;
    // wValue carries the descriptor type in its high byte and the index in its low byte: 0x0302
    // asks for string 2, the product. The language index is ignored.
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    const uint8_t index = static_cast<uint8_t>(value & 0xFF);
    switch (type) {
      case USB_DEVICE_DESCRIPTOR_TYPE:
        if (index == 0) return CutTo(UsbDeviceDescriptor(d), length);
        break;
      case USB_CONFIGURATION_DESCRIPTOR_TYPE:
        if (index == 0) return CutTo(UsbConfigurationDescriptor(d), length);
        break;
      case USB_STRING_DESCRIPTOR_TYPE: {
        // String 0 is the language list, holding only US English.
        if (index == 0) {
          const uint16_t english = 0x0409;
          return CutTo(EncodeLanguageDescriptor(std::span<const uint16_t>(&english, 1)), length);
        }
        const std::string* text = index == kManufacturerIndex ? &d.UsbManufacturer
                                  : index == kProductIndex    ? &d.UsbProduct
                                  : index == kSerialIndex     ? &d.UsbSerial
                                                              : nullptr;
        if (text && !text->empty()) return CutTo(EncodeStringDescriptor(*text), length);
        break;
      }
      default:
        break;
    }
    // The device stalls a request for a descriptor it does not have.
    throw ESystemCallError(EPIPE);
  }

  std::vector<TMountedVolume> EnumerateMountedVolumes() override {
    std::lock_guard lock(FMutex);
    // Raises the folder's last error, or ENOENT when its path could not be resolved.
    RescanIfStale();
    if (!FFolderReadable) throw ESystemCallError(FFolderError);
    std::vector<TMountedVolume> volumes;
    for (const auto& [name, e] : FEntries) {
      if (!e.Drive) continue;
      for (const auto& v : e.Drive->Volumes) {
        volumes.push_back(
            TMountedVolume{v.MountPoint, e.Drive->DevicePath, v.FileSystem, e.DeviceNumber});
      }
    }
    return volumes;
  }

  // Matches by device number and then mount point, against the entries as last scanned; this call
  // never rescans, and a volume without a device number never matches.
  TVolumeRecord ReadVolumeInfo(const TMountedVolume& volume) override {
    std::lock_guard lock(FMutex);
    for (const auto& [name, e] : FEntries) {
      if (!e.Drive || !volume.DeviceNumber || e.DeviceNumber != *volume.DeviceNumber) continue;
      for (const auto& v : e.Drive->Volumes) {
        if (v.MountPoint == volume.RootName) return VolumeRecord(v);
      }
    }
    throw EKDError("Volume Information not loaded");
  }

  std::unique_ptr<IDeviceChangeMonitor> CreateChangeMonitor() override {
    std::lock_guard lock(FMutex);
    return std::make_unique<TSimChangeMonitor>(FFolder.empty() ? FGivenFolder : FFolder);
  }

 private:
  struct THub {
    std::shared_ptr<const TSimDrive> Drive;
    std::string DriverKey;
  };

  static std::string IdOf(const TEntry& e, TNode node) {
    return node == TNode::Disk ? e.Disk : node == TNode::Port ? e.Port : e.Controller;
  }

  // Every entry's disk is a dicDisk; a port is visible only for USB; a controller is a hub for USB
  // and a storage port otherwise.
  static bool IsInstanceOf(const TEntry& e, TNode node, uint8_t cls) {
    switch (node) {
      case TNode::Disk:
        return cls == dicDisk;
      case TNode::Port:
        return e.IsUsb() && cls == dicUSBDevice;
      case TNode::Controller:
        return e.IsUsb() ? cls == dicUSBHub : cls == dicStoragePort;
    }
    return false;
  }

  // Example: Size of 10737418240 bytes gives 2621440 clusters and 20971520 sectors.
  static TVolumeRecord VolumeRecord(const TSimVolume& v) {
    // Every simulated file system has 4 KiB clusters of 512-byte sectors.
    constexpr uint64_t kCluster = 4096;
    TVolumeRecord r;
    r.RootName = v.MountPoint;
    r.BytesPerSector = 512;
    r.SectorsPerCluster = kCluster / 512;
    r.TotalClusters = Saturate32(v.Size / kCluster);
    r.FreeClusters = Saturate32(v.Free / kCluster);
    r.TotalSectors = v.Size / 512;
    r.FreeSectors = v.Free / 512;
    r.MaxComponentLength = 255;
    r.VolumeLabel = v.Label;
    r.VolumeSerial = v.Serial;
    r.FileSystem = v.FileSystem;
    return r;
  }

  // The loaded entry one of whose nodes is `id`; looks at the folder again when the id is not
  // known or the last look is too old.
  const TEntry* FindNode(const std::string& id, TNode& node) {
    // FJustScanned keeps a miss from reading the folder twice in one call when RescanIfStale has
    // just done so.
    RescanIfStale();
    const TEntry* e = FindNodeInCache(id, node);
    if (!e && !FJustScanned) {
      Rescan();
      e = FindNodeInCache(id, node);
    }
    return e;
  }

  const TEntry* FindNodeInCache(const std::string& id, TNode& node) const {
    if (id.compare(0, kRoot.size(), kRoot) != 0) return nullptr;
    for (const auto& [name, e] : FEntries) {
      if (!e.Drive) continue;
      for (const TNode n : {TNode::Disk, TNode::Port, TNode::Controller}) {
        if (IdOf(e, n) == id) {
          node = n;
          return &e;
        }
      }
    }
    return nullptr;
  }

  // The caller must hold FMutex. There are at most two passes over the entries, the second after a
  // forced rescan unless the stale check already rescanned.
  const TEntry& EntryOfHandle(THandle handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) throw ESystemCallError(errno);
    // A removed entry is an unplugged drive.
    if (st.st_nlink == 0) throw ESystemCallError(ENODEV);
    RescanIfStale();
    for (int attempt = 0; attempt < 2; ++attempt) {
      for (const auto& [name, e] : FEntries) {
        // Matches on the device and inode stored in the entry's version, that is, those seen when
        // the entry was scanned.
        if (!e.Drive || e.Version.Dev != st.st_dev || e.Version.Ino != st.st_ino) continue;
        // The entry must still be that file: a removed entry's inode number may already belong
        // to another file.
        struct stat now {};
        if (::stat(e.Drive->DevicePath.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
          return e;
        }
      }
      if (FJustScanned) break;
      Rescan();
    }
    // A descriptor that is no drive of the folder: a block device query on an ordinary file.
    throw ESystemCallError(ENOTTY);
  }

  std::shared_ptr<const TSimDrive> DriveOfHandle(THandle handle) {
    std::lock_guard lock(FMutex);
    return EntryOfHandle(handle).Drive;
  }

  const THub& HubOf(THandle hub) const {
    const auto it = FHubs.find(hub);
    if (it == FHubs.end()) throw ESystemCallError(EBADF);
    return it->second;
  }

  // Only port 1 exists; the hub entry itself stands for the device on it.
  const THub& DeviceOnPort(THandle hub, uint32_t port) const {
    const THub& h = HubOf(hub);
    if (port != 1) throw EKDError(Format("No device is connected to port %u", port));
    return h;
  }

  // Clears FJustScanned first, so that it tells only whether this call scanned.
  void RescanIfStale() {
    FJustScanned = false;
    if (!FScanned || std::chrono::steady_clock::now() - FScanTime >= kRescanAfter) Rescan();
  }

  // Reads the folder again: keeps the entries that did not change, loads the new and changed
  // ones, forgets the vanished ones.
  void Rescan() {
    FScanned = true;
    FJustScanned = true;
    FScanTime = std::chrono::steady_clock::now();
    if (FFolder.empty()) {
      try {
        FFolder = SimCanonicalFolder(FGivenFolder);
      } catch (const EKDError&) {
        FFolderReadable = false;
        FFolderError = ENOENT;
        FEntries.clear();
        return;
      }
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FFolder.c_str()), ::closedir);
    if (!dir) {
      FFolderReadable = false;
      FFolderError = errno;
      FEntries.clear();
      return;
    }
    FFolderReadable = true;
    std::map<std::string, TEntry> next;
    while (const dirent* d = ::readdir(dir.get())) {
      const std::string name = d->d_name;
      if (name.empty() || name[0] == '.') continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) continue;  // gone already
      // The name must be longer than ".blob" itself.
      const bool blob = S_ISREG(st.st_mode) && EndsWith(name, ".blob") && name.size() > 5;
      if (!blob && !S_ISDIR(st.st_mode)) continue;
      const TEntryVersion version = VersionOf(::dirfd(dir.get()), name, st);
      // An unchanged entry is moved over with its drive, even a null one. Entries not seen in this
      // pass are dropped by the swap below.
      if (auto it = FEntries.find(name); it != FEntries.end() && it->second.Version == version) {
        next.emplace(name, std::move(it->second));
        continue;
      }
      TEntry e;
      e.FileName = name;
      e.Controller = ControllerId(name);
      e.Port = e.Controller + std::string(kPortSuffix);
      e.Disk = e.Controller + std::string(kDiskSuffix);
      e.Version = version;
      e.DeviceNumber = DeviceNumberOf(name);
      try {
        e.Drive = LoadSimDrive(FFolder, name);
      } catch (const std::exception& error) {
        // Said once per version of the entry: an unchanged entry is not loaded again.
        if (FWarn) FWarn(std::string(error.what()) + "; the drive is left out");
      }
      next.emplace(name, std::move(e));
    }
    FEntries.swap(next);
  }

  // A number per entry name for the life of this object: the name's hash, moved on past the
  // numbers other names took first.
  int32_t DeviceNumberOf(const std::string& name) {
    if (const auto it = FNumbers.find(name); it != FNumbers.end()) return it->second;
    int32_t number = SimDeviceNumberHash(name);
    while (FUsedNumbers.count(number)) number = (number + 2) & 0x7FFFFFFE;
    FUsedNumbers.insert(number);
    FNumbers.emplace(name, number);
    return number;
  }

  const std::string FGivenFolder;
  const TSimWarningSink FWarn;
  std::mutex FMutex;
  // Empty until SimCanonicalFolder succeeds; CreateChangeMonitor falls back to the given path
  // until then.
  std::string FFolder;  // canonical, once it could be resolved
  bool FScanned = false;
  bool FJustScanned = false;
  bool FFolderReadable = false;
  int FFolderError = ENOENT;
  std::chrono::steady_clock::time_point FScanTime;
  // A failed load is kept here too, with a null drive.
  std::map<std::string, TEntry> FEntries;  // by file name: name order
  std::map<std::string, int32_t> FNumbers;
  std::set<int32_t> FUsedNumbers;
  std::map<int, THub> FHubs;
};

// The default warning sink: one line per message.
void WriteWarningToStandardError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace

// Gives the same identifier that Rescan gives this entry's disk node, without scanning.
std::string SimDiskInstanceId(const std::string& entryFileName) {
  return ControllerId(entryFileName) + std::string(kDiskSuffix);
}

// Masked to an even, non-negative number, as DeviceNumberOf expects for its starting value.
int32_t SimDeviceNumberHash(const std::string& entryFileName) {
  return static_cast<int32_t>(Fnv1a64(entryFileName) & 0x7FFFFFFE);
}

// Warnings go to standard error.
std::unique_ptr<IDeviceSystem> CreateSimulatedDeviceSystem(const std::string& folder) {
  return CreateSimulatedDeviceSystem(folder, &WriteWarningToStandardError);
}

std::unique_ptr<IDeviceSystem> CreateSimulatedDeviceSystem(const std::string& folder,
                                                           TSimWarningSink warn) {
  return std::make_unique<TSimDeviceSystem>(folder, std::move(warn));
}

}  // namespace kd
