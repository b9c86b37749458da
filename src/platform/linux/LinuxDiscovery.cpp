/*
 * Answers the device-system queries from a sysfs tree below a configurable root. Instances are
 * device paths under that root, recognised by attributes such as uevent, dev and partition, and
 * classified by the names of their ancestor directories. Enumeration lists a class or bus
 * directory, resolves each link with ToDevicePath and keeps only the members that pass the class
 * predicates. Handle queries go from HandleDevice to the block node, then to its whole disk, then
 * to DescribeDisk, which walks the ancestry with Topology. Hub queries use a descriptor of the
 * hub's sysfs directory and read the port child's files relative to it.
 */
#include "platform/linux/LinuxDiscovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "channel/ProxyChannel.h"
#include "device_access/RegistryFormat.h"
#include "device_access/UsbDescriptors.h"
#include "foundation/KDError.h"
#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/Sysfs.h"
#include "platform/linux/Udev.h"
#include "platform/linux/UdevMonitor.h"

namespace kd {

using sysfs::Basename;
using sysfs::Dirname;

namespace {

// Ancestry walks stop once the directory is no longer than "/devices", so the tree's root itself
// is never examined as an ancestor.
constexpr std::string_view kDevicesRoot = "/devices";
// The USB device's raw descriptors: 18 bytes and the configurations, each at most 64 KiB.
constexpr size_t kDescriptorsLimit = 1 << 20;
// A VPD page: a 4-byte header and at most 65535 bytes.
constexpr size_t kVpdLimit = 4 + 65535;

// substr clamps to the text's size, so a prefix longer than the text simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Empty text is rejected, so bare prefixes such as "host" or "fw" fail the numbered-name checks;
// only ASCII digits count.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<prefix><digits>"
bool IsNumbered(std::string_view name, std::string_view prefix) {
  // "host10" passes with prefix "host", while "host" and "nvme0n1" (rest "0n1") fail.
  return StartsWith(name, prefix) && AllDigits(name.substr(prefix.size()));
}

// "H:C:T:L", the name of a SCSI device.
bool IsScsiAddress(std::string_view name, uint32_t* target = nullptr) {
  // Splits on colons, and every field must be digits: "2:0:1:0" gives four fields and target 1,
  // while "1::2:3" fails on its empty field.
  int parts = 0;
  while (true) {
    const auto colon = name.find(':');
    const auto part = name.substr(0, colon);
    if (!AllDigits(part)) return false;
    ++parts;
    // The third field is the SCSI target; Topology takes its low bit as the ATA device position.
    if (parts == 3 && target)
      *target = static_cast<uint32_t>(sysfs::ParseUnsigned(part).value_or(0));
    if (colon == std::string_view::npos) break;
    name.remove_prefix(colon + 1);
  }
  // Exactly four fields: "1:2:3" and "1:2:3:4:5" are rejected.
  return parts == 4;
}

// "B-P[.P...]", the kernel name of a non-root USB device.
bool IsUsbDeviceName(std::string_view name) {
  // The bus digits come before the first dash, then dot-separated port numbers: "1-2.3" passes,
  // "usb1" has no dash, and an interface such as "1-2:1.0" fails because "2:1" is not all digits.
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash))) return false;
  std::string_view ports = name.substr(dash + 1);
  while (true) {
    const auto dot = ports.find('.');
    if (!AllDigits(ports.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    ports.remove_prefix(dot + 1);
  }
}

// "fw1" (a node) or "fw1.0" (a unit) of the FireWire stack.
bool IsFireWireName(std::string_view name) {
  // "fw1" and "fw1.0" pass, while "fw" and "fw1." fail because AllDigits rejects an empty part.
  if (!StartsWith(name, "fw")) return false;
  name.remove_prefix(2);
  const auto dot = name.find('.');
  return AllDigits(name.substr(0, dot)) &&
         (dot == std::string_view::npos || AllDigits(name.substr(dot + 1)));
}

// The SAS transport's objects between a host and its targets: "port-0:1", "expander-0:0",
// "end_device-0:1:2".
bool IsSasName(std::string_view name) {
  // The first matching prefix decides. The rest must contain a colon and hold only digits and
  // colons, so "end_device-0:1:2" passes and "port-0" does not.
  for (std::string_view prefix : {"port-", "expander-", "end_device-"}) {
    if (!StartsWith(name, prefix)) continue;
    const auto rest = name.substr(prefix.size());
    return !rest.empty() && rest.find(':') != std::string_view::npos &&
           std::all_of(rest.begin(), rest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
  }
  return false;
}

// "mmc0:0001" passes, while "mmc0" (no colon) and "mmc0:" (nothing after it) fail; the part after
// the colon is not otherwise checked.
bool IsMmcCardName(std::string_view name) {
  const auto colon = name.find(':');
  return colon != std::string_view::npos && IsNumbered(name.substr(0, colon), "mmc") &&
         colon + 1 < name.size();
}

// Block devices that are not drives: they have no hardware behind them to ask.
bool IsVirtualDiskName(std::string_view name) {
  // This is a prefix match, so "loop7", "md127" and "dm-0" all count as virtual.
  for (std::string_view prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"}) {
    if (StartsWith(name, prefix)) return true;
  }
  return false;
}

// A missing or unreadable attribute becomes "", which StringValue then reports as an absent
// property.
std::string TrimmedAttribute(const std::string& path) {
  return sysfs::Trim(sysfs::ReadAttribute(path).value_or(""));
}

// REG_SZ data is the text's bytes plus a terminating zero ("abc" gives 4 bytes). Empty text yields
// nullopt rather than an empty string value.
std::optional<TRegistryValue> StringValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  TRegistryValue value{REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
  value.Data.push_back(0);
  return value;
}

// "ATA" and "Disk" give "ATA Disk"; when either part is empty the other is returned without a
// space.
std::string JoinNames(const std::string& vendor, const std::string& product) {
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  return vendor + " " + product;
}

// Marked noreturn so callers can use it as a one-line guard before code that assumes success.
[[noreturn]] void RaiseNoDevice() {
  RaiseSystemError(ENODEV);
}

// Parses the "major:minor" text of a dev attribute: "8:16" gives (8, 16). A missing colon, an
// unparsable side or a value above 32 bits gives nullopt.
std::optional<std::pair<uint32_t, uint32_t>> ParseDevNumbers(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = sysfs::ParseUnsigned(text.substr(0, colon));
  const auto minor = sysfs::ParseUnsigned(text.substr(colon + 1));
  if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) return std::nullopt;
  return std::make_pair(static_cast<uint32_t>(*major), static_cast<uint32_t>(*minor));
}

}  // namespace

