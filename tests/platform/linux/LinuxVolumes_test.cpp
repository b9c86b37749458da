/*
 * Tests Linux volume discovery in three layers: parsing mount-table lines and their escapes,
 * listing mounted volumes over a fixture sysfs tree together with the disk each one lives on, and
 * building volume records. TLinuxDeviceSystem reads the table from options.MountInfoPath and takes
 * the free-space query and the file-system probe as injected callbacks, so no real mount is
 * touched. MakeVolumeRecord is also called directly, to pin how block counts become cluster and
 * sector counts and where they saturate.
 */
#include "platform/linux/LinuxVolumes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/KDError.h"
#include "platform/linux/LinuxDiscoveryFixture.h"

namespace kd {
namespace {

using namespace testing_support;
using testing::ElementsAre;
using testing::Field;

// Optional tags such as shared:1 before the "-" separator are skipped. The device number splits at
// ':', and the source is the field after the type. \040 and \134 are the octal escapes for a space
// and a backslash.
TEST(MountInfoTest, ParsesFieldsEscapesAndOptionalTags) {
  const auto entries = ParseMountInfo(
      "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
      "36 27 8:17 /sub /mnt/My\\040Disk\\134x rw - vfat /dev/sdb1 rw\n"
      "37 27 0:45 / /data rw - btrfs /dev/sdc rw\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Major, 254u);
  EXPECT_EQ(entries[0].Minor, 0u);
  EXPECT_EQ(entries[0].MountPoint, "/");
  EXPECT_EQ(entries[0].FileSystem, "ext4");
  EXPECT_EQ(entries[0].Source, "/dev/vda");
  EXPECT_EQ(entries[1].Root, "/sub");
  EXPECT_EQ(entries[1].MountPoint, "/mnt/My Disk\\x");
  EXPECT_EQ(entries[2].Major, 0u);
  EXPECT_EQ(entries[2].Source, "/dev/sdc");
}

// Only /d survives. A line may lack its source, but it must have the separator, a type and numeric
// device numbers. A minor number too large for its field, as on /e, rejects the line.
TEST(MountInfoTest, SkipsMalformedLines) {
  const auto entries = ParseMountInfo(
      "\n"
      "garbage\n"
      "1 2 8:1 / /a rw shared:1\n"        // no separator
      "1 2 8:1 / /b rw -\n"               // separator without a type
      "1 2 eight:one / /c rw - ext4 x\n"  // numbers that are not numbers
      "1 2 8:1 / /d rw - ext4\n"          // no source: still a mount
      "1 2 8:99999999999 / /e rw - ext4 x");
  EXPECT_THAT(entries, ElementsAre(Field(&TMountInfoEntry::MountPoint, "/d")));
}

// An octal escape needs exactly three octal digits, and a udev escape needs \x with two hex
// digits. Anything shorter, or with a non-octal digit, is kept literally.
TEST(MountInfoTest, Unescaping) {
  EXPECT_EQ(UnescapeMountField("a\\040b"), "a b");
  EXPECT_EQ(UnescapeMountField("a\\011"), "a\t");
  EXPECT_EQ(UnescapeMountField("a\\04"), "a\\04");    // cut short
  EXPECT_EQ(UnescapeMountField("a\\089"), "a\\089");  // not octal
  EXPECT_EQ(UnescapeMountField("\\"), "\\");
  EXPECT_EQ(UnescapeUdevValue("My\\x20Disk"), "My Disk");
  EXPECT_EQ(UnescapeUdevValue("bad\\x2"), "bad\\x2");
}

// The basic tree's mount table: a root, a bind mount of the same file system, a volume on a
// device-mapper target over sda2, one on an NVMe partition, btrfs found by its source, one that
// spans two disks, a loop device and /proc.
const char* kMountInfo =
    "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "22 21 0:20 / /proc rw - proc proc rw\n"
    "23 21 253:0 / /home rw - ext4 /dev/mapper/vg-home rw\n"
    "24 21 8:1 /var/lib/x /srv/bind rw - ext4 /dev/sda1 rw\n"
    "25 21 259:1 / /mnt/My\\040Disk rw - vfat /dev/nvme0n1p1 rw\n"
    "26 21 0:45 / /data rw - btrfs /dev/sdb rw\n"
    "27 21 253:1 / /span rw - xfs /dev/mapper/span rw\n"
    "28 21 7:0 / /loop ro - squashfs /dev/loop0 ro\n";

// Eight lines yield six volumes: /proc and the /srv/bind mount of the root's file system do not
// appear. /home and /span are reported by their dm node, not the mapper name in the table. /data
// is matched to sdb by its source, since 0:45 names no block device. /span has no disk number
// because it spans two disks.
TEST(LinuxVolumesTest, MountedVolumesWithTheirDisks) {
  TSysfsCopy mounts("");
  mounts.Write("/mountinfo", kMountInfo);
  TLinuxDiscoveryOptions options = FixtureOptions(kBasicSysfs);
  options.MountInfoPath = mounts.Root() + "/mountinfo";
  TLinuxDeviceSystem system(options);

  const auto volumes = system.EnumerateMountedVolumes();
  // The encoded numbers are dereferenced, so these disks must be present in the basic fixture
  // tree.
  const int32_t sda = *EncodeDeviceNumber(8, 0, 0);
  const int32_t sdb = *EncodeDeviceNumber(8, 16, 1);
  const int32_t nvme = *EncodeDeviceNumber(259, 0, 0);
  ASSERT_EQ(volumes.size(), 6u);
  struct TExpected {
    std::string Root, Device, FileSystem;
    std::optional<int32_t> Number;
  };
  const TExpected expected[] = {
      {"/", "/dev/sda1", "ext4", sda},
      {"/home", "/dev/dm-0", "ext4", sda},
      {"/mnt/My Disk", "/dev/nvme0n1p1", "vfat", nvme},
      {"/data", "/dev/sdb", "btrfs", sdb},
      {"/span", "/dev/dm-1", "xfs", std::nullopt},
      {"/loop", "/dev/loop0", "squashfs", *EncodeDeviceNumber(7, 0, 0)},
  };
  for (size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(expected[i].Root);
    EXPECT_EQ(volumes[i].RootName, expected[i].Root);
    EXPECT_EQ(volumes[i].DevicePath, expected[i].Device);
    EXPECT_EQ(volumes[i].FileSystem, expected[i].FileSystem);
    EXPECT_EQ(volumes[i].DeviceNumber, expected[i].Number);
  }
}

// A missing mount table raises an error rather than returning an empty list.
TEST(LinuxVolumesTest, UnreadableMountTableRaises) {
  TLinuxDiscoveryOptions options = FixtureOptions(kBasicSysfs);
  options.MountInfoPath = "/nonexistent/mountinfo";
  TLinuxDeviceSystem system(options);
  EXPECT_THROW(system.EnumerateMountedVolumes(), EKDError);
}

// The space callback answers only for /home. The probe receives the node and the dm-0 sysfs path.
// 1000 total and 250 free blocks of 4096 bytes become 8000 and 2000 sectors of 512 bytes (4096 /
// 512 = 8 per block), and the label is trimmed of its spaces.
TEST(LinuxVolumesTest, ReadVolumeInfoAsksTheFileSystemAndItsDevice) {
  TLinuxDiscoveryOptions options = FixtureOptions(kBasicSysfs);
  std::string probedNode, probedPath;
  options.FileSystemSpace = [](const std::string& root) -> std::optional<TFileSystemSpace> {
    if (root != "/home") return std::nullopt;
    return TFileSystemSpace{4096, 1000, 250, 255, 0x400};
  };
  options.ProbeFileSystem = [&](const std::string& node, const std::string& path) {
    probedNode = node, probedPath = path;
    return std::optional<TFileSystemIdentity>({"  Home  ", "0a1b-2c3d", "ext4"});
  };
  TLinuxDeviceSystem system(options);

  const auto record = system.ReadVolumeInfo({"/home", "/dev/dm-0", "ext4", 1});
  EXPECT_EQ(probedNode, "/dev/dm-0");
  EXPECT_EQ(probedPath, "/devices/virtual/block/dm-0");
  EXPECT_EQ(record.RootName, "/home");
  EXPECT_EQ(record.VolumeLabel, "Home");
  EXPECT_EQ(record.VolumeSerial, "0a1b-2c3d");
  EXPECT_EQ(record.FileSystem, "ext4");
  EXPECT_EQ(record.TotalSectors, 8000u);
  EXPECT_EQ(record.FreeSectors, 2000u);
  EXPECT_EQ(record.MaxComponentLength, 255u);
  EXPECT_EQ(record.FileSystemFlags, 0x400u);
}

// One parameterised case: what each query returns, the mount's own type, and the record fields
// expected from them.
struct TRecordCase {
  const char* Name;
  std::optional<TFileSystemSpace> Space;
  std::optional<TFileSystemIdentity> Identity;
  std::string MountType;
  TVolumeRecord Expected;
};

class VolumeRecordTest : public testing::TestWithParam<TRecordCase> {};

TEST_P(VolumeRecordTest, FromQueries) {
  const auto& c = GetParam();
  const auto r = MakeVolumeRecord({"/v", "/dev/x", c.MountType, 1}, c.Space, c.Identity);
  const auto& e = c.Expected;
  EXPECT_EQ(r.RootName, "/v");
  EXPECT_EQ(r.SectorsPerCluster, e.SectorsPerCluster);
  EXPECT_EQ(r.BytesPerSector, e.BytesPerSector);
  EXPECT_EQ(r.FreeClusters, e.FreeClusters);
  EXPECT_EQ(r.TotalClusters, e.TotalClusters);
  EXPECT_EQ(r.FreeSectors, e.FreeSectors);
  EXPECT_EQ(r.TotalSectors, e.TotalSectors);
  EXPECT_EQ(r.VolumeLabel, e.VolumeLabel);
  EXPECT_EQ(r.FileSystem, e.FileSystem);
}

// The arguments follow the record's fields in order: cluster geometry, cluster counts, sector
// counts, then label and file system.
TVolumeRecord Expect(uint32_t spc, uint32_t bps, uint32_t freeC, uint32_t totalC, uint64_t freeS,
                     uint64_t totalS, std::string label, std::string fs) {
  TVolumeRecord r;
  r.SectorsPerCluster = spc, r.BytesPerSector = bps, r.FreeClusters = freeC;
  r.TotalClusters = totalC, r.FreeSectors = freeS, r.TotalSectors = totalS;
  r.VolumeLabel = std::move(label), r.FileSystem = std::move(fs);
  return r;
}

// First row: 625 000 000 clusters of 8 sectors make 5 000 000 000 sectors, and the probe's "ntfs"
// beats the mount type "fuseblk". Second row: 6 000 000 000 blocks overflow 32 bits, so the
// cluster counts clamp to UINT32_MAX while the sectors stay exact at 48 000 000 000. Third row:
// with no space query every count is 0, and the empty probed type falls back to "ext4".
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeRecordTest,
    testing::Values(
        // 5 000 000 000 sectors: 625 000 000 clusters of 4 KiB, exact in 64 bits.
        TRecordCase{"MoreThan2To32Sectors", TFileSystemSpace{4096, 625000000, 125000000, 255, 0},
                    TFileSystemIdentity{"DATA", "", "ntfs"}, "fuseblk",
                    Expect(8, 512, 125000000, 625000000, 1000000000, 5000000000, "DATA", "ntfs")},
        // 24 TB of 4 KiB blocks: the cluster counts saturate, the sector counts stay exact.
        TRecordCase{"ClustersSaturate", TFileSystemSpace{4096, 6000000000, 5000000000, 255, 0},
                    std::nullopt, "xfs",
                    Expect(8, 512, UINT32_MAX, UINT32_MAX, 40000000000, 48000000000, "", "xfs")},
        TRecordCase{"NoFreeSpaceQuery", std::nullopt, TFileSystemIdentity{"L", "U", ""}, "ext4",
                    Expect(0, 0, 0, 0, 0, 0, "L", "ext4")}),
    [](const auto& info) { return std::string(info.param.Name); });

// With neither query answered there is nothing to build a record from, so MakeVolumeRecord raises
// this fixed message.
TEST(VolumeRecordTest, NeitherQueryRaises) {
  try {
    MakeVolumeRecord({"/v", "/dev/x", "", 1}, std::nullopt, std::nullopt);
    FAIL() << "no error";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "Volume Information not loaded");
  }
}

}  // namespace
}  // namespace kd
