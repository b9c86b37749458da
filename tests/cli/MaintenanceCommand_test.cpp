// The maintenance commands of rodar-report: self-tests, AAM/APM and the cache switches, run
// against simulated drives the way a user on a server without a display runs them.
#include "cli/MaintenanceCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/CommandRun.h"
#include "cli/ReportCommand.h"
#include "tools/ToolsTestSupport.h"

namespace kd {
namespace {

using toolstest::kSamsung;
using toolstest::kSas;
using toolstest::kToshiba;

using clitest::Report;
using TRun = clitest::TCommandRun;

// Only the parser runs here and no simulation is started, so every message below must come from
// ParseReportArguments itself. Each row either parses to a maintenance action on drive "D" or
// throws an EKDError whose text must match in full.
TEST(MaintenanceArguments, AreCheckedBeforeAnyDriveIsTouched) {
  const struct {
    std::vector<std::string> Arguments;
    // A non-null Error is compared whole with what(), so any change of wording in the parser has
    // to be made here too.
    const char* Error;  // nullptr: accepted
  } cases[] = {
      {{"--aam", "128", "--device", "D"}, nullptr},
      {{"--aam", "off", "--apm", "1", "--device", "D"}, nullptr},
      {{"--write-cache", "off", "--save-to-drive", "--device", "D"}, nullptr},
      {{"--aam", "127", "--device", "D"},
       "--aam takes a level from 128 to 254 or \"off\", not \"127\""},
      {{"--apm", "0", "--device", "D"}, "--apm takes a level from 1 to 254 or \"off\", not \"0\""},
      {{"--apm", "255", "--device", "D"},
       "--apm takes a level from 1 to 254 or \"off\", not \"255\""},
      {{"--apm", "12x", "--device", "D"},
       "--apm takes a level from 1 to 254 or \"off\", not \"12x\""},
      {{"--read-cache", "yes", "--device", "D"}, "--read-cache takes on or off, not \"yes\""},
      {{"--aam", "200", "--aam", "201", "--device", "D"}, "--aam is given twice"},
      {{"--aam"}, "--aam needs a value"},
      {{"--save-to-drive", "--device", "D"},
       "--save-to-drive goes with --read-cache or --write-cache"},
      {{"--aam", "200"}, "which drive? --device NAME is missing"},
      {{"--aam", "200", "--self-test", "short", "--device", "D"},
       "--self-test, --self-test-status, --standby and the settings options exclude each other"},
      {{"--aam", "200", "--device", "D", "-o", "f"}, "-o is for the report only"},
  };
  for (const auto& c : cases) {
    // The trace names the row by its first two arguments; the size check keeps one-element rows
    // such as {"--aam"} from reading past the end.
    SCOPED_TRACE(c.Arguments[0] + " " + (c.Arguments.size() > 1 ? c.Arguments[1] : ""));
    // Accepted rows only check the action and the device; the parsed levels are checked once,
    // after the loop.
    if (!c.Error) {
      const TReportArguments parsed = ParseReportArguments(c.Arguments);
      EXPECT_EQ(parsed.Action, TReportAction::raMaintenance);
      EXPECT_EQ(parsed.Device, "D");
      continue;
    }
    // Reaching ADD_FAILURE means the parser returned instead of throwing for a row that must be
    // refused.
    try {
      ParseReportArguments(c.Arguments);
      ADD_FAILURE() << "accepted";
    } catch (const EKDError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
  }
  // "off" and a number can be mixed in one call: "off" becomes level 0 and a number is kept as
  // given, each in its own field.
  const TReportArguments both =
      ParseReportArguments({"--aam", "off", "--apm", "200", "--device", "D"});
  EXPECT_EQ(both.Maintenance.AAM, 0);
  EXPECT_EQ(both.Maintenance.APM, 200);
}

// The fixture's helpers used below add simulated drives, Start them and report what was sent:
// Changes() lists the drive-changing commands since the start or the last Mark(), while status
// reads do not show up in it.
class ReportMaintenance : public toolstest::TToolsTest {};

TEST_F(ReportMaintenance, SelfTestStartsShowsItsProgressAndIsAborted) {
  AddToshiba();
  Start();
  // The start prints the drive's expected duration and then a first progress reading, in that
  // order.
  TRun run = Report({"--self-test", "short", "--device", kToshiba});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, std::string(kToshiba) +
                         ": the drive started its Short self-test; it expects to need about 2 "
                         "min.\nShort self-test is running: 10% done.\n");
  // Exactly one command reaches the drive for the start; the progress read that follows is not in
  // the list.
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 D4 00 01 4F C2 A0 B0"});

  // The status query alone prints the same 10% line, so the simulated drive does not advance
  // between runs.
  run = Report({"--self-test-status", "--device", kToshiba});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "Short self-test is running: 10% done.\n");

