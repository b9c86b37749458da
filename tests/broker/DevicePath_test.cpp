/*
 * Tests CheckDevicePath and CheckOpenedDevice against a device tree built in a fresh temporary
 * directory for each test. Each test lays out nodes, symlinks, folders and sysfs-style entries
 * under Root. It then builds a TDeviceRule from a rule kind, a device folder and a sys folder, and
 * compares the message of any thrown EKDError (or "allowed") with the outcome expected for each
 * path. The block-node test needs root for mknod and skips without it, while the simulation and
 * descriptor tests use plain files only.
 */
#include "broker/DevicePath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/KDError.h"
#include "foundation/UniqueFd.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

class DevicePath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rodar-devpath-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so templ must be a writable buffer; a null return
    // stops the test before Root is used.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    // canonical resolves a symlinked temp directory, so the rule's folders and the tested paths
    // share one resolved prefix and no link sits in it.
    Root = fs::canonical(templ);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Turns every outcome into one comparable string: the EKDError message, or "allowed" when
  // nothing is thrown; any other exception escapes and fails the test.
  std::string Error(const TDeviceRule& rule, const std::string& path) {
    try {
      CheckDevicePath(rule, path);
    } catch (const EKDError& e) {
      return e.what();
    }
    return "allowed";
  }

  fs::path Root;
};

// A fake /dev with block nodes (mknod needs root) and the sysfs entries that tell a whole
// disk of this system from a partition, an optical drive and the virtual block devices.
TEST_F(DevicePath, BlockNodesMustBeWholeDisks) {
  const fs::path dev = Root / "dev";
  const fs::path sys = Root / "sys";
  fs::create_directories(dev);
  // name, major, minor, SCSI type ("" for none), partition
  const struct {
    const char* Name;
    unsigned Major, Minor;
    const char* Type;
    bool Partition;
  } nodes[] = {
      {"sda", 8, 0, "0", false},     {"sda1", 8, 1, "0", true},    {"sdb", 8, 16, "14", false},
      {"sr0", 11, 0, "5", false},    {"sdc", 8, 32, "5", false},   {"loop0", 7, 0, "", false},
      {"zram0", 252, 0, "", false},  {"ram0", 1, 0, "", false},    {"dm-0", 253, 0, "", false},
      {"md0", 9, 0, "", false},      {"nbd0", 43, 0, "", false},   {"vda", 254, 0, "", false},
      {"nvme0n1", 259, 0, "", false}, {"nvme0n1p1", 259, 1, "", true},
  };
  // Each node gets a sysfs entry at sys/dev/block/MAJOR:MINOR with a uevent, a device/type file
  // only when Type is non-empty, and a partition file for partitions; for example sda1 becomes 8:1
  // with type 0 and a partition file.
  for (const auto& n : nodes) {
    const fs::path entry =
        sys / "dev" / "block" / (std::to_string(n.Major) + ":" + std::to_string(n.Minor));
    fs::create_directories(entry / "device");
    std::ofstream(entry / "uevent") << "MAJOR=" << n.Major << "\nMINOR=" << n.Minor
                                    << "\nDEVNAME=" << n.Name << "\nDEVTYPE=disk\n";
    if (*n.Type) std::ofstream(entry / "device" / "type") << n.Type << "\n";
    if (n.Partition) std::ofstream(entry / "partition") << "1\n";
    // The first failing mknod, which happens without root, skips the whole test.
    if (::mknod((dev / n.Name).c_str(), S_IFBLK | 0660, makedev(n.Major, n.Minor)) != 0) {
      GTEST_SKIP() << "making block nodes needs root";
    }
  }
  // sdq has no sysfs entry at 65:0, and the case table expects "Not a whole disk" for it.
  ASSERT_EQ(::mknod((dev / "sdq").c_str(), S_IFBLK | 0660, makedev(65, 0)), 0);  // no sysfs
  ASSERT_EQ(::mknod((dev / "tty9").c_str(), S_IFCHR | 0660, makedev(4, 9)), 0);
  // disk0 is a link straight in the device folder, while by-id/ata-X is a relative link one folder
  // deeper; the table expects different refusals for the two.
  fs::create_symlink("sda", dev / "disk0");
  fs::create_directories(dev / "disk" / "by-id");
  fs::create_symlink("../../sda", dev / "disk" / "by-id" / "ata-X");
  std::ofstream(dev / "file") << "x";

  // dkBlockNodes rule with the fake device folder and the fake sys folder, not the system's.
  const TDeviceRule rule{TDeviceRule::dkBlockNodes, dev.string(), sys.string()};
  const std::string d = dev.string();
  const struct {
    std::string Path;
    std::string Outcome;
  } cases[] = {
      {d + "/sda", "allowed"},
      {d + "/sdb", "allowed"},
      {d + "/nvme0n1", "allowed"},
      {d + "/sda1", "Not a whole disk"},
      {d + "/nvme0n1p1", "Not a whole disk"},
      {d + "/sr0", "Not a disk of this system"},
      {d + "/sdc", "Not a disk of this system"},  // an optical drive by its type alone
      {d + "/loop0", "Not a disk of this system"},
      {d + "/zram0", "Not a disk of this system"},
      {d + "/ram0", "Not a disk of this system"},
      {d + "/dm-0", "Not a disk of this system"},
      {d + "/md0", "Not a disk of this system"},
      {d + "/nbd0", "Not a disk of this system"},
      {d + "/vda", "Not a disk of this system"},
      {d + "/sdq", "Not a whole disk"},
      {d + "/tty9", "Not a block device"},
      {d + "/file", "Not a block device"},
      {d + "/disk", "Not a block device"},
      {d + "/disk0", "Is a symbolic link"},
      {d + "/disk/by-id/ata-X", "Not a device path"},
      {d + "/../dev/sda", "Not a device path"},
      {d + "/", "Not a device path"},
      {d + "/.", "Not a device path"},
      {d + "sda", "Not a device path"},
      {"sda", "Not a device path"},
      {d + "/sdz", "No such file or directory"},
  };
  // SCOPED_TRACE tags each failure with its path, so one bad case does not hide the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Error(rule, c.Path), c.Outcome);
  }
}