// --- Pure helpers ---

std::optional<int32_t> EncodeDeviceNumber(uint32_t major, uint32_t minor, uint8_t position) {
  // Worked example: 8:16 at position 0 gives (8<<21)|(16<<1) = 16777216 + 32 = 16777248. At the
  // limits, major 1023, minor 2^20-1 and position 1 give exactly INT32_MAX, so the result is never
  // negative.
  if (major >= (1u << 10) || minor >= (1u << 20) || position > 1) return std::nullopt;
  return static_cast<int32_t>((major << 21) | (minor << 1) | position);
}

std::optional<std::string> ParseUnitSerialPage(std::string_view page) {
  // Byte 1 must be the page code 80h, and bytes 2 and 3 hold the big-endian page length. substr
  // clamps to the bytes actually present, and the serial stops at the first NUL, so a length of 8
  // with "ABC" and five NULs gives "ABC".
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return std::nullopt;
  const size_t length =
      (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
  std::string_view serial = page.substr(4, length);
  serial = serial.substr(0, serial.find('\0'));
  return std::string(serial);
}

// kLargest is 4194303 KiB. 512 gives 524288 bytes, while anything of 4194303 or more saturates to
// 4294966272, which is 1024 below 2^32.
uint32_t MaxTransferLengthFromKb(uint64_t kilobytes) {
  constexpr uint64_t kLargest = UINT32_MAX / 1024;
  return static_cast<uint32_t>(std::min(kilobytes, kLargest) * 1024);
}

// --- TLinuxDeviceSystem ---

TLinuxDeviceSystem::TLinuxDeviceSystem(TLinuxDiscoveryOptions options)
    : FOptions(std::move(options)) {
  // Resolving the root lets prefix comparisons against fully resolved paths match even when the
  // given root is itself a link; the given root is kept when it cannot be resolved.
  FCanonicalRoot = sysfs::Canonical(FOptions.SysfsRoot).value_or(FOptions.SysfsRoot);
  if (!FOptions.HandleDevice) {
    // Character devices, regular files and the like give nullopt, which BlockNodeOfHandle turns
    // into ENOTBLK.
    FOptions.HandleDevice = [](THandle handle) -> std::optional<dev_t> {
      struct stat st {};
      if (::fstat(handle, &st) != 0) return std::nullopt;
      // A proxy handle from the broker stands for the drive it was opened for.
      if (S_ISSOCK(st.st_mode)) return ProxyDevice(handle);
      if (!S_ISBLK(st.st_mode)) return std::nullopt;
      return st.st_rdev;
    };
  }
  if (!FOptions.PathDevice) {
    // stat follows symbolic links, so a link to a block node resolves to that node's device
    // number.
    FOptions.PathDevice = [](const std::string& path) -> std::optional<dev_t> {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
      return st.st_rdev;
    };
  }
  if (!FOptions.UdevProperty) {
    // Only the real /sys consults the udev database. A test tree gets a lookup that always answers
    // nullopt, so the host's database never mixes into fake trees.
    if (FCanonicalRoot == "/sys") {
      FOptions.UdevProperty = &UdevDatabaseProperty;
    } else {
      FOptions.UdevProperty = [](const std::string&, const std::string&) {
        return std::optional<std::string>();
      };
    }
  }
  if (!FOptions.FileSystemSpace) FOptions.FileSystemSpace = &StatFileSystem;
  if (!FOptions.ProbeFileSystem) {
    // The probe captures a copy of the UdevProperty chosen above, so UdevProperty must be settled
    // before this point.
    auto udev = FOptions.UdevProperty;
    FOptions.ProbeFileSystem = [udev](const std::string& node, const std::string& devicePath) {
      return ProbeFileSystemIdentity(node, devicePath, udev);
    };
  }
}

// Plain concatenation: device paths begin with "/", so "/devices/pci0000:00/..." becomes
// "<root>/devices/pci0000:00/...".
std::string TLinuxDeviceSystem::Sys(std::string_view devicePath) const {
  return FCanonicalRoot + std::string(devicePath);
}

std::optional<std::string> TLinuxDeviceSystem::ToDevicePath(const std::string& sysPath) const {
  // The links of sysfs (class/block/sda, dev/block/8:0, slaves/sda2, ...) are relative and
  // point at real directories, so one readlink and a lexical join resolve them; realpath would
  // look at every component of the long device paths. Anything else takes the long way.
  if (StartsWith(sysPath, FCanonicalRoot + "/")) {
    if (const auto target = sysfs::ReadLink(sysPath);
        target && !target->empty() && target->front() != '/') {
      const std::string joined =
          sysfs::LexicallyNormal(std::string(Dirname(sysPath)) + "/" + *target);
      // A relative link leading outside the device tree falls through to full resolution. A link
      // leading inside it is decided here, and its directory check is needed because a lexical
      // join alone does not show that the target exists.
      if (StartsWith(joined, FCanonicalRoot + "/devices/")) {
        std::string devicePath = joined.substr(FCanonicalRoot.size());
        if (sysfs::IsDevicePath(devicePath) && sysfs::IsDirectory(joined)) return devicePath;
        return std::nullopt;
      }
    }
  }
  // Full resolution is accepted only when the result stays under the root and forms a device path.
  const auto resolved = sysfs::Canonical(sysPath);
  if (!resolved || !StartsWith(*resolved, FCanonicalRoot)) return std::nullopt;
  std::string devicePath = resolved->substr(FCanonicalRoot.size());
  if (!sysfs::IsDevicePath(devicePath)) return std::nullopt;
  return devicePath;
}

std::optional<std::string> TLinuxDeviceSystem::BlockDevicePath(dev_t device) const {
  // Device 8:1 looks up "<root>/dev/block/8:1", whose link leads to the partition's device path.
  return ToDevicePath(Sys(Format("/dev/block/%u:%u", ::major(device), ::minor(device))));
}

// A whole disk needs a dev attribute. DEVTYPE from uevent decides when present ("disk" versus
// "partition"), and otherwise the parent folder name and the partition attribute decide.
bool TLinuxDeviceSystem::IsWholeDisk(const std::string& devicePath) const {
  if (!sysfs::IsDevicePath(devicePath)) return false;
  const std::string dir = Sys(devicePath);
  if (!sysfs::Exists(dir + "/dev")) return false;
  const std::string type = sysfs::UeventValue(dir, "DEVTYPE");
  if (!type.empty()) return type == "disk";
  // No uevent to say: a block device in a "block" folder that is not a partition.
  return Basename(Dirname(devicePath)) == "block" && !sysfs::Exists(dir + "/partition");
}

// A disk counts as optical when its name starts with "sr" or its SCSI peripheral type is 5.
// dicCDROM wants optical disks, dicDisk wants the rest, and any other class gets false. Disks
// whose hidden attribute is nonzero are left out.
bool TLinuxDeviceSystem::IsListedDisk(const std::string& devicePath, uint8_t cls) const {
  if (!IsWholeDisk(devicePath)) return false;
  const std::string_view name = Basename(devicePath);
  if (IsVirtualDiskName(name) || StartsWith(devicePath, "/devices/virtual/block/")) return false;
  const std::string dir = Sys(devicePath);
  if (sysfs::ReadNumber(dir + "/hidden").value_or(0) != 0) return false;
  const bool optical =
      StartsWith(name, "sr") || sysfs::ReadNumber(dir + "/device/type").value_or(0) == 5;
  return cls == dicCDROM ? optical : (cls == dicDisk && !optical);
}

bool TLinuxDeviceSystem::IsUsbDevice(const std::string& devicePath) const {
  return sysfs::IsDevicePath(devicePath) &&
         sysfs::UeventValue(Sys(devicePath), "DEVTYPE") == "usb_device";
}

bool TLinuxDeviceSystem::IsUsbHub(const std::string& devicePath) const {
  // 09h is the USB hub device class; an unreadable class counts as 0, so that device is not a hub.
  return IsUsbDevice(devicePath) &&
         sysfs::ReadNumber(Sys(devicePath) + "/bDeviceClass", 16).value_or(0) == 0x09;
}

bool TLinuxDeviceSystem::IsStoragePort(const std::string& devicePath) const {
  return sysfs::IsDevicePath(devicePath) && IsNumbered(Basename(devicePath), "host") &&
         sysfs::IsDirectory(Sys(devicePath));
}

// Unknown classes give false, so OpenDeviceInfo reports them as absent and GetInterfacePath raises
// ENODEV.
bool TLinuxDeviceSystem::IsInstanceOf(const std::string& devicePath, uint8_t cls) const {
  switch (cls) {
    case dicDisk:
    case dicCDROM:
      return IsListedDisk(devicePath, cls);
    case dicStoragePort:
      return IsStoragePort(devicePath);
    case dicUSBDevice:
      return IsUsbDevice(devicePath);
    case dicUSBHub:
      return IsUsbHub(devicePath);
    default:
      return false;
  }
}

// Entries that do not resolve into the device tree are dropped silently. The listing is unordered,
// and EnumerateInterfaces sorts it afterwards.
std::vector<std::string> TLinuxDeviceSystem::ClassMembers(const std::string& classDir) const {
  std::vector<std::string> members;
  for (const auto& entry : sysfs::ListDirectory(Sys(classDir))) {
    if (auto path = ToDevicePath(Sys(classDir + "/" + entry))) members.push_back(std::move(*path));
  }
  return members;
}

std::optional<std::vector<std::string>> TLinuxDeviceSystem::EnumerateInterfaces(uint8_t cls,
                                                                                uint8_t mode) {
  // Linux keeps no nodes of absent devices, so both modes list the present ones.
  (void)mode;
  std::vector<std::string> ids;
  switch (cls) {
    case dicDisk:
    case dicCDROM: {
      std::string classDir = "/class/block";
      // When neither /class/block nor /block exists, nullopt tells the caller the class cannot be
      // listed at all, as opposed to an empty list.
      if (!sysfs::IsDirectory(Sys(classDir))) classDir = "/block";
      if (!sysfs::IsDirectory(Sys(classDir))) return std::nullopt;
      for (auto& path : ClassMembers(classDir)) {
        if (IsListedDisk(path, cls)) ids.push_back(std::move(path));
      }
      break;
    }
    case dicStoragePort: {
      if (!sysfs::IsDirectory(Sys("/class/scsi_host"))) return std::nullopt;
      // The class entries are ".../hostN/scsi_host/hostN"; the instance is the host device.
      for (const auto& path : ClassMembers("/class/scsi_host")) {
        // ".../host0/scsi_host/host0" gives ".../host0" after two Dirname steps.
        std::string host(Dirname(Dirname(path)));
        if (IsStoragePort(host)) ids.push_back(std::move(host));
      }
      break;
    }
    case dicUSBDevice:
    case dicUSBHub: {
      if (!sysfs::IsDirectory(Sys("/bus/usb/devices"))) return std::nullopt;
      for (auto& path : ClassMembers("/bus/usb/devices")) {
        if (IsInstanceOf(path, cls)) ids.push_back(std::move(path));
      }
      break;
    }
    default:
      return std::nullopt;
  }
  if (cls == dicDisk || cls == dicCDROM || cls == dicStoragePort) {
    // Disks and hosts in the order of their kernel names, as the kernel hands them out:
    // sda .. sdz, sdaa; host2, host10.
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
      const auto na = Basename(a), nb = Basename(b);
      // Names sort by length first, so "sdz" comes before "sdaa" and "host2" before "host10".
      // Equal kernel names in different trees fall back to the full path, which keeps the order
      // total.
      return na.size() != nb.size() ? na.size() < nb.size() : (na != nb ? na < nb : a < b);
    });
  } else {
    // Everything else in the order of the device tree.
    std::sort(ids.begin(), ids.end(),
              [](const std::string& a, const std::string& b) { return sysfs::NaturalLess(a, b); });
  }
  // Repeated paths, such as two links resolving to one device, sit next to each other after
  // sorting, and unique drops them.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Only a membership check: nothing is opened or kept, and later calls recheck the instance