  // After the abort the report reads the status again and prints it as a second line.
  run = Report({"--self-test", "abort", "--device", kToshiba});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, std::string(kToshiba) +
                         ": the drive took the command to abort its self-test.\nThe last "
                         "self-test was aborted by the user or the computer.\n");

  // The drive has no conveyance test: nothing is sent, the command fails.
  Mark();
  // Mark() beforehand makes Changes() cover this run alone; an empty list with status 2 shows the
  // refusal comes before anything is sent.
  run = Report({"--self-test", "conveyance", "--device", kToshiba});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err, "rodar-report: " + std::string(kToshiba) +
                         " does not offer the Conveyance self-test\n");
  EXPECT_TRUE(Changes().empty());
}

// An NVMe drive: DEVICE SELF-TEST on the wire, progress and results from its self-test log.
TEST_F(ReportMaintenance, NVMeSelfTestsStartShowTheirStateAndAreAborted) {
  AddNVMe();
  Start();
  const std::string name = "TEST NVME DRIVE SN0001";
  // Before any test has run, the status is the same single message that covers both "passed" and
  // "never run".
  TRun run = Report({"--self-test-status", "--device", name});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "The last self-test completed without errors, or no self-test has been run "
                     "yet.\n");

  // On NVMe the start reports 0% done, against 10% for the Toshiba above.
  run = Report({"--self-test", "extended", "--device", name});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, name + ": the drive started its Extended self-test; it expects to need "
                            "about 5 min.\nExtended self-test is running: 0% done.\n");
  // One line per admin command, the opcode first and then its dwords in hex, as the simulation
  // traces it.
  EXPECT_EQ(Changes(), std::vector<std::string>{
                           "NVME 14 FFFFFFFF 00000002 00000000 00000000 00000000 00000000 "
                           "00000000"});

  run = Report({"--self-test", "abort", "--device", name});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, name + ": the drive took the command to abort its self-test.\nThe last "
                            "self-test was aborted by the user or the computer.\n");

  // The conveyance refusal follows the same rule as for the ATA drive: status 2 and nothing sent.
  Mark();
  run = Report({"--self-test", "conveyance", "--device", name});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err, "rodar-report: " + name + " does not offer the Conveyance self-test\n");
  EXPECT_TRUE(Changes().empty());
}

// The report's exit bits and the reasons it names for NVMe drives.
TEST_F(ReportMaintenance, NVMeDrivesInTheReportAndItsExitStatus) {
  // Health goes to AddNVMe; Status and Err are the exit status and the full standard error the
  // plain report must give for that health.
  struct TCase {
    const char* Name;
    nvmetest::THealth Health;
    int Status;
    const char* Err;
  };
  // The rows give 0 for healthy, 4 for a warning and 8 for danger, each with the reason named on
  // standard error.
  const TCase cases[] = {
      {"healthy", {}, 0, ""},
      {"worn out", {.Used = 100}, 4,
       "rodar-report: TEST NVME DRIVE SN0001: in warning: The drive has reached the end of its "
       "rated life.\n"},
      {"read-only", {.CriticalWarning = 0x08}, 8,
       "rodar-report: TEST NVME DRIVE SN0001: in danger: The drive has switched itself to "
       "read-only.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case rebuilds the simulation: the previous one is stopped and the NVMe drive's folder
    // removed, so AddNVMe writes it anew with this case's health.
    TearDown();
    std::filesystem::remove_all(Sim.Path() / "NVMe");
    AddNVMe(c.Health);
    Start();
    // No arguments: the plain text report over every simulated drive.
    const TRun run = Report({});
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Err, c.Err);
    // The NVMe health section is printed whatever the drive's state, so it is checked in every
    // case.
    EXPECT_NE(run.Out.find("TEST NVME DRIVE SN0001 NVMe health:"), std::string::npos);
  }
}

