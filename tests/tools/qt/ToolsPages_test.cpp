// The three maintenance pages driven as a user would, against simulated drives that keep their
// command state: what each page shows, what its buttons send, and what the drive says after.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "../ToolsTestSupport.h"
#include "foundation/IniFile.h"
#include "gui/GuiTestSupport.h"
#include "monitor/ApplicationDevices.h"
#include "tools/qt/ATAFeaturesFrame.h"
#include "tools/qt/SCSICachingCfgFrame.h"
#include "tools/qt/SelfTestFrame.h"

namespace kd {
namespace {

using toolstest::kFujitsu;
using toolstest::kIntel;
using toolstest::kSamsung;
using toolstest::kSas;
using toolstest::kToshiba;

// Converts a widget's QString to std::string, so EXPECT_EQ can compare it with plain literals and
// print both sides readably when it fails.
std::string S(const QString& text) {
  return text.toStdString();
}

// The simulated drives of the maintenance tests as the program's device list, with the
// application object and the error display captured. The program folder of the fixture names
// the shipped English language file.
class ToolsPages : public toolstest::TToolsTest {
 protected:
  // The application object has to exist before any widget is built; the error display sends each
  // message the pages would show into Errors, so a test can count and read them.
  void SetUp() override {
    guitest::App();
    SetErrorDisplay([this](const std::string& message) { Errors.push_back(message); });
  }
  // The pages go first, while the device list and the trace they use still exist; pending events
  // then run before the application's pointer to the list is cleared and the base fixture frees
  // the list, the trace and the simulation, in that order.
  void TearDown() override {
    Parent.reset();
    guitest::ProcessPendingEvents();
    SetApplicationDeviceList(nullptr);
    SetErrorDisplay(nullptr);
    toolstest::TToolsTest::TearDown();
  }

  // Start() clears the trace after the first read, so Changes() covers only what happens from here
  // on, page creation included; the application's device list is set before any page is made.
  TDeviceList& StartList() {
    TDeviceList& list = Start();
    SetApplicationDeviceList(&list);
    Parent = std::make_unique<QWidget>();
    Parent->resize(700, 400);
    return list;
  }

  template <class TFrame>
  TFrame* Page(const std::string& name) {
    return TKDDeviceFrame::CreateForDevice<TFrame>(Parent.get(), name, Parent.get());
  }

