// The NVMe drive in the main window: its overview (capacity of the formatted LBA size, why it is
// in the state it is in) and its health log page against the reference in the device file.
#include <gtest/gtest.h>

#include <clocale>

#include "MainWindowTestSupport.h"
#include "monitor/DeviceLookup.h"
#include "sim/NVMeTestDrive.h"
#include "views/qt/MainDeviceFrame.h"
#include "views/qt/NVMeHealthFrame.h"
#include "views/qt/PageRegistry.h"

namespace kd {
namespace {

using namespace nvmetest;

constexpr const char* kName = "TEST NVME DRIVE SN0001";

class NVMeWindow : public mainwintest::TMainWindowTest {
 protected:
  void SetUp() override {
    mainwintest::TMainWindowTest::SetUp();
    std::setlocale(LC_NUMERIC, "C");
    Panel.resize(740, 420);
  }

  TfrmNVMeHealth* HealthPage() {
    return TKDDeviceFrame::CreateForDevice<TfrmNVMeHealth>(&Panel, kName, &Panel);
  }

  static const TKDTreeNode& Row(TfrmNVMeHealth& page, const std::string& key) {
    for (const auto& node : page.Model->Root().Children) {
      if (node->As<TNVMeHealthNodeData>().Key == key) return *node;
    }
    throw std::runtime_error("no row " + key);
  }
  static std::string Cell(TfrmNVMeHealth& page, const std::string& key, int column) {
    return page.GetText(Row(page, key), column).toStdString();
  }

