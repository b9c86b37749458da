/*
 * Tests the IDENTIFY report. GetIdentifyLines turns a TIdentifySource into tagged lines, where a
 * heading of kind 1 opens a group of name rows (5) and value rows (6), and volume entries use
 * kinds 2, 13 and 14. The language table returns keys as text, so rows read as their LNG_ keys.
 * Group and Headings flatten the lines into "kind:text" strings for matching. Loaded builds
 * IDENTIFY blocks from a few words, so each test sets only the words it is about.
 */
#include "report/IdentifyLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "../device_model/DriveFakes.h"
#include "RecordedDrives.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const TLanguageText kLang = testing::KeyLanguage();

// Each word is stored little-endian at byte 2 * index. For example, word 88 = 0x203F puts 0x3F at
// byte 176 and 0x20 at byte 177. Unlisted words stay zero.
TIdentifyDevice Loaded(const std::map<int, uint16_t>& words) {
  testing::TBytes bytes(512, 0);
  for (const auto& [index, value] : words) {
    bytes[2 * index] = static_cast<uint8_t>(value);
    bytes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  }
  TIdentifyDevice id;
  id.Load(bytes);
  return id;
}

// The lines of the group with that heading (without the heading), empty when there is none.
std::vector<std::string> Group(const TTaggedLines& lines, const std::string& heading) {
  std::vector<std::string> items;
  // inside is reset at every heading, so a later group ends the collection, and a heading that
  // appears twice contributes both of its parts.
  bool inside = false;
  for (const std::string& line : lines) {
    if (LineKind(line) == kinds::kGroup) {
      inside = LineText(line) == heading;
      continue;
    }
    if (inside) items.push_back(std::to_string(LineKind(line)) + ":" + std::string(LineText(line)));
  }
  return items;
}

std::vector<std::string> Headings(const TTaggedLines& lines) {
  std::vector<std::string> headings;
  for (const std::string& line : lines) {
    if (LineKind(line) == kinds::kGroup) headings.emplace_back(LineText(line));
  }
  return headings;
}

TEST(FormatGigabytes, OneDecimalRoundedHalfToEven) {
  // The C numeric locale makes the decimal separator ".".
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  const TLanguageText lang = testing::TableLanguage({{"IDENTIFY/LNG_GIGABYTE", "GB"}});
  struct TCase {
    uint64_t Sectors;
    const char* Text;
  };
  // The value is sectors * 512 / 2^30 with one decimal, rounded half to even, and a trailing ".0"
  // is dropped. For example, 39100223 sectors is 18.64 GB, giving 18.6; 524288 sectors is exactly
  // 0.25, giving 0.2; and 4294967295 sectors is 2047.9999995, giving 2048.
  for (const TCase& c : std::vector<TCase>{
           {0, "0 GB"},
           {2097152, "1 GB"},  // 2^21 sectors of 512 bytes
           {39100223, "18.6 GB"},
           {524288, "0.2 GB"},        // 2.5 tenths: down to the even 2
           {1572864, "0.8 GB"},       // 7.5 tenths: up to the even 8
           {4294967295u, "2048 GB"},  // the largest 32-bit sector count
           {976773168, "465.8 GB"},
           {5000000000ull * 8, "19073.5 GB"},
       }) {
    EXPECT_EQ(FormatGigabytes(c.Sectors, lang), c.Text) << c.Sectors;
  }
}

// A SCSI disk has no ATA words, so the common group must not show the IDE or ATA device rows. Its
// command-set group lists only cache and reallocation features.
TEST(IdentifyLines, ASCSIDiskShowsItsOwnGroupsOnly) {
  auto disk = testing::RecordedSCSIDisk();
  const TTaggedLines lines = GetIdentifyLines(disk->ReportDrive().Identify, kLang);
  EXPECT_THAT(Headings(lines),
              ElementsAre("LNG_COMMON_CONFIG", "LNG_ADDITIONAL_INFO", "LNG_CURRENT_LOGICAL_PARAMS",
                          "LNG_ENABLED_COMMAND_SETS"));
  const auto common = Group(lines, "LNG_COMMON_CONFIG");
  EXPECT_THAT(common, ::testing::Not(::testing::Contains("6:IDE")));
  EXPECT_THAT(common, ::testing::Not(::testing::Contains("5:LNG_ATA_DEVICE")));
  EXPECT_THAT(Group(lines, "LNG_ENABLED_COMMAND_SETS"),
              ElementsAre("5:Write cache", "5:Read cache", "5:Read look ahead",
                          "5:Automatic read reallocation", "5:Automatic write reallocation",
                          "5:ECC correction"));
}

// With no IDENTIFY data, only the bus-type and access-method rows are shown.
TEST(IdentifyLines, ADriveWithoutDataShowsBusAndAccessOnly) {
  TIdentifySource drive;
  drive.BusTypeName = "USB";
  drive.AccessTypesText = "NO ACCESS";
  const TTaggedLines lines = GetIdentifyLines(drive, kLang);
  EXPECT_THAT(lines,
              ElementsAre(TaggedLine(1, "LNG_COMMON_CONFIG"), TaggedLine(5, "LNG_DATA_BUS_TYPE"),
                          TaggedLine(6, "USB"), TaggedLine(5, "LNG_DEVICE_ACCESS_METHOD"),
                          TaggedLine(6, "NO ACCESS")));
}

