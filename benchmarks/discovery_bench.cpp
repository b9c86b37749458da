// Costs of discovery: what one update of the device list pays to enumerate the disks, what a
// new drive pays to be described, and the pure walks over descriptor and mount-table bytes.
#include <benchmark/benchmark.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_access/Discovery.h"
#include "device_access/UsbDescriptors.h"
#include "platform/linux/LinuxDiscovery.h"
#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/Sysfs.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

const std::string kBasic = std::string(RODAR_TEST_DATA_DIR) + "/sysfs/basic";

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A sysfs tree with `count` SATA disks, one per AHCI port, each with two partitions.
class TManyDisksTree {
 public:
  explicit TManyDisksTree(int count) {
    FRoot = fs::temp_directory_path() / ("rodar-bench-sysfs-" + std::to_string(::getpid()));
    fs::remove_all(FRoot);
    for (int i = 0; i < count; ++i) {
      const std::string port = "ata" + std::to_string(i + 1);
      const fs::path ata = FRoot / "devices/pci0000:00/0000:00:1f.2" / port;
      WriteFile(ata / ("link" + std::to_string(i + 1)) / "ata_link" /
                    ("link" + std::to_string(i + 1)) / "sata_spd",
                "6.0 Gbps\n");
      const std::string host = "host" + std::to_string(i);
      const fs::path scsi =
          ata / host / ("target" + std::to_string(i) + ":0:0") / (std::to_string(i) + ":0:0:0");
      WriteFile(scsi / "uevent", "DEVTYPE=scsi_device\n");
      WriteFile(scsi / "vendor", "ATA     \n");
      WriteFile(scsi / "model", "ST3500418AS     \n");
      WriteFile(scsi / "rev", "CC38\n");
      WriteFile(scsi / "type", "0\n");
      WriteFile(scsi / "vpd_pg80",
                std::string("\x00\x80\x00\x08", 4) + "SERIAL" + std::to_string(i % 10) + "X");
      const std::string name = "sd" + std::string(1, static_cast<char>('a' + i % 26)) +
                               (i >= 26 ? std::string(1, static_cast<char>('a' + i / 26)) : "");
      const fs::path disk = scsi / "block" / name;
      const unsigned minor = static_cast<unsigned>(i) * 16;
      WriteFile(disk / "dev", "8:" + std::to_string(minor) + "\n");
      WriteFile(disk / "uevent", "DEVNAME=" + name + "\nDEVTYPE=disk\n");
      WriteFile(disk / "queue/max_hw_sectors_kb", "32767\n");
      fs::create_directories(FRoot / "class/block");
      fs::create_directories(FRoot / "dev/block");
      fs::create_symlink(fs::relative(disk, FRoot / "class/block"), FRoot / "class/block" / name);
      fs::create_symlink(fs::relative(disk, FRoot / "dev/block"),
                         FRoot / "dev/block" / ("8:" + std::to_string(minor)));
      for (int p = 1; p <= 2; ++p) {
        const std::string part = name + std::to_string(p);
        WriteFile(disk / part / "dev", "8:" + std::to_string(minor + p) + "\n");
        WriteFile(disk / part / "uevent", "DEVNAME=" + part + "\nDEVTYPE=partition\n");
        WriteFile(disk / part / "partition", std::to_string(p) + "\n");
        fs::create_symlink(fs::relative(disk / part, FRoot / "class/block"),
                           FRoot / "class/block" / part);
      }
    }
  }
  ~TManyDisksTree() { fs::remove_all(FRoot); }
  std::string Root() const { return FRoot.string(); }

 private:
  fs::path FRoot;
};

TLinuxDiscoveryOptions Options(const std::string& root) {
  TLinuxDiscoveryOptions options;
  options.SysfsRoot = root;
  options.UdevProperty = [](const std::string&, const std::string&) {
    return std::optional<std::string>();
  };
  return options;
}

// One enumeration of 32 disks: what every update of the device list pays first.
void BM_EnumerateDisks32(benchmark::State& state) {
  TManyDisksTree tree(32);
  TLinuxDeviceSystem system(Options(tree.Root()));
  for (auto _ : state) {
    auto ids = system.EnumerateInterfaces(dicDisk, 0);
    if (!ids || ids->size() != 32) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(ids);
  }
}
BENCHMARK(BM_EnumerateDisks32)->Unit(benchmark::kMicrosecond);

