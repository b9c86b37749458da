/*
 * Tests the status text built from the self-test execution status byte of a S.M.A.R.T. data page,
 * and the self-test commands together with the name of the last test stored in the drive's device
 * file. When the drive has no way to send ATA commands, start and abort must fail with a message
 * that names the test, and they must leave the stored name and the open count untouched. A
 * successful start sends one command and records the name of the started test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../device_access/RecordingDeviceIo.h"
#include "KDDeviceTestSupport.h"
#include "foundation/KDError.h"
#include "monitor/LanguageSnapshot.h"
#include "monitor/SelfTest.h"

namespace kd {
namespace {

TEST(SelfTestStatus, ShowsTheTextOfEachCodeAndTheProgressOfARunningTest) {
  // The shipped English language file, so the expected texts are the real ones.
  TLanguageSnapshot english(std::make_unique<TKDIniFile>(
      std::string(RODAR_SOURCE_DIR) + "/data/Language/English/English.lng"));
  const struct {
    uint8_t ExecutionStatus;  // S.M.A.R.T. data byte 363
    const char* Text;
  } cases[] = {
      {0x00, "The last self-test completed without errors, or no self-test has been run yet."},
      {0x10, "The last self-test was aborted by the user or the computer."},
      {0x78, "The last self-test failed in its read part: the drive found unreadable data."},
      {0x80,
       "The last self-test failed: the drive suspects handling damage, such as a shock."},
      {0x90, "The drive reports an unknown self-test status."},
      {0xF3, "Extended self-test is running: 70% done."},
      {0xF9, "Extended self-test is running: 10% done."},
  };
  // The running cases show the low nibble counting the tenths still to do: 3 gives 70% done and 9
  // gives 10%.
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.ExecutionStatus});
    // A page with one attribute, whose status byte is the only thing then changed.
    kdtest::TPage data = kdtest::SmartPages({{.Id = 5}}).first;
    data[363] = c.ExecutionStatus;
    TATASMART smart;
    smart.Load(data, {});
    EXPECT_EQ(SelfTestStatusText(smart, "Extended self-test", english.Lookup()), c.Text);
  }
}

TEST(SelfTestStatus, ATranslationWithABadFormatIsAnErrorNotACrash) {
  kdtest::TPage data = kdtest::SmartPages({{.Id = 5}}).first;
  data[363] = 0xF5;
  TATASMART smart;
  smart.Load(data, {});
  // A format whose conversions do not fit the arguments that the status text passes; this must end
  // as an EKDError.
  const TLanguageText broken = [](const std::string&, const std::string&, const std::string&) {
    return std::string("%d%% of %s");
  };
  EXPECT_THROW(SelfTestStatusText(smart, "Short self-test", broken), EKDError);
}

TEST(SelfTestCommands, ARefusedTestLeavesTheLastTestNameAlone) {
  kdtest::TProgramFolder program;
  test::TRecordingFixture io;
  kdtest::TTestDevice device;
  device.SetSmart({{.Id = 5}});
  device.SetAccessTypes(AccessTypeBit(atSCSIPassThrough));  // no way for ATA commands
  device.LoadDeviceFile();
  device.DevFile()->WriteString("SELF-TEST", "LAST SELF-TEST NAME", "Extended self-test");

  EXPECT_EQ(test::MessageOf([&] { StartSelfTest(device, TSelfTestKind::stConveyance); }),
            "Conveyance self-test exec error");
  EXPECT_EQ(test::MessageOf([&] { AbortSelfTest(device); }), "Self-test terminate error");
  EXPECT_EQ(LastSelfTestName(device), "Extended self-test");
  // No opens are left after both refused commands.
  EXPECT_EQ(device.OpenCount(), 0);
}

TEST(SelfTestCommands, StartedTestIsNamedInTheDeviceFile) {
  kdtest::TProgramFolder program;
  test::TRecordingFixture io;
  kdtest::TTestDevice device;
  device.SetSmart({{.Id = 5}});
  device.SetAccessTypes(AccessTypeBit(atSMARTIoctl));
  device.LoadDeviceFile();
  // With no name stored yet, the default is the short test.
  EXPECT_EQ(LastSelfTestName(device), "Short self-test");  // nothing stored yet

  StartSelfTest(device, TSelfTestKind::stExtended);
  // Exactly one command was sent for the start.
  ASSERT_EQ(io.state->Commands.size(), 1u);
  EXPECT_EQ(io.state->Commands[0].Registers.Features, 0xD4);  // EXECUTE OFF-LINE IMMEDIATE
  EXPECT_EQ(io.state->Commands[0].Registers.LBALow, 2);       // extended
  EXPECT_EQ(LastSelfTestName(device), "Extended self-test");
  EXPECT_EQ(device.OpenCount(), 0);
}

}  // namespace
}  // namespace kd