  std::unique_ptr<QWidget> Parent;
  std::vector<std::string> Errors;
};

// ---- self-test page

TEST_F(ToolsPages, SelfTestRunsShowsItsPercentageAndTheRunButtonAbortsIt) {
  AddToshiba();
  StartList();
  // The Toshiba corpus drive offers short (2 min) and extended (71 min) tests but no conveyance
  // test, so that button is disabled and short is chosen first.
  auto* page = Page<TfrmSelfTestFrame>(kToshiba);
  EXPECT_TRUE(page->srbShort->isEnabled());
  EXPECT_TRUE(page->srbExtended->isEnabled());
  EXPECT_FALSE(page->srbConveyance->isEnabled());
  EXPECT_TRUE(page->srbShort->isChecked());
  EXPECT_EQ(S(page->slblTestDescription->text()),
            "A quick check of the drive's electronics, heads and a small part of the surface. It "
            "takes about 2 min. You can keep working while it runs.");
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Run test");

  // Choosing a test shows its description.
  page->srbExtended->click();
  EXPECT_NE(S(page->slblTestDescription->text()).find("about 71 min"), std::string::npos);
  page->srbShort->click();

  // The trace line holds features D4, count 00, LBA low 01 and the S.M.A.R.T. signature 4F C2 with
  // command B0: the ATA S.M.A.R.T. EXECUTE OFF-LINE IMMEDIATE with the short-test code 01.
  page->sbitbtnExecute->click();
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 D4 00 01 4F C2 A0 B0"});
  EXPECT_EQ(S(page->slblLastTestStatus->text()), "Short self-test is running: 10% done.");
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Abort test");
  // The page stores the started test's name in the drive's INI file; the next test writes this key
  // itself to steer which test a new page chooses.
  EXPECT_EQ(TIniFile(DeviceFileName(kToshiba)).ReadString("SELF-TEST", "LAST SELF-TEST NAME", ""),
            "Short self-test");
  // While it runs, the page reads the drive again by itself.
  EXPECT_TRUE(page->tmrProgress->isActive());
  Mark();
  // Emits the timer's timeout signal at once instead of waiting for its interval; the trace was
  // cleared just before, so any line proves that the tick read the drive.
  QMetaObject::invokeMethod(page->tmrProgress, "timeout");
  EXPECT_FALSE(Lines().empty()) << "the progress timer did not read the drive";

  Mark();
  // While a test runs, the run button aborts whatever is chosen, so choosing extended first
  // changes nothing: the same command goes out with 7F, the abort code, in the LBA low byte.
  page->srbExtended->click();
  page->sbitbtnExecute->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 D4 00 7F 4F C2 A0 B0"});
  EXPECT_EQ(S(page->slblLastTestStatus->text()),
            "The last self-test was aborted by the user or the computer.");
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Run test");
  EXPECT_FALSE(page->tmrProgress->isActive()) << "the progress timer runs on after the test";
  EXPECT_TRUE(page->srbShort->isChecked());  // the last test started
}

TEST_F(ToolsPages, SelfTestWithNothingChosenOnlyRefreshesAndARefusalIsShown) {
  AddToshiba();
  StartList();
  // A stale name of a test the drive does not offer, so the new page checks no test at all.
  Drive(kToshiba).DevFile()->WriteString("SELF-TEST", "LAST SELF-TEST NAME",
                                         "Conveyance self-test");
  auto* page = Page<TfrmSelfTestFrame>(kToshiba);
  EXPECT_FALSE(page->CheckedTest());  // the drive has no conveyance test
  Mark();
  // With no test chosen the button only refreshes the drive: the trace holds reads and nothing
  // that the Changes filter keeps.
  page->sbitbtnExecute->click();
  EXPECT_TRUE(Changes().empty());
  EXPECT_FALSE(Lines().empty());  // the refresh read the drive

  // Forced onto the conveyance test (as a stale page might be), the drive refuses it.
  page->srbConveyance->setEnabled(true);
  page->srbConveyance->click();
  // The drive refuses; the message starts with the test's name, and an OpenCount of 0 shows that
  // the drive was closed again after the failure.
  page->sbitbtnExecute->click();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "Conveyance self-test exec error");
  EXPECT_EQ(Drive(kToshiba).OpenCount(), 0);
  // Still usable.
  page->srbShort->click();
  page->sbitbtnExecute->click();
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Abort test");
}

// The SAS drive has no S.M.A.R.T.: the radio buttons keep their captions, but there is no status,
// no description and no chosen test.
TEST_F(ToolsPages, SelfTestOfADriveWithoutSmartShowsOnlyItsCaptions) {
  AddSas();
  StartList();
  auto* page = Page<TfrmSelfTestFrame>(kSas);
  EXPECT_EQ(S(page->srbShort->text()), "Short self-test");
  EXPECT_EQ(S(page->sgbLastTestStatus->title()), "Last test");
  EXPECT_TRUE(page->slblLastTestStatus->text().isEmpty());
  EXPECT_TRUE(page->slblTestDescription->text().isEmpty());
  EXPECT_FALSE(page->CheckedTest());
}

TEST_F(ToolsPages, NVMeSelfTestStartsAndAbortsDeviceSelfTestAndListsTheResults) {
  AddNVMe();
  StartList();
  const std::string name = "TEST NVME DRIVE SN0001";
  auto* page = Page<TfrmSelfTestFrame>(name);
  // The page has to be shown and its events processed before isVisible() means anything; on this
  // drive the conveyance button is hidden, not just disabled as on the ATA drives.
  Parent->show();
  guitest::ProcessPendingEvents();
  // Short and extended (the controller's 5 minutes); there is no conveyance test.
  EXPECT_TRUE(page->srbShort->isEnabled());
  EXPECT_TRUE(page->srbExtended->isEnabled());
  EXPECT_FALSE(page->srbConveyance->isVisible());
  EXPECT_TRUE(page->srbShort->isChecked());
  EXPECT_NE(S(page->slblTestDescription->text()).find("at most 2 min"), std::string::npos);
  page->srbExtended->click();
  EXPECT_NE(S(page->slblTestDescription->text()).find("about 5 min"), std::string::npos);
  page->srbShort->click();
  EXPECT_TRUE(page->sgbLastResults->isVisible());
  EXPECT_EQ(page->stwLastResults->topLevelItemCount(), 0);

  // Opcode 14h is the NVMe Device Self-test admin command, sent to all namespaces (FFFFFFFF) with
  // 1, a short test, in the next dword.
  page->sbitbtnExecute->click();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(Changes(), std::vector<std::string>{"NVME 14 FFFFFFFF 00000001 00000000 00000000 "
                                                "00000000 00000000 00000000"});
  EXPECT_EQ(S(page->slblLastTestStatus->text()).rfind("Short self-test is running: ", 0), 0u)
      << S(page->slblLastTestStatus->text());
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Abort test");
  EXPECT_TRUE(page->tmrProgress->isActive());

  // The run button now aborts, whatever is chosen.
  Mark();
  // As on ATA, the run button now aborts: the same dword becomes F, and the aborted short test
  // appears as the only row of the results list.
  page->srbExtended->click();
  page->sbitbtnExecute->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"NVME 14 FFFFFFFF 0000000F 00000000 00000000 "
                                                "00000000 00000000 00000000"});
  EXPECT_EQ(S(page->slblLastTestStatus->text()),
            "The last self-test was aborted by the user or the computer.");
  EXPECT_EQ(S(page->sbitbtnExecute->text()), "Run test");
  EXPECT_FALSE(page->tmrProgress->isActive());
  ASSERT_EQ(page->stwLastResults->topLevelItemCount(), 1);
  const QTreeWidgetItem* result = page->stwLastResults->topLevelItem(0);
  EXPECT_EQ(S(result->text(0)), "Short self-test");
  EXPECT_EQ(S(result->text(1)), "1000");
  EXPECT_EQ(S(result->text(2)), "aborted by a command");
  EXPECT_EQ(TIniFile(DeviceFileName(name)).ReadString("SELF-TEST", "LAST SELF-TEST NAME", ""),
            "Short self-test");
}