// The storage descriptor, device number and registry names of 32 disks: what 32 new drives
// pay on the system's side when they are first initialised.
void BM_DescribeDisks32(benchmark::State& state) {
  TManyDisksTree tree(32);
  TLinuxDeviceSystem system(Options(tree.Root()));
  const auto ids = *system.EnumerateInterfaces(dicDisk, 0);
  for (auto _ : state) {
    for (const auto& id : ids) {
      benchmark::DoNotOptimize(system.DescribeDisk(id));
      for (uint32_t property : {0u, 11u, 12u, 22u}) {
        benchmark::DoNotOptimize(system.GetRegistryProperty(id, property));
      }
    }
  }
}
BENCHMARK(BM_DescribeDisks32)->Unit(benchmark::kMicrosecond);

// The deepest disk of the basic tree (USB, seven levels below its controller).
void BM_DescribeUsbDisk(benchmark::State& state) {
  TLinuxDeviceSystem system(Options(kBasic));
  const std::string sdc =
      "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3/2-1.3:1.0/host6/target6:0:0/6:0:0:0/"
      "block/sdc";
  for (auto _ : state) benchmark::DoNotOptimize(system.DescribeDisk(sdc));
}
BENCHMARK(BM_DescribeUsbDisk)->Unit(benchmark::kMicrosecond);

// The USB queries of one drive, through a hub handle, as the device object asks them.
void BM_UsbQueries(benchmark::State& state) {
  TLinuxDeviceSystem system(Options(kBasic));
  const int hub = system.OpenHub(kBasic + "/devices/pci0000:00/0000:00:14.0/usb2/2-1");
  for (auto _ : state) {
    benchmark::DoNotOptimize(system.GetPortDriverKeyName(hub, 3));
    benchmark::DoNotOptimize(system.GetUSBDescriptor(hub, 3, 0x0100, 0, 18));
    benchmark::DoNotOptimize(system.GetUSBDescriptor(hub, 3, 0x0200, 0, 9));
    benchmark::DoNotOptimize(system.GetUSBDescriptor(hub, 3, 0x0200, 0, 62));
    benchmark::DoNotOptimize(system.GetUSBDescriptor(hub, 3, 0x0302, 0x0409, 256));
  }
  system.CloseHub(hub);
}
BENCHMARK(BM_UsbQueries)->Unit(benchmark::kMicrosecond);

// Enumeration and description of this machine's own disks, and its mount table.
void BM_RealSystemDisks(benchmark::State& state) {
  TLinuxDeviceSystem system;
  for (auto _ : state) {
    const auto ids = system.EnumerateInterfaces(dicDisk, 0);
    if (ids) {
      for (const auto& id : *ids) benchmark::DoNotOptimize(system.DescribeDisk(id));
    }
  }
}
BENCHMARK(BM_RealSystemDisks)->Unit(benchmark::kMicrosecond);

void BM_RealMountedVolumes(benchmark::State& state) {
  TLinuxDeviceSystem system;
  for (auto _ : state) benchmark::DoNotOptimize(system.EnumerateMountedVolumes());
}
BENCHMARK(BM_RealMountedVolumes)->Unit(benchmark::kMicrosecond);

// A configuration of 64 KiB of endpoint descriptors: the walk is linear in the bytes.
void BM_SmallestMaxPacketSize(benchmark::State& state) {
  std::vector<uint8_t> config{9, 2, 0xFF, 0xFF, 1, 1, 0, 0x80, 50};
  while (config.size() + 7 <= 0xFFFF) {
    const uint16_t size = static_cast<uint16_t>(8 + config.size() % 1024);
    config.insert(config.end(),
                  {7, 5, 0x81, 2, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0});
  }
  for (auto _ : state) benchmark::DoNotOptimize(SmallestMaxPacketSize(config));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * config.size()));
}
BENCHMARK(BM_SmallestMaxPacketSize);

// A mount table of 2000 lines (a machine with many containers).
void BM_ParseMountInfo(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += std::to_string(i + 20) + " 1 0:" + std::to_string(i) + " / /run/containers/overlay/" +
            std::to_string(i) + "/merged rw,relatime shared:" + std::to_string(i) +
            " - overlay overlay rw,lowerdir=/a:/b,upperdir=/c,workdir=/d\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(ParseMountInfo(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMountInfo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kd
