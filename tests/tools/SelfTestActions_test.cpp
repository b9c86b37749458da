/*
 * Tests the self-test page tools on simulated drives: reading which tests a drive offers, which
 * one is checked and its progress text, and starting or aborting a test with SMART EXECUTE
 * OFF-LINE IMMEDIATE. Progress only shows after RefreshDrive rereads the drive, and the run action
 * aborts whenever a test is running. The name of the last started test is kept in the drive's
 * device file under SELF-TEST and decides which test is checked. Texts come from the English
 * language file loaded by the fixture.
 */
#include "tools/SelfTestActions.h"

#include <gtest/gtest.h>

#include "ToolsTestSupport.h"
#include "foundation/IniFile.h"
#include "monitor/LanguageSnapshot.h"

namespace kd {
namespace {

using toolstest::kSas;
using toolstest::kToshiba;

// EXECUTE OFF-LINE IMMEDIATE with a subcommand, as the trace shows it (ATA pass-through).
std::string Execute(const char* subcommand) {
  // B0h is SMART, D4h its EXECUTE OFF-LINE IMMEDIATE feature and 4Fh C2h the SMART signature. The
  // subcommand goes in the LBA low byte: 01 for short, 02 for extended, 7F for abort.
  return std::string("ATA 2 D4 00 ") + subcommand + " 4F C2 A0 B0";
}

class SelfTestActions : public toolstest::TToolsTest {
 protected:
  TLanguageText English() { return Lang.Lookup(); }
  // The snapshot owns the loaded language file, so it lives as long as the fixture and serves
  // every English() call.
  TLanguageSnapshot Lang{std::make_unique<TKDIniFile>(std::string(RODAR_SOURCE_DIR) +
                                                      "/data/Language/English/English.lng")};
};

TEST_F(SelfTestActions, ShortTestRunsShowsItsProgressAndIsAbortedWhateverIsChosen) {
  AddToshiba();
  TDeviceList& list = Start();

  std::optional<TSelfTestPageData> page = ReadSelfTestPage(&list, kToshiba, English());
  ASSERT_TRUE(page);
  // The array order is short, extended, conveyance.
  EXPECT_EQ(page->Offered, (std::array<bool, 3>{true, true, false}));  // no conveyance test
  EXPECT_EQ(page->Checked, TSelfTestKind::stShort);                    // nothing stored yet
  EXPECT_FALSE(page->InProgress);
  // Index 1 holds the extended test's description.
  EXPECT_EQ(page->Descriptions[1],
            "A thorough check of the drive, including a read scan of the whole surface. It takes "
            "about 71 min. You can keep working, but the drive will be slower.");

  EXPECT_EQ(RunOrAbortSelfTest(&list, kToshiba, TSelfTestKind::stShort),
            TSelfTestRunResult::srStarted);
  // Subcommand 01 starts the short test, and the drive is closed right after.
  EXPECT_EQ(Changes(), std::vector<std::string>{Execute("01")});
  EXPECT_EQ(Drive(kToshiba).OpenCount(), 0);
  // Nothing is read back until the update.
  EXPECT_FALSE(ReadSelfTestPage(&list, kToshiba, English())->InProgress);

  // RefreshDrive rereads the drive, so the page now sees the test at 10%.
  ASSERT_TRUE(RefreshDrive(&list, kToshiba));
  page = ReadSelfTestPage(&list, kToshiba, English());
  EXPECT_TRUE(page->InProgress);
  EXPECT_EQ(page->StatusText, "Short self-test is running: 10% done.");

  // A test is running: the run button aborts it, even with another test chosen.
  Mark();
  EXPECT_EQ(RunOrAbortSelfTest(&list, kToshiba, TSelfTestKind::stExtended),
            TSelfTestRunResult::srAborted);
  // 7F is the abort subcommand, sent instead of the extended test's 02.
  EXPECT_EQ(Changes(), std::vector<std::string>{Execute("7F")});
  ASSERT_TRUE(RefreshDrive(&list, kToshiba));
  page = ReadSelfTestPage(&list, kToshiba, English());
  EXPECT_FALSE(page->InProgress);
  EXPECT_EQ(page->StatusText, "The last self-test was aborted by the user or the computer.");

  // The abort leaves the stored name of the short test in place.
  TIniFile file(DeviceFileName(kToshiba));
  EXPECT_EQ(file.ReadString("SELF-TEST", "LAST SELF-TEST NAME", ""), "Short self-test");
}

TEST_F(SelfTestActions, TheLastTestNameChoosesOnlyATestTheDriveOffers) {
  AddToshiba();
  TDeviceList& list = Start();
  // Each case writes or deletes the stored name directly in the device file, then reads the page
  // again.
  const struct {
    const char* Stored;  // nullptr: no key
    std::optional<TSelfTestKind> Checked;
  } cases[] = {
      {nullptr, TSelfTestKind::stShort},
      {"Extended self-test", TSelfTestKind::stExtended},
      {"Conveyance self-test", std::nullopt},  // the drive has no conveyance test
      {"extended self-test", std::nullopt},    // names compare exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored ? c.Stored : "(none)");
    TKDIniFile& file = *Drive(kToshiba).DevFile();
    if (c.Stored) {
      file.WriteString("SELF-TEST", "LAST SELF-TEST NAME", c.Stored);
    } else {
      file.DeleteKey("SELF-TEST", "LAST SELF-TEST NAME");
    }
    EXPECT_EQ(ReadSelfTestPage(&list, kToshiba, English())->Checked, c.Checked);
  }
}

TEST_F(SelfTestActions, StartingATestNamesItAndNothingChosenSendsNothing) {
  AddToshiba();
  TDeviceList& list = Start();
  // With no test chosen, nothing is sent and the result says so.
  EXPECT_EQ(RunOrAbortSelfTest(&list, kToshiba, std::nullopt), TSelfTestRunResult::srNothingChosen);
  EXPECT_TRUE(Changes().empty());

  EXPECT_EQ(RunOrAbortSelfTest(&list, kToshiba, TSelfTestKind::stExtended),
            TSelfTestRunResult::srStarted);
  EXPECT_EQ(Changes(), std::vector<std::string>{Execute("02")});
  RefreshDrive(&list, kToshiba);
  const std::optional<TSelfTestPageData> page = ReadSelfTestPage(&list, kToshiba, English());
  // Starting the extended test stored its name, so it is now the checked test.
  EXPECT_EQ(page->Checked, TSelfTestKind::stExtended);
  EXPECT_EQ(page->StatusText, "Extended self-test is running: 10% done.");
}

TEST_F(SelfTestActions, ARefusedTestIsAnErrorThatLeavesTheDriveClosedAndUnnamed) {
  AddToshiba();
  TDeviceList& list = Start();
  Drive(kToshiba).DevFile()->WriteString("SELF-TEST", "LAST SELF-TEST NAME", "Extended self-test");
  try {
    RunOrAbortSelfTest(&list, kToshiba, TSelfTestKind::stConveyance);
    FAIL() << "the drive has no conveyance test";
  } catch (const EKDError& e) {
    // The message names the test kind the drive refused.
    EXPECT_EQ(std::string(e.what()), "Conveyance self-test exec error");
  }
  EXPECT_EQ(Drive(kToshiba).OpenCount(), 0);
  // A failed start does not overwrite the stored name.
  EXPECT_EQ(LastSelfTestName(Drive(kToshiba)), "Extended self-test");
  // The page is still usable.
  EXPECT_EQ(RunOrAbortSelfTest(&list, kToshiba, TSelfTestKind::stShort),
            TSelfTestRunResult::srStarted);
}

TEST_F(SelfTestActions, ADriveWithoutSmartDataOrGoneShowsNothingAndIsSentNothing) {
  AddSas();
  TDeviceList& list = Start();
  // The SAS drive has no SMART self-test data, so no page is built.
  EXPECT_FALSE(ReadSelfTestPage(&list, kSas, English()));
  EXPECT_FALSE(ReadSelfTestPage(&list, "NO SUCH DRIVE", English()));
  EXPECT_EQ(RunOrAbortSelfTest(&list, "NO SUCH DRIVE", TSelfTestKind::stShort),
            TSelfTestRunResult::srNotFound);
  EXPECT_FALSE(RefreshDrive(&list, "NO SUCH DRIVE"));
  // A null list is treated like an unknown drive.
  EXPECT_FALSE(RefreshDrive(nullptr, kSas));
  EXPECT_TRUE(Changes().empty());
}

}  // namespace
}  // namespace kd
