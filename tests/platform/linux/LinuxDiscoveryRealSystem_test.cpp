// Runs discovery against this machine's own /sys and prints what it finds. It checks nothing
// about the machine (any machine may have any disks); it shows that the real tree reads, and
// lets a person compare the output with lsblk and /proc/self/mountinfo.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "device_access/Discovery.h"
#include "device_access/RegistryFormat.h"
#include "device_model/VolumesInformation.h"
#include "foundation/KDError.h"
#include "platform/linux/LinuxDiscovery.h"
#include "platform/linux/LinuxDiscoveryFixture.h"

namespace kd {
namespace {

// Answers only its device number, so TVolumesInformation can be pointed at the disk that
// DescribeDisk numbered; the number stays -1 until the test sets it.
struct TNumberedDrive : IVolumeDevice {
  int32_t Number = -1;
  int32_t GetDeviceNumber() const override { return Number; }
};

// Walks the same road as the USB test on the fake tree. It takes the disk's parent and grandparent
// ids, the grandparent's hub path and the parent's driver key. It then tries hub ports from 1 to
// the port count and prints the descriptors of each port whose driver key matches.
void PrintUsb(const std::string& disk) {
  try {
    const auto ids = GetParentInstanceIds(disk);
    const std::string hubPath = ReadDevicePath(ids.Grandparent, InterfaceClassGuid(dicUSBHub));
    const std::string key = ReadRegistryProperty(ids.Parent, SPDRP_DRIVER);
    TScopedHub hub(hubPath);
    const uint8_t ports = GetHubPortCount(hub.Handle());
    for (uint32_t port = 1; port <= ports; ++port) {
      try {
        // A port whose driver key cannot be read is skipped silently; a port with nothing attached
        // is one such case.
        if (GetPortDriverKeyName(hub.Handle(), port) != key) continue;
      } catch (const std::exception&) {
        continue;
      }
      const auto device = ParseUSBDeviceDescriptor(GetUSBDeviceDescriptor(hub.Handle(), port));
      const uint16_t language = GetUSBLanguageId(hub.Handle(), port);
      // Vendor and product print as 0000 when the device descriptor did not parse, and the string
      // line below is then skipped.
      std::printf("    usb       %04X:%04X on port %u of %s, max packet %u\n",
                  device ? device->idVendor : 0, device ? device->idProduct : 0, port,
                  ids.Grandparent.c_str(), GetUSBMaxPacketSize(hub.Handle(), port));
      if (device) {
        std::printf(
            "    strings   \"%s\" \"%s\" \"%s\"\n",
            GetUSBStringDescriptor(hub.Handle(), port, device->iManufacturer, language).c_str(),
            GetUSBStringDescriptor(hub.Handle(), port, device->iProduct, language).c_str(),
            GetUSBStringDescriptor(hub.Handle(), port, device->iSerialNumber, language).c_str());
      }
    }
  } catch (const std::exception& e) {
    // Any failure outside the per-port check ends the walk for this disk: its message is printed
    // and the test does not fail.
    std::printf("    usb       %s\n", e.what());
  }
}

// Nothing is asserted. The installed system with default-constructed options serves the free
// functions, and the separate local system is used only for DescribeDisk.
TEST(RealSystemTest, PrintsWhatThisMachineHas) {
  testing_support::TInstalledLinuxSystem installed({});
  TLinuxDeviceSystem system;
  TDeviceInfoList list;
  // Disks and optical drives come in one list because their class bits are ORed; mode 0 is used.
  EnumerateDevices(list, 0, ClassBit(dicDisk) | ClassBit(dicCDROM));
  std::printf("%d disk interface(s) in /sys\n", list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    const std::string id = list.Items(i).InstanceId();
    const TGUID guid = InterfaceClassGuid(list.Items(i).InterfaceClass);
    std::printf("%s (class %u)\n", id.c_str(), list.Items(i).InterfaceClass);
    std::printf("    path      %s\n", ReadDevicePath(id, guid).c_str());
    std::printf("    names     \"%s\" / \"%s\" / \"%s\" / bus \"%s\"\n",
                ReadRegistryProperty(id, SPDRP_DEVICEDESC).c_str(),
                ReadRegistryProperty(id, SPDRP_MFG).c_str(),
                ReadRegistryProperty(id, SPDRP_FRIENDLYNAME).c_str(),
                ReadRegistryProperty(id, SPDRP_ENUMERATOR_NAME).c_str());
    const TSysfsDisk disk = system.DescribeDisk(id);
    std::printf("    disk      %u:%u bus type %u, device number %d, serial \"%s\", rev \"%s\"\n",
                disk.Major, disk.Minor, disk.Topology.BusType, disk.DeviceNumber,
                disk.Fields.SerialNumber.c_str(), disk.Fields.Revision.c_str());

    // The handle queries, when this user may open the disk.
    const int fd = ::open(ReadDevicePath(id, guid).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening may fail for a user without access. The errno text is then printed and the handle
    // queries are skipped rather than failing the test.
    if (fd >= 0) {
      const auto number = QueryDeviceNumber(fd);
      const auto adapter = QueryAdapterDescriptor(fd);
      std::printf("    handle    device number %d, partition %u, max transfer %u bytes\n",
                  number.DeviceNumber, number.PartitionNumber,
                  GetLE32(adapter, adapter_descriptor::kMaximumTransferLength));
      ::close(fd);
    } else {
      std::printf("    handle    cannot open: %s\n", SystemErrorText(errno).c_str());
    }
    // Only disks whose topology says USB get the hub walk.
    if (disk.Topology.BusType == btUSB) PrintUsb(id);

    // Volumes are looked up by the sysfs-derived device number. A mismatch with the handle's
    // number printed above would show here as missing volumes.
    TNumberedDrive drive;
    drive.Number = disk.DeviceNumber;
    TVolumesInformation volumes(drive);
    volumes.Update();
    std::printf("    volumes   %s\n", volumes.Valid() ? "valid" : "none or invalid");
    for (int v = 0; v < volumes.Count(); ++v) {
      const auto& r = volumes.Items(v);
      std::printf("      %s  %s  label \"%s\"  serial \"%s\"  %llu of %llu sectors free\n",
                  r.RootName.c_str(), r.FileSystem.c_str(), r.VolumeLabel.c_str(),
                  r.VolumeSerial.c_str(), static_cast<unsigned long long>(r.FreeSectors),
                  static_cast<unsigned long long>(r.TotalSectors));
    }
  }
  // This enumeration is only counted, not printed item by item.
  TDeviceInfoList usb;
  EnumerateDevices(usb, 0, ClassBit(dicUSBHub) | ClassBit(dicUSBDevice) | ClassBit(dicStoragePort));
  std::printf("%d USB hub, USB device and storage port interface(s)\n", usb.Count());
}

}  // namespace
}  // namespace kd