TEST_F(ReportMaintenance, AcousticAndPowerLevelsAreSetAndReadBack) {
  AddToshiba();
  AddSamsung();
  Start();
  // Two settings in one run give one output line each, AAM first, and two commands in the same
  // order.
  TRun run = Report({"--aam", "200", "--apm", "off", "--device", kToshiba});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            std::string(kToshiba) + ": AAM is on at level 200\n" + kToshiba + ": APM is off\n");
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"ATA 2 42 C8 00 00 00 A0 EF", "ATA 2 85 00 00 00 00 A0 EF"}));
  // A freshly read identify must carry 200 in the low byte of word 94, so the level reached the
  // drive and is not only echoed by the output.
  EXPECT_EQ(FreshIdentify(kToshiba)[94] & 0xFF, 200);

  // The simulated Samsung refuses APM: status 2, and rfind at 0 tests only that the message starts
  // with the drive's name and "APM enable error; ", since the rest is the drive's own error text.
  run = Report({"--apm", "128", "--device", kSamsung});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err.rfind("rodar-report: " + std::string(kSamsung) + ": APM enable error; ", 0), 0u)
      << run.Err;
}

TEST_F(ReportMaintenance, CacheSwitchesKeepTheOneNotGivenAndCanBeSaved) {
  AddSas();
  AddSamsung();
  Start();
  // An ATA disk has no SCSI identification, so a switch not given has no known value.
  TRun refused = Report({"--read-cache", "off", "--device", kSamsung});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(refused.Err, "rodar-report: " + std::string(kSamsung) +
                             ": the drive's cache switches are not known (it has no SCSI "
                             "identification); give both --read-cache and --write-cache\n");
  EXPECT_TRUE(Changes().empty());

  // Only the write cache is given; the read cache keeps its value and --save-to-drive adds the
  // "saved in the drive" note.
  TRun run = Report({"--write-cache", "off", "--save-to-drive", "--device", kSas});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, std::string(kSas) + ": read cache on, write cache off (saved in the drive)\n");
  // Commands() gives every traced command, with its trace line and the bytes sent with it.
  const std::vector<toolstest::TTracedCommand> commands = Commands();
  bool selected = false;
  for (const auto& c : commands) {
    // Only the command whose CDB starts with 55 carries the page; all others are skipped.
    if (c.Line.rfind("CDB 55 ", 0) != 0) continue;
    selected = true;
    // The header and the page, no block descriptor (one would ask for a block length).
    EXPECT_EQ(c.Line, "CDB 55 11 00 00 00 00 00 00 1C 00");
    // With bytes 6 and 7 zero the header announces no block descriptor, so the page begins at byte
    // 8 and its page code 0x08 is checked there.
    ASSERT_EQ(c.Sent.size(), 28u);
    EXPECT_EQ(c.Sent[6], 0);
    EXPECT_EQ(c.Sent[7], 0);
    EXPECT_EQ(c.Sent[8], 0x08);
    EXPECT_EQ(c.Sent[8 + 2], 0x10);  // DISC kept, WCE cleared, RCD clear
  }
  // Without this the loop could find no command at all and every check in it would pass unseen.
  EXPECT_TRUE(selected);

  // The next run changes the read cache only: write cache off is kept from the run before, and
  // without --save-to-drive the note says it lasts until power-off.
  run = Report({"--read-cache", "off", "--device", kSas});
  EXPECT_EQ(run.Out, std::string(kSas) +
                         ": read cache off, write cache off (until the drive is switched off)\n");
}

}  // namespace
}  // namespace kd

