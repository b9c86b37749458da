/*
 * Tests the drive overview in two parts. The first part covers the text helpers that align label
 * and value lines with TABs, spell a lifetime in years, days and hours, and print a size in
 * gigabytes. The second part covers the main device frame built over simulated drives. The helper
 * tests pass Word as the language lookup, so expected texts show the bracketed key. The frame
 * tests follow a fixed order: StartList installs the simulation, Update finds the drives, and only
 * then is a frame created for a drive name.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "MainWindowTestSupport.h"
#include "views/qt/MainDeviceFrame.h"
#include "views/qt/OverviewText.h"

namespace kd {
namespace {

// Language lookup for the helper tests: it drops the key's first four characters and brackets the
// rest, so "abcdMODEL" reads "[MODEL]".
std::string Word(const std::string& key) {
  return "[" + key.substr(4) + "]";
}

TEST(OverviewText, AlignInfoLinesPadsLabelsToTheLongestInStepsOfNine) {
  // Each line starts with one kind character. AlignInfoLines strips it, but label lengths are
  // measured with it, so "Model" counts 6 and "Serial number:" counts 15.
  const std::string k1(1, infokinds::kLabel), k2(1, infokinds::kValue),
      k3(1, infokinds::kGroupLabel), k4(1, infokinds::kGroupItem);
  struct TCase {
    const char* What;
    std::vector<std::string> Lines;
    std::vector<std::string> Expected;
  } cases[] = {
      {"labels of 6 and 15 with their kind: W = 15, ceil(10/9) = 2 and ceil(1/9) = 1 TABs",
       {k1 + "Model", k2 + "X\n\r", k1 + "Serial number:", k2 + "Y\n\r"},
       {"Model\t\t", "X\n\r", "Serial number:\t", "Y\n\r"}},
      {"the longest label still gets one TAB",
       {k1 + "Capacity:", k2 + "80 GB\n\r"},
       {"Capacity:\t", "80 GB\n\r"}},
      {"a group label counts with its line end; drives are indented ceil(W/9) - 1 TABs",
       {k1 + "Model:", k2 + "X\n\r", k3 + "Logical drives:\n\r", k4 + "/\t80 GB  ext4\n\r"},
       {"Model:\t\t", "X\n\r", "Logical drives:\n\r", "\t/\t80 GB  ext4\n\r"}},
      {"characters, not bytes, are counted",
       {k1 + "Модель:", k1 + "Серийный номер:"},
       {"Модель:\t", "Серийный номер:\t"}},
  };
  // Lines are aligned in place. In the third case the group label counts 18 (its kind, 15 letters
  // and the line end), so W = 18: "Model:" (7) gets ceil(12/9) = 2 TABs, and the drive line gets
  // ceil(18/9) - 1 = 1.
  for (TCase& c : cases) {
    AlignInfoLines(c.Lines);
    EXPECT_EQ(c.Lines, c.Expected) << c.What;
  }
}

// Plural forms follow the number's last digits: form 1 for 1 and 21; form 2 for 2, 3 and 22; form
// 3 for 5 to 20, 111 and 112. A year is 8760 hours, so 9000 hours gives 1 year and 240 hours,
// which is 10 days. A zero hour part leaves only the trailing space.
TEST(OverviewText, LifetimeInYearsDaysAndHoursWithPluralForms) {
  struct TCase {
    int64_t Hours;
    const char* Expected;
  } cases[] = {
      {1, "1 [HOURS1]"},
      {22, "22 [HOURS2]"},
      {36, "1 [DAYS1] 12 [HOURS3]"},
      {24, "1 [DAYS1] "},
      {600, "25 [DAYS3] "},
      {2664, "111 [DAYS3] "},
      {11 * 24, "11 [DAYS3] "},
      {21 * 24, "21 [DAYS1] "},
      {8760, "1 [YEARS1] "},
      {9000, "1 [YEARS1] 10 [DAYS3] "},
      {112LL * 365 * 24 + 3, "112 [YEARS3] 3 [HOURS2]"},
      {3LL * 365 * 24 + 24 * 2 + 5, "3 [YEARS2] 2 [DAYS2] 5 [HOURS3]"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatLifetime(c.Hours, Word), c.Expected) << c.Hours;
  }
}

TEST(OverviewText, GigabytesShortRoundHalfToEvenInTheShortestForm) {
  // Makes the decimal separator a point, as the expected strings need.
  std::setlocale(LC_NUMERIC, "C");
  struct TCase {
    uint64_t Sectors;
    const char* Expected;
  } cases[] = {
      {80ull * 2097152, "80"},
      {745ull * 2097152 / 10, "74.5"},
      {976773168, "465.8"},
      // 0.25 and 0.35 GB: the tie goes to the even tenth.
      {524288, "0.2"},
      {2097152ull * 35 / 100 + 0, "0.3"},
      {5000000000000ull, "2384185.8"},
  };
  // The size is sectors / 2097152, the 512-byte sectors of one GiB. 976773168 gives 465.76,
  // printed 465.8, and a whole number such as 80 drops its tenth.
  for (const TCase& c : cases) EXPECT_EQ(FormatGigabytesShort(c.Sectors), c.Expected) << c.Sectors;
}

TEST(OverviewText, InfoLinesLeaveOutWhatTheDriveDoesNotReport) {
  TInfoSource bare;
  EXPECT_TRUE(BuildInfoLines(bare, Word).empty());

  // The vendor is set but gives no line; only model, firmware and capacity appear, each as a label
  // line and a value line.
  TInfoSource drive;
  drive.Vendor = "ACME";
  drive.Model = "ACME Disk 1";
  drive.Revision = "1.0";
  drive.SectorCount = 80ull * 2097152;
  drive.VolumesValid = true;
  std::vector<std::string> lines = BuildInfoLines(drive, Word);
  AlignInfoLines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"[MODEL]:\t", "ACME Disk 1\n\r", "[FIRMWARE]:\t",
                                             "1.0\n\r", "[CAPACITY]:\t", "80 [GIGABYTE]\n\r"}));

  // One volume adds a group label and one item after the six drive lines. Its size goes through
  // the same gigabyte format: 10 x 2097152 gives 10.
  drive.Volumes = {{"/home", 2097152 * 10, "ext4"}};
  lines = BuildInfoLines(drive, Word);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6], std::string(1, infokinds::kGroupLabel) + "[LOGICAL_DRIVES]:\n\r");
  EXPECT_EQ(lines[7], std::string(1, infokinds::kGroupItem) + "/home\t10 [GIGABYTE]  ext4\n\r");
}

class Overview : public mainwintest::TMainWindowTest {};

TEST_F(Overview, ShowsTheDrivesInformationTemperatureAndLifetime) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  AddSasDriveWithVolume("B-SAS");
  StartList().Update();
  const std::vector<std::string> names = DriveNames();
  QWidget panel;
  panel.resize(623, 420);
  auto* sata = TKDDeviceFrame::CreateForDevice<TfrmMainDeviceFrame>(&panel, names[0], &panel);
  const std::string info = sata->slblGeneralInfo->text().toStdString();
  EXPECT_NE(info.find("Model:\tSAMSUNG HD501LJ\n\r"), std::string::npos) << info;
  EXPECT_NE(info.find("Capacity:\t465.8 GB\n\r"), std::string::npos) << info;
  // rfind from position 0 checks that the temperature text starts with its label.
  EXPECT_EQ(sata->slblTemperature->text().toStdString().rfind("Temperature: \t\t", 0), 0u);
  EXPECT_NE(sata->slblTemperature->text().toStdString().find("\u00B0 C"), std::string::npos);
  EXPECT_EQ(sata->sgbGeneralInfo->height(), sata->slblGeneralInfo->height() + 30);
  EXPECT_FALSE(sata->imgHDDStatus->pixmap().isNull());
  // The boxes keep to the right and bottom edges.
  EXPECT_EQ(sata->sgbGeneralInfo->x(), 623 - 273 - 30);
  EXPECT_EQ(sata->sgbCurrentInfo->y(), 420 - 32 - 78);
  EXPECT_EQ(sata->sgbSMARTState->y(), sata->sgbCurrentInfo->y());

  // The SAS drive: its power-on minutes from log page 3Eh, its volume.
  auto* sas = TKDDeviceFrame::CreateForDevice<TfrmMainDeviceFrame>(&panel, names[1], &panel);
  const std::string sasInfo = sas->slblGeneralInfo->text().toStdString();
  EXPECT_NE(sasInfo.find("Volumes:\n\r"), std::string::npos) << sasInfo;
  EXPECT_NE(sasInfo.find("/var/lib/data\t4 GB  xfs\n\r"), std::string::npos) << sasInfo;
  // 62 d 12 h is 1500 hours.
  EXPECT_EQ(sas->slblLifeTime->text().toStdString(), "Power-on time: \t\t62 d 12 h");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Overview, MissingStatusPictureIsReportedAndTheTextsStay) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  StartList().Update();
  // The pictures are removed after the list is started but before the frame first loads one.
  std::filesystem::remove_all(Folder / "StatusIcons");
  QWidget panel;
  auto* page =
      TKDDeviceFrame::CreateForDevice<TfrmMainDeviceFrame>(&panel, DriveNames()[0], &panel);
  ASSERT_EQ(Errors.size(), 1u);
  // The refresh loads the picture again and reports it again, so a second error appears.
  PostKDMessage(page, WM_REFRESH_VIEWS);
  guitest::ProcessPendingEvents();
  ASSERT_EQ(Errors.size(), 2u);
  EXPECT_NE(Errors[0].find("StatusIcons/"), std::string::npos);
  EXPECT_FALSE(page->slblSMARTState->text().isEmpty());
}

}  // namespace
}  // namespace kd