// ---- ATA features page

TEST_F(ToolsPages, FeaturesLoadWithEverySetButtonDisabledAndReloadAfterAnAAMChange) {
  AddToshiba();
  StartList();
  // AAM is on at 128 with 254 recommended, so the bar spans 128 to 254 and starts at the current
  // level.
  auto* page = Page<TfrmATAFeaturesFrame>(kToshiba);
  EXPECT_EQ(S(page->gbAAMSettings->title()), "Acoustic management");
  EXPECT_EQ(page->trkbAAMValue->minimum(), 128);
  EXPECT_EQ(page->trkbAAMValue->maximum(), 254);
  EXPECT_EQ(page->trkbAAMValue->value(), 128);
  EXPECT_EQ(S(page->lblAAMCurrent->text()), "Level: 128");
  EXPECT_EQ(S(page->lblAAMVendor->text()), "Recommended level: 254");
  EXPECT_EQ(page->trkbAPMValue->minimum(), 1);
  EXPECT_EQ(page->trkbAPMValue->value(), 128);
  EXPECT_EQ(page->trkbStandbyTimerValue->maximum(), 253);
  // Loading the drive's values is not a user change, so every Save button starts disabled.
  for (QPushButton* b :
       {page->btnSaveAAMSettings, page->btnSaveAPMSettings, page->btnSaveStandbyTimerSettings}) {
    EXPECT_FALSE(b->isEnabled()) << S(b->text());
  }
  EXPECT_EQ(S(page->btnEnableAAMSettings->text()), "Disable");
  // The tag follows the button's state: 1 while it offers Disable, 0 once it offers Enable.
  EXPECT_EQ(TfrmATAFeaturesFrame::Tag(page->btnEnableAAMSettings), 1);

  // The user moves the bar and sets 200; the page reloads from a fresh IDENTIFY.
  page->trkbAAMValue->setValue(200);
  EXPECT_TRUE(page->btnSaveAAMSettings->isEnabled());
  // SET FEATURES (EF) with feature 42, enable AAM, and the level 200 = C8h in the count register;
  // the page then reloads from the drive and Save goes grey again.
  page->btnSaveAAMSettings->click();
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 42 C8 00 00 00 A0 EF"});
  EXPECT_EQ(page->trkbAAMValue->value(), 200);
  EXPECT_EQ(S(page->lblAAMCurrent->text()), "Level: 200");
  EXPECT_FALSE(page->btnSaveAAMSettings->isEnabled());
  EXPECT_FALSE(page->Initializing);

  // Disable flips word 86 bit 9; the bar shows 254 and goes grey; Enable sets 254.
  Mark();
  // Feature C2 turns AAM off, which clears bit 9 (0200h) of IDENTIFY word 86 as a separate list
  // reads it.
  page->btnEnableAAMSettings->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 C2 00 00 00 00 A0 EF"});
  EXPECT_EQ(FreshIdentify(kToshiba)[86] & 0x0200, 0);
  EXPECT_FALSE(page->trkbAAMValue->isEnabled());
  EXPECT_EQ(page->trkbAAMValue->value(), 254);
  EXPECT_EQ(S(page->btnEnableAAMSettings->text()), "Enable");
  EXPECT_EQ(TfrmATAFeaturesFrame::Tag(page->btnEnableAAMSettings), 0);
  EXPECT_TRUE(page->btnEnableAAMSettings->isEnabled());
  Mark();
  // Enable sends feature 42 with FEh = 254, the level the grey bar showed, and bit 9 of word 86 is
  // set again.
  page->btnEnableAAMSettings->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 42 FE 00 00 00 A0 EF"});
  EXPECT_NE(FreshIdentify(kToshiba)[86] & 0x0200, 0);
}

