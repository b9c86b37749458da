// The fake sysfs trees of the Linux discovery tests: the committed tree under
// tests/data/sysfs/basic (see make_basic.py there), copies of it that a test may break, and the
// options that point the Linux device system at a tree with fake handles.
#pragma once

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "device_access/DeviceSystem.h"
#include "platform/linux/LinuxDiscovery.h"

namespace kd::testing_support {

inline const std::string kBasicSysfs = std::string(RODAR_TEST_DATA_DIR) + "/sysfs/basic";

// Device paths in the basic tree.
inline const std::string kSda =
    "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda";
inline const std::string kSdb =
    "/devices/pci0000:00/0000:00:01.1/ata3/host2/target2:0:1/2:0:1:0/block/sdb";
inline const std::string kUsbBridge = "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3";
inline const std::string kUsbHub = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
inline const std::string kRootHub = "/devices/pci0000:00/0000:00:14.0/usb2";
inline const std::string kSdc = kUsbBridge + "/2-1.3:1.0/host6/target6:0:0/6:0:0:0/block/sdc";
inline const std::string kNvme = "/devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1";
inline const std::string kSr0 =
    "/devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sr0";

// Handles the fake HandleDevice knows: each stands for an open block device.
enum : THandle { hSda = 10, hSda2, hSdb, hSdc, hNvme, hNvmePart, hLoop, hUnknownDevice, hNotBlock };

inline TLinuxDiscoveryOptions FixtureOptions(const std::string& root,
                                             std::map<std::string, std::string> udev = {}) {
  TLinuxDiscoveryOptions options;
  options.SysfsRoot = root;
  options.HandleDevice = [](THandle handle) -> std::optional<dev_t> {
    static const std::map<THandle, dev_t> devices = {
        {hSda, makedev(8, 0)},  {hSda2, makedev(8, 2)},         {hSdb, makedev(8, 16)},
        {hSdc, makedev(8, 32)}, {hNvme, makedev(259, 0)},       {hNvmePart, makedev(259, 1)},
        {hLoop, makedev(7, 0)}, {hUnknownDevice, makedev(9, 9)}};
    const auto it = devices.find(handle);
    if (it == devices.end()) return std::nullopt;
    return it->second;
  };
  options.PathDevice = [](const std::string& path) -> std::optional<dev_t> {
    if (path == "/dev/sdb") return makedev(8, 16);
    return std::nullopt;
  };
  options.UdevProperty = [udev = std::move(udev)](
                             const std::string& devicePath,
                             const std::string& key) -> std::optional<std::string> {
    const auto it = udev.find(devicePath + "|" + key);
    if (it == udev.end()) return std::nullopt;
    return it->second;
  };
  return options;
}

// A private copy of a tree (links kept as links) in a temporary folder, removed at the end; an
// empty `from` gives an empty tree.
class TSysfsCopy {
 public:
  explicit TSysfsCopy(const std::string& from = kBasicSysfs) {
    std::string pattern = (std::filesystem::temp_directory_path() / "rodar-sysfs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FRoot = pattern;
    if (!from.empty()) {
      std::filesystem::copy(
          from, FRoot,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
  }
  ~TSysfsCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
  TSysfsCopy(const TSysfsCopy&) = delete;
  TSysfsCopy& operator=(const TSysfsCopy&) = delete;

  const std::string& Root() const { return FRoot; }
  std::string Path(const std::string& devicePath) const { return FRoot + devicePath; }

  void Write(const std::string& devicePath, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(devicePath)).parent_path());
    std::ofstream(Path(devicePath), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& devicePath) const {
    std::ifstream in(Path(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Remove(const std::string& devicePath) const {
    std::filesystem::remove_all(Path(devicePath));
  }

 private:
  std::string FRoot;
};

// Installs a Linux device system as the process-wide one for the life of the object.
class TInstalledLinuxSystem {
 public:
  explicit TInstalledLinuxSystem(TLinuxDiscoveryOptions options)
      : FInstalled(std::make_unique<TLinuxDeviceSystem>(std::move(options))) {}

 private:
  TScopedDeviceSystem FInstalled;
};

}  // namespace kd::testing_support
