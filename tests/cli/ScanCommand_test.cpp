// The command-line surface scan on simulated drives.
#include "cli/ScanCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <streambuf>

#include "cli/CommandRun.h"
#include "cli/ReportCommand.h"
#include "surface_test/ScanTestDrives.h"

namespace kd {
namespace {

using scantest::kDriveName;
using scantest::TScanDrives;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

using TResult = clitest::TCommandRun;

TResult RunScan(const std::vector<std::string>& args) {
  return clitest::RunCommand(RunSurfaceScanCommand, args);
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// 64 blocks: 1300 and 5000-5001 unreadable (blocks 10 and 39), blocks 20-21 slow (30 ms each).
const char* kMedium = "BAD=1300-1300,5000-5001\nSLOW=2560-2815:30\n";

TEST(ScanCommand, ReportsEveryBatchAndASummaryAndFailsWith8OnBadBlocks) {
  TScanDrives drives(64 * 128, 512, kMedium);
  const TResult r = RunScan({"--surface-scan", "--device", kDriveName});
  EXPECT_EQ(r.Status, 8) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_THAT(r.Out, HasSubstr("Surface scan of SEAGATE ST336753LW 3HX0SCAN: read, direct order, "
                               "LBA 0 to 8192 (64 blocks of up to 128 sectors)"));
  // A batch ends at each failed block: blocks 0-10, 11-39, 40-63.
  const auto batches = Lines(r.Out, "LBA ");
  ASSERT_EQ(batches.size(), 3u) << r.Out;
  EXPECT_THAT(batches[0], ContainsRegex("^LBA 0  [0-9.]+ Mb/s  1 failed block$"));
  EXPECT_THAT(batches[1], ContainsRegex("^LBA 1408  [0-9.]+ Mb/s  1 failed block$"));
  EXPECT_THAT(batches[2], ContainsRegex("^LBA 5120  [0-9.]+ Mb/s  0 failed blocks$"));

  EXPECT_THAT(r.Out, HasSubstr("Blocks: 64\nFailed blocks: 2\n  LBA 1280\n  LBA 4992\n"));
  // The failures exactly; the other blocks by whatever time the machine gave them, the slow
  // zone's two at 30 ms or more.
  EXPECT_THAT(r.Out, HasSubstr("  Error: 2\n"));
  int total = 0, slow = 0;
  const std::pair<const char*, bool> classes[] = {
      {"< 10 ms", false}, {"< 20 ms", false}, {"< 50 ms", true}, {"< 150 ms", true},
      {"< 500 ms", true}, {"> 500 ms", true}, {"Error", false}};
  for (const auto& [legend, atLeast30ms] : classes) {
    const auto lines = Lines(r.Out, std::string("  ") + legend + ": ");
    ASSERT_EQ(lines.size(), 1u) << legend;
    const int n = std::stoi(lines[0].substr(lines[0].find(": ") + 2));
    total += n;
    if (atLeast30ms) slow += n;
  }
  EXPECT_EQ(total, 64);
  EXPECT_GE(slow, 2);
  EXPECT_THAT(r.Out, Not(HasSubstr("Interrupted")));
  EXPECT_THAT(r.Out, ContainsRegex("Average speed: [0-9.]+ Mb/s\nMinimum speed: [0-9.]+ Mb/s\n"
                                   "Maximum speed: [0-9.]+ Mb/s\n"));
}

// The drive by its device node, verify, another order and a range: every block of the range is
// verified once and nothing fails.
TEST(ScanCommand, VerifiesARangeOfTheDriveFoundByItsNode) {
  TScanDrives drives(64 * 128, 512, kMedium);
  const std::string node = drives.Device().DevicePath();
  const TResult r = RunScan(
      {"--device", node, "--verify", "--order", "butterfly", "--start", "1500", "--end", "4000"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("verify, butterfly order, LBA 1500 to 4000 (20 blocks"));
  EXPECT_THAT(r.Out, HasSubstr("Blocks: 20\nFailed blocks: 0\n"));
  const auto commands = drives.Io->TakeCommands();
  ASSERT_EQ(commands.size(), 20u);
  int64_t sectors = 0;
  for (const auto& c : commands) {
    EXPECT_EQ(c.OpCode, 0x2F);
    sectors += c.Count;
  }
  EXPECT_EQ(sectors, 2500);
  // Every byte of the range, none twice.
  EXPECT_THAT(r.Out,
              ContainsRegex("Overall: 1280000 bytes in [0-9]+\\.[0-9]{3} s, [0-9.]+ Mb/s\n"));
}

// Past 2^32 blocks the 10-byte commands cannot address the medium: the scan of the last blocks
// of a 3 TiB disk goes out as READ(16) and VERIFY(16), and a bad block there is found where it is.
TEST(ScanCommand, TheEndOfADriveLargerThan2TiBIsScannedWith16ByteCommands) {
  const uint64_t sectors = 3ull << 31;  // 3 TiB of 512-byte blocks
  const std::string last = std::to_string(sectors - 1);
  TScanDrives drives(sectors, 512, "BAD=" + last + "-" + last + "\n");
  ASSERT_EQ(drives.Device().GetSectorCount(), sectors);
  for (const bool verify : {false, true}) {
    std::vector<std::string> args = {"--device", kDriveName, "--start",
                                      std::to_string(sectors - 1000)};
    if (verify) args.push_back("--verify");
    const TResult r = RunScan(args);
    EXPECT_EQ(r.Status, 8) << r.Err;  // the last block holds the bad sector
    EXPECT_THAT(r.Out, HasSubstr("Failed blocks: 1\n"));
    const auto commands = drives.Io->TakeCommands();
    ASSERT_FALSE(commands.empty());
    int64_t covered = 0;
    for (const auto& c : commands) {
      EXPECT_EQ(c.OpCode, verify ? 0x8F : 0x88);
      EXPECT_GE(c.LBA, static_cast<int64_t>(sectors - 1000));
      covered += c.Count;
    }
    EXPECT_EQ(covered, 1000);
    drives.Io->Clear();
  }
}

// rodar-report hands the whole command line to the scan when it holds --surface-scan, and its
// exit status is the scan's.
TEST(ScanCommand, RodarReportRunsTheScan) {
  TScanDrives drives(64 * 128, 512, kMedium);
  std::ostringstream out, err;
  EXPECT_EQ(
      RunReportCommand(
          {"--device", kDriveName, "--surface-scan", "--start", "1200", "--end", "1400"}, out, err),
      8)
      << err.str();
  EXPECT_THAT(out.str(), HasSubstr("Blocks: 2\nFailed blocks: 1\n  LBA 1200\n"));

  std::ostringstream helpOut, helpErr;
  EXPECT_EQ(RunReportCommand({"--surface-scan", "--help"}, helpOut, helpErr), 0);
  EXPECT_THAT(helpOut.str(), HasSubstr("usage: --surface-scan --device NAME"));
  std::ostringstream reportHelp, reportErr;
  EXPECT_EQ(RunReportCommand({"--help"}, reportHelp, reportErr), 0);
  EXPECT_THAT(reportHelp.str(), HasSubstr("--surface-scan --device NAME"));
  EXPECT_EQ(drives.Io->TakeCommands().size(), 2u);
}

TEST(ScanCommand, UsageErrorsReturn1AndTouchNoDrive) {
  TScanDrives drives(64 * 128);
  const std::vector<std::vector<std::string>> cases = {
      {"--surface-scan"},
      {"--device"},
      {"--device", ""},
      {"--device", kDriveName, "--order", "sideways"},
      {"--device", kDriveName, "--start", "-5"},
      {"--device", kDriveName, "--end", "12abc"},
      {"--device", kDriveName, "--end"},
      {"--device", kDriveName, "--fast"},
  };
  for (const auto& args : cases) {
    const TResult r = RunScan(args);
    EXPECT_EQ(r.Status, 1) << ::testing::PrintToString(args);
    EXPECT_THAT(r.Err, HasSubstr("usage: --surface-scan --device NAME"));
    EXPECT_EQ(r.Out, "");
  }
  EXPECT_TRUE(drives.Io->TakeCommands().empty());
}

TEST(ScanCommand, AnUnknownDriveReturns2AndListsTheDrives) {
  TScanDrives drives(64 * 128);
  const TResult r = RunScan({"--device", "NO SUCH DRIVE"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_THAT(r.Err, HasSubstr("no drive \"NO SUCH DRIVE\""));
  EXPECT_THAT(r.Err, HasSubstr(kDriveName));
}

// Collects the output and raises SIGINT in the scanning thread when the first batch line is
// written, as Ctrl+C would at that moment.
class TInterruptingBuffer : public std::stringbuf {
 protected:
  int sync() override {
    if (!Raised && str().find(" Mb/s ") != std::string::npos) {
      Raised = true;
      ::raise(SIGINT);
    }
    return std::stringbuf::sync();
  }

 private:
  bool Raised = false;
};

TEST(ScanCommand, CtrlCEndsTheScanAndStillPrintsTheSummary) {
  TScanDrives drives(2000 * 128, 512, "MS_PER_BLOCK=40\n");
  TInterruptingBuffer buffer;
  std::ostream out(&buffer);
  std::ostringstream err;
  const int status = RunSurfaceScanCommand({"--device", kDriveName}, out, err);
  EXPECT_EQ(status, 0) << err.str();
  const std::string text = buffer.str();
  EXPECT_THAT(text, HasSubstr("Interrupted: the scan was stopped before the end of its range."));
  EXPECT_THAT(text, HasSubstr("Failed blocks: 0\n"));
  EXPECT_THAT(text, HasSubstr("  < 50 ms: "));
  EXPECT_LT(drives.Io->TakeCommands().size(), 20u);

  // The handler is gone again.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kd