TEST_F(DevicePath, SimulationFolderEntriesAreTheOnlyDrives) {
  const fs::path sim = Root / "sim";
  fs::create_directories(sim / "SAS-Disk");
  std::ofstream(sim / "Disk.blob") << "IDFY";
  std::ofstream(sim / "Disk.medium") << "[MEDIUM]\n";
  fs::create_symlink("Disk.blob", sim / "Link.blob");
  // Only entries directly in the simulation folder are drives: the table allows a .blob file and a
  // folder, refuses a .medium file, a link, a file inside a subfolder and a path outside the
  // folder.
  const TDeviceRule rule{TDeviceRule::dkSimulation, sim.string(), "/sys"};
  const std::string s = sim.string();
  const struct {
    std::string Path;
    std::string Outcome;
  } cases[] = {
      {s + "/Disk.blob", "allowed"},
      {s + "/SAS-Disk", "allowed"},
      {s + "/Disk.medium", "Not a simulated drive"},
      {s + "/Link.blob", "Is a symbolic link"},
      {s + "/SAS-Disk/drive.ini", "Not a device path"},
      {"/dev/null", "Not a device path"},
      {s + "/Gone.blob", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Error(rule, c.Path), c.Outcome);
  }
}

// What was opened must be what was checked.
TEST_F(DevicePath, OpenedDescriptorMustBeTheCheckedObject) {
  std::ofstream(Root / "a.blob") << "a";
  std::ofstream(Root / "b.blob") << "b";
  const TDeviceRule rule{TDeviceRule::dkSimulation, Root.string(), "/sys"};
  // CheckDevicePath returns the stat of the object it checked; CheckOpenedDevice must accept a
  // descriptor of that same file and throw for one of a different file.
  const struct stat checked = CheckDevicePath(rule, (Root / "a.blob").string());
  TUniqueFd same(::open((Root / "a.blob").c_str(), O_RDONLY | O_CLOEXEC));
  TUniqueFd other(::open((Root / "b.blob").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_NO_THROW(CheckOpenedDevice(same.Get(), checked));
  EXPECT_THROW(CheckOpenedDevice(other.Get(), checked), EKDError);
}

}  // namespace
}  // namespace kd