TEST_F(ToolsPages, FeaturesAPMFollowsWord91AndTheLanguageReloadKeepsTheUsersPositions) {
  AddFujitsu();
  StartList();
  auto* page = Page<TfrmATAFeaturesFrame>(kFujitsu);
  EXPECT_EQ(page->trkbAPMValue->value(), 128);  // word 91 = 4080h
  // Two unsaved moves: UpdateView keeps them instead of reloading the drive's values, and the
  // moved APM bar keeps Save enabled.
  page->trkbAPMValue->setValue(1);
  page->trkbAAMValue->setValue(140);
  page->UpdateView();  // a refresh or language change
  EXPECT_EQ(page->trkbAPMValue->value(), 1);
  EXPECT_EQ(page->trkbAAMValue->value(), 140);
  EXPECT_TRUE(page->btnSaveAPMSettings->isEnabled());

  // Feature 05 enables APM with level 1 in the count register, after which the low byte of word 91
  // reads 1.
  page->btnSaveAPMSettings->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 05 01 00 00 00 A0 EF"});
  EXPECT_EQ(FreshIdentify(kFujitsu)[91] & 0xFF, 1);
  EXPECT_EQ(page->trkbAPMValue->value(), 1);
  // The reload takes the drive's AAM level again.
  EXPECT_EQ(page->trkbAAMValue->value(), Drive(kFujitsu).Identify().CurrentAAMValue());

  // Disabling APM sends feature 85 and clears bit 3 (0008h) of word 86; the bar goes grey and the
  // button offers Enable.
  Mark();
  page->btnEnableAPMSettings->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 85 00 00 00 00 A0 EF"});
  EXPECT_EQ(FreshIdentify(kFujitsu)[86] & 0x0008, 0);
  EXPECT_FALSE(page->trkbAPMValue->isEnabled());
  EXPECT_EQ(S(page->btnEnableAPMSettings->text()), "Enable");
}

TEST_F(ToolsPages, FeaturesOfDrivesWithoutAAMOrAPMAreDisabledAndARefusalIsShown) {
  AddSamsung();
  AddIntel();
  StartList();
  // The Intel drive has neither feature: both group titles say so and all their controls are
  // disabled, while the spin-up button stays enabled.
  auto* intel = Page<TfrmATAFeaturesFrame>(kIntel);
  EXPECT_EQ(S(intel->gbAAMSettings->title()), "Acoustic management (not supported)");
  EXPECT_EQ(S(intel->gbAPMSettings->title()), "Power management (not supported)");
  for (QWidget* w : std::initializer_list<QWidget*>{
           intel->trkbAAMValue, intel->btnEnableAAMSettings, intel->btnSaveAAMSettings,
           intel->trkbAPMValue, intel->btnEnableAPMSettings, intel->btnSaveAPMSettings}) {
    EXPECT_FALSE(w->isEnabled());
  }
  EXPECT_TRUE(intel->btnSpinUp->isEnabled());

  // AAM supported but off: bar disabled at 254, vendor 254, the button enables it at 254.
  auto* samsung = Page<TfrmATAFeaturesFrame>(kSamsung);
  // The Samsung drive supports AAM but has it off, so the bar is grey at 254 and Enable sends
  // level 254.
  EXPECT_FALSE(samsung->trkbAAMValue->isEnabled());
  EXPECT_EQ(samsung->trkbAAMValue->value(), 254);
  EXPECT_EQ(S(samsung->lblAAMVendor->text()), "Recommended level: 254");
  EXPECT_EQ(S(samsung->btnEnableAAMSettings->text()), "Enable");
  samsung->btnEnableAAMSettings->click();
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 42 FE 00 00 00 A0 EF"});
  EXPECT_TRUE(samsung->trkbAAMValue->isEnabled());

  // A command the drive refuses: the error is shown, the button stays disabled, the drive is
  // closed again, and the page goes on working.
  samsung->btnEnableAPMSettings->setEnabled(true);
  samsung->btnEnableAPMSettings->click();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].rfind("APM enable error; ", 0), 0u) << Errors[0];
  EXPECT_FALSE(samsung->btnEnableAPMSettings->isEnabled());
  EXPECT_EQ(Drive(kSamsung).OpenCount(), 0);
  Mark();
  // Lines, not Changes: the idle button sends IDLE IMMEDIATE (E1) and nothing else, not even a
  // refresh read.
  samsung->btnSpinDownByIdle->click();
  EXPECT_EQ(Lines(), std::vector<std::string>{"ATA 2 00 00 00 00 00 A0 E1"});
}