// themselves.
bool TLinuxDeviceSystem::OpenDeviceInfo(const std::string& instanceId, uint8_t cls) {
  return IsInstanceOf(instanceId, cls);
}

std::string TLinuxDeviceSystem::GetInterfacePath(const std::string& instanceId, uint8_t cls) {
  // Disks map to their node: DEVNAME "sr0" gives DevRoot + "/sr0". A DEVNAME is used only if
  // "/devices/" plus it passes IsDevicePath; otherwise the directory's kernel name is used. Ports
  // and USB devices answer with their sysfs directory.
  if (!IsInstanceOf(instanceId, cls)) RaiseNoDevice();
  if (cls == dicDisk || cls == dicCDROM) {
    std::string name = sysfs::UeventValue(Sys(instanceId), "DEVNAME");
    if (name.empty() || !sysfs::IsDevicePath("/devices/" + name)) {
      name = std::string(Basename(instanceId));
    }
    return FOptions.DevRoot + "/" + name;
  }
  return Sys(instanceId);
}

std::optional<TRegistryValue> TLinuxDeviceSystem::GetRegistryProperty(const std::string& instanceId,
                                                                      uint32_t property) {
  if (!sysfs::IsDevicePath(instanceId) || !sysfs::IsDirectory(Sys(instanceId))) {
    return std::nullopt;
  }
  // The kernel name, such as "1-2.3" for a USB device, is the same string PortChildName returns as
  // the port's driver key name.
  if (property == SPDRP_DRIVER) return StringValue(std::string(Basename(instanceId)));
  if (property == SPDRP_ADDRESS) {
    // An NVMe namespace's address is its namespace ID.
    const auto nsid = sysfs::ReadNumber(Sys(instanceId) + "/nsid");
    if (!nsid || *nsid > UINT32_MAX || !IsWholeDisk(instanceId)) return std::nullopt;
    const auto n = static_cast<uint32_t>(*nsid);
    // Little-endian DWORD: nsid 1 gives 01 00 00 00. Only whole disks with an nsid attribute get
    // an address.
    return TRegistryValue{REG_DWORD, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                      static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)}};
  }

  // Names come from the disk description or from the USB device's attributes. Any other device
  // gets only a bus, taken from the last component of its resolved subsystem link (for example
  // "scsi"), and no names.
  std::string vendor, product, bus;
  if (IsWholeDisk(instanceId)) {
    const TSysfsDisk disk = DescribeDisk(instanceId);
    vendor = sysfs::Trim(disk.Fields.Vendor);
    product = sysfs::Trim(disk.Fields.Product);
    bus = disk.Topology.BusName;
  } else if (IsUsbDevice(instanceId)) {
    vendor = TrimmedAttribute(Sys(instanceId) + "/manufacturer");
    product = TrimmedAttribute(Sys(instanceId) + "/product");
    bus = "usb";
  } else {
    const auto subsystem = sysfs::Canonical(Sys(instanceId) + "/subsystem");
    if (subsystem) bus = std::string(Basename(*subsystem));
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

// Skips directories without a uevent file, such as grouping folders, and stops before "/devices";
// nullopt when no ancestor qualifies.
std::optional<std::string> TLinuxDeviceSystem::ParentDevice(const std::string& devicePath) const {
  for (std::string_view dir = Dirname(devicePath); dir.size() > kDevicesRoot.size();
       dir = Dirname(dir)) {
    if (sysfs::Exists(Sys(dir) + "/uevent")) return std::string(dir);
  }
  return std::nullopt;
}

TParentInstanceIds TLinuxDeviceSystem::GetParentInstanceIds(const std::string& instanceId) {
  if (!sysfs::IsDevicePath(instanceId) || !sysfs::IsDirectory(Sys(instanceId))) {
    RaiseSystemError(ENOENT);
  }
  std::optional<std::string> parent;
  // A disk's parent is the USB device it lives on, when there is one: the SCSI device, target,
  // host and interface between them are the USB device's own business.
  if (IsWholeDisk(instanceId)) {
    std::string usb = Topology(instanceId).UsbDevice;
    if (!usb.empty()) parent = std::move(usb);
  }
  // Devices that are not disks behind USB take their nearest ancestor that has a uevent file.
  if (!parent) parent = ParentDevice(instanceId);
  if (!parent) throw EKDError("The device has no parent");
  // Both levels are required. For a USB disk the grandparent is the hub its USB device hangs on,
  // and a missing level throws rather than returning a partial answer.
  auto grandparent = ParentDevice(*parent);
  if (!grandparent) throw EKDError("The device's parent has no parent");
  return {*parent, *grandparent};
}

// Walks from the disk's parent upward. The nearest SCSI address, NVMe or MMC source and USB device
// win, while ataPort keeps the last, highest "ataN" seen. For
// ".../usb1/1-2/1-2:1.0/host3/target3:0:0/3:0:0:0/block/sdb" this gives ScsiDevice "3:0:0:0", a
// host and USB device "1-2", and USB then outranks SCSI.
TDiskTopology TLinuxDeviceSystem::Topology(const std::string& diskPath) const {
  TDiskTopology t;
  bool usb = false, firewire = false, sas = false, iscsi = false, scsiHost = false;
  std::string ataPort;
  for (std::string_view dir = Dirname(diskPath); dir.size() > kDevicesRoot.size();
       dir = Dirname(dir)) {
    const std::string_view name = Basename(dir);
    uint32_t target = 0;
    if (IsScsiAddress(name, &target)) {
      if (t.ScsiDevice.empty()) {
        t.ScsiDevice = dir;
        t.AtaPosition = static_cast<uint8_t>(target & 1);
      }
    } else if (IsNumbered(name, "nvme") || IsNumbered(name, "nvme-subsys")) {
      if (t.NameSource.empty()) t.NameSource = dir, t.BusName = "nvme";
    } else if (IsMmcCardName(name)) {
      if (t.NameSource.empty()) t.NameSource = dir, t.BusName = "mmc";
    } else if (IsNumbered(name, "virtio")) {
      if (t.BusName.empty()) t.BusName = "virtio";
    } else if (IsNumbered(name, "ata")) {
      ataPort = dir;
    } else if (IsSasName(name)) {
      sas = true;
    } else if (IsNumbered(name, "session")) {
      iscsi = true;
    } else if (IsNumbered(name, "host")) {
      scsiHost = true;
    } else if (IsFireWireName(name)) {
      firewire = true;
    } else if (!usb && IsUsbDeviceName(name) &&
               sysfs::UeventValue(Sys(dir), "DEVTYPE") == "usb_device") {
      usb = true;
      t.UsbDevice = dir;
    }
  }

  bool sata = false;
  if (!ataPort.empty()) {
    const std::string portDir = Sys(ataPort);
    for (const auto& link : sysfs::ListDirectory(portDir)) {
      if (!StartsWith(link, "link")) continue;
      // Any link of the port whose sata_spd text mentions "Gbps" marks it as SATA; otherwise the
      // port is reported as parallel ATA.
      const auto speed =
          sysfs::ReadAttribute(portDir + "/" + link + "/ata_link/" + link + "/sata_spd");
      if (speed && speed->find("Gbps") != std::string::npos) sata = true;
    }
  }

  // The order of this chain is the precedence: USB, FireWire, ATA, SAS, iSCSI, SCSI, NVMe. virtio
  // and MMC disks keep their BusName but get btUnknown.
  if (usb) {
    t.BusType = btUSB, t.BusName = "usb";
  } else if (firewire) {
    t.BusType = bt1394, t.BusName = "ieee1394";
  } else if (!ataPort.empty()) {
    t.BusType = sata ? btSATA : btATA, t.BusName = "ata";
  } else if (sas) {
    t.BusType = btSAS, t.BusName = "scsi";
  } else if (iscsi) {
    t.BusType = btISCSI, t.BusName = "scsi";
  } else if (scsiHost || !t.ScsiDevice.empty()) {
    t.BusType = btSCSI, t.BusName = "scsi";
  } else if (t.BusName == "nvme") {
    t.BusType = btNVMe;
  } else {
    t.BusType = btUnknown;
  }
  // Only the two devices of a parallel ATA channel share a link.
  if (t.BusType != btATA) t.AtaPosition = 0;
  return t;
}

// nullopt when the dev attribute is missing or unparsable or the numbers do not fit;
// QueryDeviceNumber turns that into ERANGE.
std::optional<int32_t> TLinuxDeviceSystem::DiskNumber(const std::string& diskPath) const {
  const auto dev = sysfs::ReadAttribute(Sys(diskPath) + "/dev");
  const auto numbers = dev ? ParseDevNumbers(*dev) : std::nullopt;
  if (!numbers) return std::nullopt;
  return EncodeDeviceNumber(numbers->first, numbers->second, Topology(diskPath).AtaPosition);
}

// Major and Minor stay 0 when dev cannot be read, and DeviceNumber is then -1 if the encoding
// fails. Vendor is filled only for SCSI disks.
TSysfsDisk TLinuxDeviceSystem::DescribeDisk(const std::string& devicePath) const {
  if (!IsWholeDisk(devicePath)) RaiseNoDevice();
  TSysfsDisk disk;
  disk.DevicePath = devicePath;
  disk.Name = std::string(Basename(devicePath));
  const std::string dir = Sys(devicePath);
  if (const auto dev = sysfs::ReadAttribute(dir + "/dev")) {
    if (const auto numbers = ParseDevNumbers(*dev)) {
      disk.Major = numbers->first;
      disk.Minor = numbers->second;
    }
  }
  disk.Topology = Topology(devicePath);
  disk.DeviceNumber =
      EncodeDeviceNumber(disk.Major, disk.Minor, disk.Topology.AtaPosition).value_or(-1);

  TStorageDeviceFields& f = disk.Fields;
  f.BusType = disk.Topology.BusType;
  f.RemovableMedia = sysfs::ReadNumber(dir + "/removable").value_or(0) != 0;
  if (!disk.Topology.ScsiDevice.empty()) {
    const std::string scsi = Sys(disk.Topology.ScsiDevice);
    // The low five bits are the SCSI peripheral device type; 5 is the optical type IsListedDisk
    // checks.
    f.DeviceType = static_cast<uint8_t>(sysfs::ReadNumber(scsi + "/type").value_or(0) & 0x1F);
    f.Vendor = sysfs::ReadAttribute(scsi + "/vendor").value_or("");
    f.Product = sysfs::ReadAttribute(scsi + "/model").value_or("");
    f.Revision = sysfs::ReadAttribute(scsi + "/rev").value_or("");
    if (const auto page = sysfs::ReadFile(scsi + "/vpd_pg80", kVpdLimit)) {
      f.SerialNumber = ParseUnitSerialPage(*page).value_or("");
    }
  } else if (!disk.Topology.NameSource.empty()) {
    const std::string source = Sys(disk.Topology.NameSource);
    const bool mmc = disk.Topology.BusName == "mmc";
    // MMC cards name these attributes name and fwrev, NVMe devices model and firmware_rev.
    f.Product = sysfs::ReadAttribute(source + (mmc ? "/name" : "/model")).value_or("");
    f.Revision = sysfs::ReadAttribute(source + (mmc ? "/fwrev" : "/firmware_rev")).value_or("");
    f.SerialNumber = sysfs::ReadAttribute(source + "/serial").value_or("");
  }
  // The serial falls back in order to the disk directory's serial attribute and then the udev
  // ID_SERIAL_SHORT, each tried only when the previous one trims to empty.
  if (sysfs::Trim(f.SerialNumber).empty()) {
    f.SerialNumber = sysfs::ReadAttribute(dir + "/serial").value_or("");
  }
  if (sysfs::Trim(f.SerialNumber).empty()) {
    f.SerialNumber = FOptions.UdevProperty(devicePath, "ID_SERIAL_SHORT").value_or("");
  }
  return disk;
}

// For a partition, the disk is the parent directory: sda2 with partition 2 gives DiskPath
// ".../block/sda" and Partition 2. A whole-disk handle keeps Partition 0. The final check rejects
// anything whose disk is not a whole disk.
TLinuxDeviceSystem::TBlockNode TLinuxDeviceSystem::BlockNodeOfHandle(THandle handle) const {
  const auto device = FOptions.HandleDevice(handle);
  if (!device) RaiseSystemError(ENOTBLK);
  const auto path = BlockDevicePath(*device);
  if (!path) RaiseNoDevice();
  TBlockNode node;
  if (const auto partition = sysfs::ReadNumber(Sys(*path) + "/partition")) {
    node.DiskPath = std::string(Dirname(*path));
    node.Partition = static_cast<uint32_t>(std::min<uint64_t>(*partition, UINT32_MAX));
  } else {
    node.DiskPath = *path;
  }
  if (!IsWholeDisk(node.DiskPath)) RaiseNoDevice();
  return node;
}

TDeviceDescriptor TLinuxDeviceSystem::QueryDeviceDescriptor(THandle handle) {
  return BuildDeviceDescriptor(DescribeDisk(BlockNodeOfHandle(handle).DiskPath).Fields);
}

TAdapterDescriptor TLinuxDeviceSystem::QueryAdapterDescriptor(THandle handle) {
  const std::string diskPath = BlockNodeOfHandle(handle).DiskPath;
  const std::string queue = Sys(diskPath) + "/queue";
  // The hardware transfer limit is required and missing means ENOENT, while segments and alignment
  // default to 0 and are clamped to 32 bits.
  const auto kilobytes = sysfs::ReadNumber(queue + "/max_hw_sectors_kb");
  if (!kilobytes) RaiseSystemError(ENOENT);
  TStorageAdapterFields fields;
  fields.MaximumTransferLength = MaxTransferLengthFromKb(*kilobytes);
  fields.MaximumPhysicalPages = static_cast<uint32_t>(
      std::min<uint64_t>(sysfs::ReadNumber(queue + "/max_segments").value_or(0), UINT32_MAX));
  fields.AlignmentMask = static_cast<uint32_t>(
      std::min<uint64_t>(sysfs::ReadNumber(queue + "/dma_alignment").value_or(0), UINT32_MAX));
  fields.BusType = Topology(diskPath).BusType;
  return BuildAdapterDescriptor(fields);
}

TStorageDeviceNumber TLinuxDeviceSystem::QueryDeviceNumber(THandle handle) {
  const TBlockNode node = BlockNodeOfHandle(handle);
  const auto number = DiskNumber(node.DiskPath);
  if (!number) RaiseSystemError(ERANGE);
  return {kFileDeviceDisk, *number, node.Partition};
}

// --- USB hubs ---

THandle TLinuxDeviceSystem::OpenHub(const std::string& hubPath) {
  // Accepts any sysfs path that resolves to a hub device path. The returned descriptor is the hub
  // handle, which the caller releases with CloseHub; O_CLOEXEC keeps it out of executed children.
  const auto devicePath = ToDevicePath(hubPath);
  if (!devicePath) RaiseSystemError(ENOENT);
  if (!IsUsbHub(*devicePath)) throw EKDError("The device is not a USB hub");
  const int fd = ::open(Sys(*devicePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseSystemError(errno);
  return fd;
}

void TLinuxDeviceSystem::CloseHub(THandle hub) noexcept {
  // Negative handles are ignored, so closing a failed open is harmless.
  if (hub >= 0) ::close(hub);
}

uint8_t TLinuxDeviceSystem::GetHubPortCount(THandle hub) {
  // errno may be 0 when the read failed without a system error, so ENOENT stands in for it. Counts
  // above 255 are rejected because the result is one byte.
  const auto text = sysfs::ReadAttributeAt(hub, "maxchild");
  if (!text) RaiseSystemError(errno ? errno : ENOENT);
  const auto count = sysfs::ParseUnsigned(*text);
  if (!count || *count > 255) throw EKDError("The hub's port count is not valid");
  return static_cast<uint8_t>(*count);
}

std::string TLinuxDeviceSystem::PortChildName(THandle hub, uint32_t port) const {
  // Root hubs have devpath "0": bus 2, port 3 gives "2-3". A hub with devpath "1.4" on bus 2 gives
  // "2-1.4.3". Prefixing "1-" reuses IsUsbDeviceName to check that devpath is dot-separated
  // digits.
  if (port < 1 || port > 255) RaiseSystemError(EINVAL);
  const auto bus = sysfs::ReadAttributeAt(hub, "busnum");
  const auto path = sysfs::ReadAttributeAt(hub, "devpath");
  if (!bus || !path) RaiseSystemError(ENOENT);
  // Both go into a file name: only digits (and dots between port numbers) are accepted.
  if (!AllDigits(*bus) || !(*path == "0" || IsUsbDeviceName("1-" + *path))) {
    throw EKDError("The hub's bus address is not valid");
  }
  const std::string child = *path == "0" ? Format("%s-%u", bus->c_str(), port)
                                         : Format("%s-%s.%u", bus->c_str(), path->c_str(), port);
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link named like the child fail the directory check. The child must
  // also describe itself as a usb_device, or the port counts as empty.
  if (::fstatat(hub, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      sysfs::ParseUevent(sysfs::ReadFileAt(hub, child + "/uevent").value_or(""))["DEVTYPE"] !=
          "usb_device") {
    throw EKDError(Format("No device is connected to port %u", port));
  }
  return child;
}

std::string TLinuxDeviceSystem::GetPortDriverKeyName(THandle hub, uint32_t port) {
  return PortChildName(hub, port);
}

std::vector<uint8_t> TLinuxDeviceSystem::GetUSBDescriptor(THandle hub, uint32_t port,
                                                          uint16_t value, uint16_t /*index*/,
                                                          uint16_t length) {
  const std::string child = PortChildName(hub, port);
  // The read is relative to the hub descriptor and capped at kDescriptorsLimit. value carries the
  // descriptor type in its high byte and the index in its low byte, as in a USB GET_DESCRIPTOR
  // request.
  const auto raw = sysfs::ReadFileAt(hub, child + "/descriptors", kDescriptorsLimit);
  if (!raw) RaiseSystemError(errno ? errno : ENOENT);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(raw->data()), raw->size());
  const uint8_t type = static_cast<uint8_t>(value >> 8);
  const uint8_t descriptorIndex = static_cast<uint8_t>(value & 0xFF);

  auto answer = [length](std::span<const uint8_t> data) {
    // Every answer is cut to the requested length: asking 9 bytes of a configuration returns only
    // its first 9.
    data = data.first(std::min<size_t>(data.size(), length));
    return std::vector<uint8_t>(data.begin(), data.end());
  };

  switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE:
      return answer(bytes.first(std::min(bytes.size(), kUSBDeviceDescriptorSize)));
    case USB_CONFIGURATION_DESCRIPTOR_TYPE: {
      const auto configuration = FindRawConfiguration(bytes, descriptorIndex);
      if (!configuration) RaiseSystemError(EPIPE);
      return answer(*configuration);
    }
    case USB_STRING_DESCRIPTOR_TYPE: {
      if (descriptorIndex == 0) {
        const uint16_t english = 0x0409;
        return answer(EncodeLanguageDescriptor(std::span<const uint16_t>(&english, 1)));
      }
      // Index 0 is answered above, so a zero iManufacturer, iProduct or iSerialNumber never
      // matches here. An index matching none of them raises EPIPE, as does every other request
      // that cannot be answered.
      const auto device = ParseUSBDeviceDescriptor(bytes);
      const char* attribute = nullptr;
      if (device) {
        if (descriptorIndex == device->iManufacturer)
          attribute = "manufacturer";
        else if (descriptorIndex == device->iProduct)
          attribute = "product";
        else if (descriptorIndex == device->iSerialNumber)
          attribute = "serial";
      }
      if (!attribute) RaiseSystemError(EPIPE);
      const auto text = sysfs::ReadAttributeAt(hub, child + "/" + attribute);
      if (!text) RaiseSystemError(EPIPE);
      return answer(EncodeStringDescriptor(*text));
    }
    default:
      RaiseSystemError(EPIPE);
  }
}

// Each call creates a separate monitor, owned by the caller.
std::unique_ptr<IDeviceChangeMonitor> TLinuxDeviceSystem::CreateChangeMonitor() {
  return std::make_unique<TUdevMonitor>();
}

}  // namespace kd
