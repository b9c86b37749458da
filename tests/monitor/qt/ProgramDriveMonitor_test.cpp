#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../device_model/DeviceListSimFolder.h"
#include "../../sim/NVMeTestDrive.h"
#include "../KDDeviceTestSupport.h"
#include "device_model/DeviceList.h"
#include "foundation/KDIniFile.h"
#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"
#include "monitor/UpdateDevicesThread.h"
#include "monitor/qt/ProgramDriveMonitor.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// The shipped demonstration folder: five drives, one of them (the Maxtor) below a threshold.
class ProgramDriveMonitorTest : public ::testing::Test {
 protected:
  ProgramDriveMonitorTest() {
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "demo", Folder.Path(), fs::copy_options::recursive);
  }

  simtest::TTempFolder Folder;
  devtest::TInstalledSimulation Simulation{Folder.Path().string()};
  kdtest::TProgramFolder Program;
};

const TDriveSnapshot* Named(const std::vector<TDriveSnapshot>& drives, const std::string& part) {
  auto it = std::find_if(drives.begin(), drives.end(), [&](const TDriveSnapshot& d) {
    return d.DeviceName.find(part) != std::string::npos;
  });
  return it == drives.end() ? nullptr : &*it;
}

TEST_F(ProgramDriveMonitorTest, UpdatedListGivesTheTrayEveryDriveWithItsJudgement) {
  auto monitor = CreateProgramDriveMonitor();
  ASSERT_NE(monitor->List(), nullptr);
  TKDIniFile settings(SettingsFileName());
  EXPECT_TRUE(monitor->Snapshot(settings).empty()) << "nothing before the first update";

  monitor->Updater().Update();
  const auto drives = monitor->Snapshot(settings);
  ASSERT_EQ(drives.size(), 6u);  // the demo drives, the NVMe one among them
  const TDriveSnapshot* maxtor = Named(drives, "Maxtor 96147H8");
  const TDriveSnapshot* samsung = Named(drives, "SAMSUNG HD501LJ");
  ASSERT_NE(maxtor, nullptr);
  ASSERT_NE(samsung, nullptr);
  // The failing Maxtor says so itself (S.M.A.R.T. RETURN STATUS): danger, with its reason.
  EXPECT_EQ(maxtor->State, dsDanger);
  EXPECT_EQ(maxtor->Reason, "in danger: the drive reports that it is failing");
  EXPECT_EQ(samsung->State, dsGood);
  EXPECT_EQ(samsung->Reason, "");
  EXPECT_GT(samsung->Temperature, 0);
  EXPECT_FALSE(samsung->ShowTemperatureIcon) << "a new drive's device file has the icon off";
  for (const auto& d : drives) EXPECT_NE(d.Binding, nullptr);

  std::vector<uint8_t> states;
  for (const auto& d : drives) states.push_back(d.State);
  const TTraySummary summary = SummarizeDriveStates(states);
  EXPECT_EQ(summary.State, TTrayState::tsDanger);
  EXPECT_EQ(drives[static_cast<size_t>(summary.AlarmIndex)].DeviceName, maxtor->DeviceName);

  // A second update keeps the same drive objects, so temperature icons stay bound to them.
  monitor->Updater().Update();
  const auto again = monitor->Snapshot(settings);
  ASSERT_EQ(again.size(), drives.size());
  for (size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(again[i].Binding, drives[i].Binding);
}

// The NVMe SSD's temperature icon: its composite temperature (311 K) and the icon switch of its
// device file reach the tray like any drive's.
TEST_F(ProgramDriveMonitorTest, NVMeDriveGivesTheTrayItsTemperatureAndIconSwitch) {
  auto monitor = CreateProgramDriveMonitor();
  TKDIniFile settings(SettingsFileName());
  monitor->Updater().Update();
  const auto first = monitor->Snapshot(settings);
  const TDriveSnapshot* nvme = Named(first, "KDX NV512");
  ASSERT_NE(nvme, nullptr);
  EXPECT_EQ(nvme->State, dsGood);
  EXPECT_EQ(nvme->Temperature, 38);
  EXPECT_FALSE(nvme->ShowTemperatureIcon);
  const std::string name = nvme->DeviceName;
  {
    auto file = OpenDeviceFile(name);
    file->WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
    file->WriteInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0x00FF00);
  }
  const auto drives = monitor->Snapshot(settings);
  nvme = Named(drives, "KDX NV512");
  ASSERT_NE(nvme, nullptr);
  EXPECT_TRUE(nvme->ShowTemperatureIcon);
  EXPECT_EQ(nvme->TemperatureIconColor, 0x00FF00);
  EXPECT_EQ(nvme->Temperature, 38);
}