TEST_F(ToolsPages, FeaturesOfADriveWithoutPowerManagementDisableTheSpindleAndTheReset) {
  // The Toshiba disk with IDENTIFY word 82 bit 3 (power management feature set) cleared.
  const std::string dir =
      Sim.AddIniDrive("NoPM", "[DRIVE]\nBUS=SATA\n", "TOSHIBA_MK1651GSY--38IGT0G5T");
  std::vector<uint8_t> identify = simtest::ReadBytes(dir + "/identify.bin");
  // Bit 3 of word 82 lies in the word's low byte, byte 2 × 82 of the little-endian data.
  identify[2 * 82] &= static_cast<uint8_t>(~0x08);
  // When byte 510 holds the checksum signature A5h, byte 511 must make all 512 bytes sum to 0 mod
  // 256; it is zeroed first so that the sum leaves out the old checksum, then set to the sum's
  // negation.
  if (identify[510] == 0xA5) {
    identify[511] = 0;
    identify[511] = static_cast<uint8_t>(-simtest::Sum(identify));
  }
  simtest::WriteBytes(dir + "/identify.bin", identify);
  StartList();
  auto* page = Page<TfrmATAFeaturesFrame>(kToshiba);
  EXPECT_EQ(S(page->gbStandbySettings->title()), "Standby timer (not supported)");
  for (QWidget* w : std::initializer_list<QWidget*>{
           page->btnSpinUp, page->btnSpinDownByStandby, page->btnSpinDownByIdle,
           page->btnSpinDownBySleep, page->btnDisableStandbyTimer, page->lblStandbyTimerCurrent}) {
    EXPECT_FALSE(w->isEnabled());
  }
  // Only the timer bar stays enabled; the spindle buttons, the disable button and the timer label
  // follow word 82.
  EXPECT_TRUE(page->trkbStandbyTimerValue->isEnabled());
  // AAM and APM are still offered.
  EXPECT_TRUE(page->btnEnableAAMSettings->isEnabled());
  EXPECT_TRUE(page->btnEnableAPMSettings->isEnabled());
}