  QWidget Panel;
};

TEST_F(NVMeWindow, OverviewCapacityIsTheNamespaceSizeTimesItsBlockSizeAndTheStateSaysWhy) {
  struct TCase {
    const char* Name;
    uint64_t Blocks;
    uint8_t Shift;  // the formatted LBA data size, 2^Shift bytes
    TController Controller;
    THealth Health;
    const char* Capacity;
    const char* HealthText;
  };
  const TCase cases[] = {
      {"512-byte blocks", 2'000'000, 9, {}, {}, "1 GB", "good health"},
      // 2 000 000 x 4096 bytes = 7.63 GiB, not the 0.95 GiB of 512-byte sectors.
      {"4096-byte blocks", 2'000'000, 12, {}, {}, "7.6 GB", "good health"},
      // Past 2^32 blocks the whole namespace still counts: 5e9 x 4096 bytes.
      {"4096-byte blocks past 2^32", 5'000'000'000, 12, {}, {}, "19073.5 GB", "good health"},
      {"reliability degraded",
       2'000'000,
       9,
       {},
       {.CriticalWarning = 0x04},
       "",
       "reliability is degraded"},
      {"worn out", 2'000'000, 9, {}, {.Used = 100}, "", "end of its rated life"},
      {"at its warning temperature",
       2'000'000,
       9,
       {.WarningTemperatureK = 343},
       {.TemperatureK = 345},
       "",
       "warning threshold (70 °C)"},
      {"the temperature bit",
       2'000'000,
       9,
       {},
       {.CriticalWarning = 0x02},
       "",
       "temperature outside its limits"},
  };
  int serial = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    simtest::TTempFolder folder;
    TController controller = c.Controller;
    controller.Serial = "S" + std::to_string(++serial);
    WriteDrive(folder.Path(), "nvme", controller, c.Health);
    simtest::WriteBytes(folder.Path() / "nvme" / "nvme_identify_namespace.bin",
                        Namespace(c.Blocks, c.Shift));
    devtest::TInstalledSimulation installed(folder.Str());
    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    SetApplicationDeviceList(&list);
    list.Update();
    ASSERT_EQ(list.Count(), 1);
    auto* page = TKDDeviceFrame::CreateForDevice<TfrmMainDeviceFrame>(
        &Panel, "TEST NVME DRIVE " + controller.Serial, &Panel);
    const std::string info = page->slblGeneralInfo->text().toStdString();
    if (*c.Capacity) {
      EXPECT_NE(info.find(std::string("Capacity:\t") + c.Capacity + "\n\r"), std::string::npos)
          << info;
    }
    EXPECT_NE(page->slblSMARTState->text().toStdString().find(c.HealthText), std::string::npos)
        << page->slblSMARTState->text().toStdString();
    delete page;
    SetApplicationDeviceList(nullptr);
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(NVMeWindow, OverviewNamesTheWatchedValuesThatChanged) {
  WriteDrive(Sim.Path(), "nvme", {}, {.MediaErrors = 0, .ErrorLogEntries = 4});
  StartList().Update();
  {
    // The reference says the error log held 1 entry and the spare was 99 %; the power-on hours
    // differ too, but are not watched.
    auto file = DeviceFile(kName);
    file->WriteString("NVME ERROR_LOG_ENTRIES", "VALUE", "1");
    file->WriteString("NVME AVAILABLE_SPARE", "VALUE", "99");
    file->WriteString("NVME POWER_ON_HOURS", "VALUE", "3");
  }
  auto* page = TKDDeviceFrame::CreateForDevice<TfrmMainDeviceFrame>(&Panel, kName, &Panel);
  EXPECT_EQ(page->ShownState, dsParameterChanged);
  EXPECT_EQ(page->slblSMARTState->text().toStdString(),
            "A watched value of the health log has changed:\nAvailable spare, Error information "
            "log entries");
}

TEST_F(NVMeWindow, HealthPageMarksChangesAgainstTheReferenceUntilItIsStored) {
  WriteDrive(Sim.Path(), "nvme", {}, {.ErrorLogEntries = 4});
  StartList().Update();
  {
    TDeviceListLockGuard lock(*List);
    TKDDevice& drive = dynamic_cast<TKDDevice&>(List->Items(0));
    TDeviceLockGuard driveLock(drive);
    EXPECT_TRUE(NVMeHealthPageOffered(drive));
  }
  TfrmNVMeHealth* page = HealthPage();
  // Every value of the log, each with a description row.
  ASSERT_EQ(page->Model->Root().Children.size(), 17u);
  EXPECT_EQ(Cell(*page, "TEMPERATURE", TfrmNVMeHealth::colName), "Composite temperature");
  EXPECT_EQ(Cell(*page, "TEMPERATURE", TfrmNVMeHealth::colValue), "37 \u00B0C");
  EXPECT_EQ(Cell(*page, "TEMPERATURE", TfrmNVMeHealth::colNumber), "310");
  EXPECT_EQ(Cell(*page, "ERROR_LOG_ENTRIES", TfrmNVMeHealth::colNumber), "4");
  EXPECT_FALSE(page->GetCellHint(Row(*page, "MEDIA_ERRORS"), TfrmNVMeHealth::colName).isEmpty());
  EXPECT_EQ(TfrmNVMeHealth::ImageIndex(Row(*page, "ERROR_LOG_ENTRIES").As<TNVMeHealthNodeData>()),
            3);

  // The drive logs two more errors, runs another hour (not watched) and its spare falls to
  // its threshold.
  simtest::WriteBytes(
      Sim.Path() / "nvme" / "nvme_log_02.bin",
      Health({.Spare = 10, .SpareThreshold = 10, .PowerOnHours = 1001, .ErrorLogEntries = 6}));
  // A new drive.ini makes the simulation read the drive's files again.
  simtest::WriteText(Sim.Path() / "nvme" / "drive.ini", "[DRIVE]\nBUS=NVME\n");
  WithLockedDevice<TKDDevice>(List.get(), kName, [](TKDDevice& drive) {
    TDeviceOpenGuard open(drive);
    drive.Refresh();
  });
  page->UpdateView();
  struct TCase {
    const char* Key;
    const char* Number;
    const char* HexNumber;
    int Image;
    bool Green;
  };
  const TCase cases[] = {
      {"ERROR_LOG_ENTRIES", "6 (+2)", "06 (+02)", 1, true},    // watched and changed
      {"POWER_ON_HOURS", "1001 (+1)", "3E9 (+01)", 3, false},  // changed, not watched
      {"AVAILABLE_SPARE", "10 (-90)", "0A (-5A)", 0, true},    // at its threshold: danger
      {"MEDIA_ERRORS", "0", "00", 3, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    const TKDTreeNode& row = Row(*page, c.Key);
    EXPECT_EQ(Cell(*page, c.Key, TfrmNVMeHealth::colNumber), c.Number);
    EXPECT_EQ(TfrmNVMeHealth::ImageIndex(row.As<TNVMeHealthNodeData>()), c.Image);
    EXPECT_EQ(page->GetTextColor(row, TfrmNVMeHealth::colNumber).isValid(), c.Green);
  }
  page->miHexClick();
  EXPECT_EQ(page->miHex->text().toStdString(), "Dec");
  for (const TCase& c : cases) {
    EXPECT_EQ(Cell(*page, c.Key, TfrmNVMeHealth::colNumber), c.HexNumber) << c.Key;
  }
  page->miHexClick();

  // Storing the reference asks first; a No leaves everything as it is.
  Answer = false;
  page->miStoreReferenceClick();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find("health log"), std::string::npos) << Questions[0];
  guitest::ProcessPendingEvents();
  EXPECT_EQ(Cell(*page, "ERROR_LOG_ENTRIES", TfrmNVMeHealth::colNumber), "6 (+2)");
  Answer = true;
  page->miStoreReferenceClick();
  guitest::ProcessPendingEvents();
  EXPECT_EQ(Cell(*page, "ERROR_LOG_ENTRIES", TfrmNVMeHealth::colNumber), "6");
  EXPECT_EQ(Cell(*page, "POWER_ON_HOURS", TfrmNVMeHealth::colNumber), "1001");
  EXPECT_EQ(TfrmNVMeHealth::ImageIndex(Row(*page, "ERROR_LOG_ENTRIES").As<TNVMeHealthNodeData>()),
            3);
  // The spare is still at its threshold: the danger mark stays.
  EXPECT_EQ(TfrmNVMeHealth::ImageIndex(Row(*page, "AVAILABLE_SPARE").As<TNVMeHealthNodeData>()), 0);
  EXPECT_EQ(DeviceFile(kName)->ReadString("NVME ERROR_LOG_ENTRIES", "VALUE", ""), "6");

  // The page report: the health log as a table.
  const std::string report = (Folder / "health.txt").string();
  ChosenNames = {report};
  page->miSaveClick();
  ASSERT_EQ(DefaultNames.size(), 1u);
  EXPECT_EQ(DefaultNames[0], std::string(kName) + " NVMe health report.txt");
  const std::string text = mainwintest::ReadFile(report);
  EXPECT_NE(text.find("Error information log entries"), std::string::npos) << text;
  EXPECT_NE(text.find("Self-test log"), std::string::npos) << text;
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace kd