// In a Russian interface a drive's reason reaches the tray in Russian, from the language file:
// the NVMe drive's from its health log, the failing ATA drive's from its own verdict.
TEST_F(ProgramDriveMonitorTest, DrivesGiveTheTrayTheirReasonInTheUsersLanguage) {
  const std::string russian =
      (fs::path(RODAR_SOURCE_DIR) / "data" / "Language" / "Russian" / "Russian.lng").string();
  TKDIniFile settings(SettingsFileName());
  settings.WriteString(Settings::LangFilePath.Section, Settings::LangFilePath.Key, russian);
  nvmetest::WriteDrive(Folder.Path(), "NVMe-Worn", {.Serial = "WORN-1"}, {.CriticalWarning = 0x04});
  auto monitor = CreateProgramDriveMonitor();
  monitor->Updater().Update();
  const auto drives = monitor->Snapshot(settings);
  const TDriveSnapshot* worn = Named(drives, "WORN-1");
  const TDriveSnapshot* maxtor = Named(drives, "Maxtor 96147H8");
  ASSERT_NE(worn, nullptr);
  ASSERT_NE(maxtor, nullptr);
  EXPECT_EQ(worn->State, dsDanger);
  TKDIniFile language(russian);
  const std::string expected = LangString(language, "NVME", "LNG_NVME_REASON_RELIABILITY");
  ASSERT_NE(expected.find("Накопитель"), std::string::npos) << expected;
  EXPECT_EQ(worn->LocalReason, expected);
  EXPECT_EQ(maxtor->State, dsDanger);
  EXPECT_EQ(maxtor->LocalReason, LangString(language, "MAIN DEVICE FRAME", "LNG_REASON_FAILING"));
  EXPECT_NE(maxtor->LocalReason.find("Диск"), std::string::npos) << maxtor->LocalReason;
}

TEST_F(ProgramDriveMonitorTest, RemovedDriveLeavesTheListAndTheSummary) {
  auto monitor = CreateProgramDriveMonitor();
  TKDIniFile settings(SettingsFileName());
  monitor->Updater().Update();
  ASSERT_EQ(monitor->Snapshot(settings).size(), 6u);

  fs::remove(Folder.Path() / "Maxtor-96147H8.blob");
  fs::remove(Folder.Path() / "Maxtor-96147H8.medium");
  monitor->Updater().Update();
  const auto drives = monitor->Snapshot(settings);
  EXPECT_EQ(drives.size(), 5u);
  EXPECT_EQ(Named(drives, "Maxtor"), nullptr);
  std::vector<uint8_t> states;
  for (const auto& d : drives) states.push_back(d.State);
  EXPECT_EQ(SummarizeDriveStates(states).State, TTrayState::tsGood);
}

}  // namespace
}  // namespace kd

namespace kd {
namespace {

// A drive whose folder entry is replaced by one that flags a failure (the same names) is in
// danger after the next update.
TEST_F(ProgramDriveMonitorTest, ReplacedDriveIsJudgedOnItsNewData) {
  auto monitor = CreateProgramDriveMonitor();
  TKDIniFile settings(SettingsFileName());
  monitor->Updater().Update();
  const auto before = monitor->Snapshot(settings);
  const TDriveSnapshot* usb = Named(before, "WDC WD5000AAKS");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->State, dsGood);

  const fs::path failing = Folder.Path() / ".failing";
  fs::copy(Folder.Path() / "USB-JMicron", failing);
  {
    // the first attribute's pre-failure flag, set by the drive
    std::fstream data(failing / "smart_data.bin", std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(4);
    data.put('\x01');
  }
  fs::remove_all(Folder.Path() / "USB-JMicron");
  fs::rename(failing, Folder.Path() / "USB-JMicron");

  monitor->Updater().Update();
  const auto after = monitor->Snapshot(settings);
  usb = Named(after, "WDC WD5000AAKS");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->State, dsDanger);
}

}  // namespace
}  // namespace kd