TEST(IdentifyLines, EmptyGroupsLeaveNoHeading) {
  // A parallel ATA drive: no SATA group. Security not supported: one name-only row.
  const TIdentifyDevice id = Loaded({{53, 0x0004}, {88, 0x203F}});
  TIdentifySource drive;
  drive.Identify = &id;
  const TTaggedLines lines = GetIdentifyLines(drive, kLang);
  EXPECT_THAT(Headings(lines),
              ElementsAre("LNG_COMMON_CONFIG", "LNG_FEATURES", "LNG_AVAILABLE_UDMA_MODES",
                          "LNG_ACOUSTIC_MANAGEMENT", "LNG_SECURITY_SYSTEM"));
  EXPECT_THAT(Group(lines, "LNG_AVAILABLE_UDMA_MODES"),
              ElementsAre("5:Ultra DMA/33 Mode 0", "5:Ultra DMA/33 Mode 1", "5:Ultra DMA/33 Mode 2",
                          "5:Ultra DMA/33 Mode 3", "5:Ultra DMA/33 Mode 4", "5:Ultra DMA/33 Mode 5",
                          "5:LNG_ACTIVE_UDMA_MODE", "6:UDMA 5"));
  EXPECT_THAT(Group(lines, "LNG_SECURITY_SYSTEM"), ElementsAre("5:LNG_SECURITY_SYSTEM_NOT_SUPP"));
  EXPECT_THAT(Group(lines, "LNG_SATA_CAPABILITIES"), IsEmpty());
}

TEST(IdentifyLines, MasterPasswordRevision) {
  struct TCase {
    uint16_t Word92;
    std::vector<std::string> Rows;
  };
  for (const TCase& c : std::vector<TCase>{
           {0xFFFE, {"5:LNG_MASTER_CODE", "6:FFFE"}},
           {0x0000, {"5:LNG_MASTER_CODE_NOT_SET"}},
           {0xFFFF, {"5:LNG_MASTER_CODE_NOT_SET"}},
       }) {
    // Word 128 = 0x0001 makes the security group list its rows, including the master-password row.
    // 0xFFFE is shown in hex, while 0x0000 and 0xFFFF both mean not set.
    const TIdentifyDevice id = Loaded({{92, c.Word92}, {128, 0x0001}});
    TIdentifySource drive;
    drive.Identify = &id;
    const auto security = Group(GetIdentifyLines(drive, kLang), "LNG_SECURITY_SYSTEM");
    const auto master = std::find_if(security.begin(), security.end(), [](const std::string& s) {
      return s.starts_with("5:LNG_MASTER");
    });
    ASSERT_NE(master, security.end());
    // The comparison starts at the first master-password row, so rows before it in the group do
    // not matter.
    EXPECT_EQ(std::vector<std::string>(master, master + static_cast<long>(c.Rows.size())), c.Rows)
        << std::hex << c.Word92;
  }
}

TEST(IdentifyLines, VolumesAreSubgroups) {
  TIdentifySource drive;
  drive.VolumesValid = true;
  TVolumeRow volume;
  volume.RootName = "/home";
  volume.FileSystem = "ext4";
  volume.VolumeSerial = "1a2b";
  volume.TotalSectors = 2097152;
  volume.FreeSectors = 1048576;
  volume.TotalClusters = 262144;
  volume.FreeClusters = 131072;
  volume.SectorsPerCluster = 8;
  volume.BytesPerSector = 512;
  drive.Volumes = {volume};
  // 2097152 sectors show as 1 GB and 1048576 as 0.5 GB. A volume with no label shows
  // LNG_NONAME_VOLUME. The subgroup opens with a kind-2 row naming the root.
  const TTaggedLines lines = GetIdentifyLines(drive, kLang);
  const auto group = Group(lines, "LNG_VOLUME_INFORMATION");
  EXPECT_THAT(group,
              ElementsAre("2:LNG_DRIVE /home", "13:LNG_VOLUME_NAME", "14:LNG_NONAME_VOLUME",
                          "13:LNG_FILE_SYSTEM", "14:ext4", "13:LNG_VOLUME_SERIAL_NUMBER", "14:1a2b",
                          "13:LNG_DRIVE_CAPACITY", "14:1 LNG_GIGABYTE", "13:LNG_FREE_SPACE",
                          "14:0.5 LNG_GIGABYTE", "13:LNG_CLUSTERS_AMNT", "14:262144",
                          "13:LNG_FREE_CLUSTERS_AMNT", "14:131072", "13:LNG_SECTORS_PER_CLUSTER",
                          "14:8", "13:LNG_BYTES_PER_SECTOR", "14:512"));
  // A valid but empty volume list shows no group.
  drive.Volumes.clear();
  // VolumesValid alone adds nothing: with no volumes, only the common heading remains.
  EXPECT_THAT(Group(GetIdentifyLines(drive, kLang), "LNG_VOLUME_INFORMATION"), IsEmpty());
  EXPECT_THAT(Headings(GetIdentifyLines(drive, kLang)), ElementsAre("LNG_COMMON_CONFIG"));
}

TEST(IdentifyLines, ModelNameJoinsTheVendorUnlessTheModelHoldsIt) {
  // The vendor is prefixed unless it is empty or the model already begins with it.
  EXPECT_EQ(VendorModelText("", "ST320410A"), "ST320410A");
  EXPECT_EQ(VendorModelText("SEAGATE", "ST3300655SS"), "SEAGATE ST3300655SS");
  EXPECT_EQ(VendorModelText("WDC", "WDC WD5000AAKS"), "WDC WD5000AAKS");
}

}  // namespace
}  // namespace kd
