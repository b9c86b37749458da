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
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Root = fs::canonical(templ);
  }
  void TearDown() override { fs::remove_all(Root); }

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
// disk from a partition.
TEST_F(DevicePath, BlockNodesMustBeWholeDisks) {
  const fs::path dev = Root / "dev";
  const fs::path sys = Root / "sys";
  fs::create_directories(dev);
  fs::create_directories(sys / "dev" / "block" / "8:0");
  fs::create_directories(sys / "dev" / "block" / "8:1");
  std::ofstream(sys / "dev" / "block" / "8:1" / "partition") << "1\n";
  if (::mknod((dev / "sda").c_str(), S_IFBLK | 0660, makedev(8, 0)) != 0) {
    GTEST_SKIP() << "making block nodes needs root";
  }
  ASSERT_EQ(::mknod((dev / "sda1").c_str(), S_IFBLK | 0660, makedev(8, 1)), 0);
  ASSERT_EQ(::mknod((dev / "sdq").c_str(), S_IFBLK | 0660, makedev(65, 0)), 0);  // no sysfs
  ASSERT_EQ(::mknod((dev / "tty9").c_str(), S_IFCHR | 0660, makedev(4, 9)), 0);
  fs::create_symlink("sda", dev / "disk0");
  fs::create_directories(dev / "disk" / "by-id");
  fs::create_symlink("../../sda", dev / "disk" / "by-id" / "ata-X");
  std::ofstream(dev / "file") << "x";

  const TDeviceRule rule{TDeviceRule::dkBlockNodes, dev.string(), sys.string()};
  const std::string d = dev.string();
  const struct {
    std::string Path;
    std::string Outcome;
  } cases[] = {
      {d + "/sda", "allowed"},
      {d + "/sda1", "Not a whole disk"},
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
  const struct stat checked = CheckDevicePath(rule, (Root / "a.blob").string());
  TUniqueFd same(::open((Root / "a.blob").c_str(), O_RDONLY | O_CLOEXEC));
  TUniqueFd other(::open((Root / "b.blob").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_NO_THROW(CheckOpenedDevice(same.Get(), checked));
  EXPECT_THROW(CheckOpenedDevice(other.Get(), checked), EKDError);
}

}  // namespace
}  // namespace kd