namespace kd {
namespace {

// True when any line contains part anywhere; an empty list gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// CHECK POWER MODE and S.M.A.R.T. READ DATA as the drive receives them.
constexpr const char* kCheckPowerMode = "CDB A1 06 20 00 00 00 00 00 A0 E5";
// Matched with find and starting at a space, so it is found whatever prefix the trace puts before
// these bytes.
constexpr const char* kReadSmartData = " D0 01 00 4F C2 A0 B0";

// A drive sent to standby stays there across reports: each asks its power mode and reads
// nothing that would spin it up; --wake reads it.
TEST_F(ReportMaintenance, ADriveInStandbyIsAskedItsPowerModeAndNotWoken) {
  AddSamsung();
  Start();
  // Standby is its own action: a single command reaches the drive, with no other changes.
  TRun run = Report({"--standby", "--device", kSamsung});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, std::string(kSamsung) + ": the drive took the command to go to standby.\n");
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 00 00 00 00 00 A0 E0"});

  // Two plain reports in a row show that the first one does not wake the drive for the second.
  for (int report = 1; report <= 2; ++report) {
    Mark();
    run = Report({});
    EXPECT_EQ(run.Status, 0) << report << ": " << run.Err;  // in standby is not "not read"
    // The drive is named on standard error as in standby, while the status stays 0.
    EXPECT_NE(run.Err.find(std::string(kSamsung) + ": in standby, not read yet"),
              std::string::npos)
        << report << ": " << run.Err;
    // Each report asks the power mode and must not read the S.M.A.R.T. data, which would spin the
    // drive up.
    EXPECT_TRUE(HasLine(Lines(), kCheckPowerMode)) << report;
    EXPECT_FALSE(HasLine(Lines(), kReadSmartData)) << report;
    EXPECT_NE(run.Out.find("SAMSUNG HD501LJ"), std::string::npos) << report;  // IDENTIFY data
  }

  Mark();
  // --wake reads the drive despite standby, and the standby note disappears.
  run = Report({"--wake"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err.find("in standby"), std::string::npos) << run.Err;
  EXPECT_TRUE(HasLine(Lines(), kReadSmartData));
  // Reading woke it: the next plain report reads it too.
  Mark();
  // The read above woke the drive, so a plain report now reads it without --wake.
  run = Report({});
  EXPECT_TRUE(HasLine(Lines(), kReadSmartData));
  EXPECT_EQ(run.Err.find("in standby"), std::string::npos) << run.Err;
}

// --standby needs --device and excludes the other actions; --wake belongs to the report and may
// appear once.
TEST(ReportArguments, StandbyAndWake) {
  EXPECT_EQ(ParseReportArguments({"--standby", "--device", "D"}).Action, TReportAction::raStandby);
  EXPECT_TRUE(ParseReportArguments({"--wake"}).Wake);
  const struct {
    std::vector<std::string> Arguments;
    const char* Error;
  } refused[] = {
      {{"--standby"}, "which drive? --device NAME is missing"},
      {{"--standby", "--device", "D", "--wake"}, "--wake is for the report only"},
      {{"--standby", "--self-test", "short", "--device", "D"},
       "--self-test, --self-test-status, --standby and the settings options exclude each other"},
      {{"--wake", "--wake"}, "--wake is given twice"},
  };
  // Every row must be refused; the expected message is also printed when a row is accepted by
  // mistake.
  for (const auto& c : refused) {
    try {
      ParseReportArguments(c.Arguments);
      ADD_FAILURE() << c.Error << ": accepted";
    } catch (const EKDError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
  }
}

}  // namespace
}  // namespace kd