TEST_F(ToolsPages, FeaturesSpindleAndStandbyTimerButtons) {
  AddToshiba();
  StartList();
  auto* page = Page<TfrmATAFeaturesFrame>(kToshiba);
  // Each button must send exactly its one command, with no refresh, and stay enabled; spin-up goes
  // out as a SCSI VERIFY(10) (2Fh) of 64h = 100 blocks from LBA 0, and spin-down as STANDBY, IDLE
  // and SLEEP IMMEDIATE (E0, E1, E6).
  const struct {
    QPushButton* Button;
    const char* Command;
  } cases[] = {
      {page->btnSpinDownByStandby, "ATA 2 00 00 00 00 00 A0 E0"},
      {page->btnSpinDownByIdle, "ATA 2 00 00 00 00 00 A0 E1"},
      {page->btnSpinDownBySleep, "ATA 2 00 00 00 00 00 A0 E6"},
      {page->btnSpinUp, "CDB 2F 00 00 00 00 00 00 00 64 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    Mark();
    c.Button->click();
    EXPECT_EQ(Lines(), std::vector<std::string>{c.Command});
    EXPECT_TRUE(c.Button->isEnabled());
  }

  // Timer value 241 is 30 minutes in the ATA standby encoding (241 to 251 count (n − 240) × 30
  // min); Save sends it as F1h in the count register of STANDBY (E2).
  page->trkbStandbyTimerValue->setValue(241);
  EXPECT_EQ(S(page->lblStandbyTimerCurrent->text()), "Spin down when idle for 30 minutes");
  Mark();
  page->btnSaveStandbyTimerSettings->click();
  EXPECT_EQ(Lines(), std::vector<std::string>{"ATA 2 00 F1 00 00 00 A0 E2"});
  EXPECT_FALSE(page->btnSaveStandbyTimerSettings->isEnabled());

  Mark();
  // STANDBY with count 0 turns the timer off; the bar falls back to its minimum 1, shown as 1 × 5
  // s, and Save stays disabled because this was not a user move.
  page->btnDisableStandbyTimer->click();
  EXPECT_EQ(Lines(), std::vector<std::string>{"ATA 2 00 00 00 00 00 A0 E2"});
  EXPECT_EQ(page->trkbStandbyTimerValue->value(), 1);
  EXPECT_EQ(S(page->lblStandbyTimerCurrent->text()), "Spin down when idle for 5 seconds");
  EXPECT_FALSE(page->btnSaveStandbyTimerSettings->isEnabled());
  EXPECT_TRUE(page->btnDisableStandbyTimer->isEnabled());
  EXPECT_TRUE(Errors.empty());
}

// ---- SCSI caching page

TEST_F(ToolsPages, CachingLoadsTheSwitchesWithoutEnablingSaveAndSendsTheUsersChange) {
  AddSas();
  StartList();
  auto* page = Page<TfrmSCSICachingCfgFrame>(kSas);
  // The simulated SAS drive reports both caches on, and loading this state does not enable Save.
  EXPECT_TRUE(page->schbReadCacheEnable->isChecked());
  EXPECT_TRUE(page->schbWriteCacheEnable->isChecked());
  EXPECT_TRUE(page->srbToRAM->isChecked());
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_TRUE(page->sgbCacheSettings->title().isEmpty());

  page->schbWriteCacheEnable->click();
  EXPECT_TRUE(page->btnSave->isEnabled());
  page->UpdateView();  // a language reload keeps the unsaved choice
  EXPECT_FALSE(page->schbWriteCacheEnable->isChecked());
  page->srbToHDD->click();
  page->btnSave->click();
  EXPECT_TRUE(Errors.empty());
  bool selected = false;
  for (const toolstest::TTracedCommand& c : Commands()) {
    // Only MODE SELECT(10) commands (opcode 55h) are checked; the save also reads the drive.
    if (c.Line.rfind("CDB 55 ", 0) != 0) continue;
    selected = true;
    // The header and the page, without a block descriptor (a descriptor would ask for a block
    // length at the next format).
    EXPECT_EQ(c.Line, "CDB 55 11 00 00 00 00 00 00 1C 00");
    ASSERT_EQ(c.Sent.size(), 28u);
    // Byte 7 is the low byte of the block descriptor length in the 8-byte header, so the caching
    // page starts at byte 8.
    EXPECT_EQ(c.Sent[7], 0x00);
    // Byte 2 of the caching page holds WCE (04h) and RCD (01h); 10h has both clear, which means
    // write cache off and read cache on.
    EXPECT_EQ(c.Sent[8 + 2], 0x10);
  }
  EXPECT_TRUE(selected);
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_FALSE(page->schbWriteCacheEnable->isChecked());  // as the drive now reports it
  // The drive's SCSI identification, read again after the save, agrees.
  EXPECT_FALSE(Drive(kSas).SCSIIdentify().CacheWriteEnabled);
}

TEST_F(ToolsPages, CachingOfADriveThatRefusesShowsTheErrorAndWaitsForTheNextChange) {
  AddSamsung();
  StartList();
  auto* page = Page<TfrmSCSICachingCfgFrame>(kSamsung);
  // No SCSI identification for this drive: the switches stay unchecked.
  EXPECT_FALSE(page->schbReadCacheEnable->isChecked());
  EXPECT_FALSE(page->schbWriteCacheEnable->isChecked());
  page->schbWriteCacheEnable->click();  // read cache off (RCD) cannot change here
  page->btnSave->click();
  ASSERT_EQ(Errors.size(), 1u);
  // Sense key 5 is ILLEGAL REQUEST; the message names the failing step first.
  EXPECT_EQ(Errors[0], "SCSI Select Sense error; SCSI Command sending error (sense key: 5)");
  // After a refusal Save stays disabled until the next change, and the drive has been closed
  // again.
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_EQ(Drive(kSamsung).OpenCount(), 0);
  // The next change enables Save again; pressing it adds no further message.
  page->schbReadCacheEnable->click();
  EXPECT_TRUE(page->btnSave->isEnabled());
  page->btnSave->click();
  EXPECT_EQ(Errors.size(), 1u);
}

}  // namespace
}  // namespace kd
