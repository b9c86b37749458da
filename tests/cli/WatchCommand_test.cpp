#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "../sim/SimTestSupport.h"
#include "cli/WatchCommand.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

TEST(WatchCommand, ListChangesByName) {
  struct TCase {
    std::vector<std::string> Before, After, Added, Gone;
  };
  const TCase cases[] = {
      {{}, {"A", "B"}, {"A", "B"}, {}},
      {{"A", "B", "C"}, {"A", "C"}, {}, {"B"}},
      {{"A", "B"}, {"B", "A"}, {}, {}},
      // two drives with one name: one of them went
      {{"X", "X", "Y"}, {"X", "Y"}, {}, {"X"}},
      {{"A"}, {"B"}, {"B"}, {"A"}},
  };
  for (const auto& c : cases) {
    const TListChange change = CompareDriveNames(c.Before, c.After);
    EXPECT_EQ(change.Added, c.Added);
    EXPECT_EQ(change.Gone, c.Gone);
  }
}

// The program on a simulation folder: a drive taken out of the folder and put back is printed
// as gone and as arrived, and an interrupt ends the program with status 0.
class WatchProgram : public ::testing::Test {
 protected:
  void SetUp() override { Start(std::string(RODAR_BIN_DIR) + "/rodar-report", {"--watch"}); }

  // The demo drives, unless the test filled the folder before.
  void FillDemo() {
    if (fs::is_empty(Folder.Path()))
      fs::copy(fs::path(RODAR_SOURCE_DIR) / "demo", Folder.Path(), fs::copy_options::recursive);
  }

  void Start(const std::string& program, const std::vector<std::string>& arguments) {
    FillDemo();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      ::dup2(fds[1], 1);
      ::setenv("RODAR_SIMULATION", Folder.Str().c_str(), 1);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    Out = fds[0];
  }
  void TearDown() override {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) ::close(Out);
  }

  // Reads until `text` is in the output from offset `from` on, or 30 s pass.
  bool WaitFor(const std::string& text, size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Output.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{Out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(Out, buffer, sizeof buffer);
      if (n <= 0) return false;
      Output.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  simtest::TTempFolder Folder;
  pid_t Pid = -1;
  int Out = -1;
  std::string Output;
};

TEST_F(WatchProgram, PrintsDrivesGoingAndComing) {
  const std::string intel = "INTEL SSDSA2CW120G3 CVPR109301UZ120LGN";
  ASSERT_TRUE(WaitFor("+ " + intel + "\n")) << Output;
  ASSERT_TRUE(WaitFor("+ WDC WD5000AAKS-00TMA0")) << Output;

  fs::rename(Folder.Path() / "Intel-SSD.blob", Folder.Path() / "Intel-SSD.away");
  ASSERT_TRUE(WaitFor("- " + intel + "\n")) << Output;
  fs::rename(Folder.Path() / "Intel-SSD.away", Folder.Path() / "Intel-SSD.blob");
  const size_t gone = Output.find("- " + intel);
  ASSERT_TRUE(WaitFor("+ " + intel + "\n", gone)) << Output;
  EXPECT_EQ(Output.find("- Maxtor"), std::string::npos) << "other drives stay";

  ASSERT_EQ(::kill(Pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(Pid, &status, 0), Pid);
  Pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WatchCommand, ArgumentsAfterWatch) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Error;  // nullptr: accepted
    bool Json;
    int32_t Interval;
  } cases[] = {
      {{}, nullptr, false, 0},
      {{"--json"}, nullptr, true, 0},
      {{"--json", "--interval", "5"}, nullptr, true, 5},
      {{"--interval", "5", "--json"}, nullptr, true, 5},
      {{"--interval", "5"},
       "--interval goes with --json (the names alone change only with the drives)",
       false,
       0},
      {{"--json", "--interval", "0"},
       "--interval takes a number of seconds from 1 on, not \"0\"",
       false,
       0},
      {{"--json", "--interval", "5s"},
       "--interval takes a number of seconds from 1 on, not \"5s\"",
       false,
       0},
      {{"--json", "--interval"}, "--interval needs a value", false, 0},
      {{"--json", "--json"}, "--json is given twice", false, 0},
      {{"--metrics"}, "--watch takes --json and --interval, not \"--metrics\"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    if (!c.Error) {
      const TWatchOptions options = ParseWatchArguments(c.Arguments);
      EXPECT_EQ(options.Json, c.Json);
      EXPECT_EQ(options.IntervalSeconds, c.Interval);
      continue;
    }
    try {
      ParseWatchArguments(c.Arguments);
      ADD_FAILURE() << "accepted";
    } catch (const EKDError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
  }
}

// --watch --json, from a program folder of its own (its device files are the test's): every
// line is a watch event of the schema; drives come and go by device node, and a drive whose
// watched attribute no longer matches its reference is reported as a change of state.
class WatchJsonProgram : public WatchProgram {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(RODAR_BIN_DIR) / "rodar-report", Program());
    Prepare();
    Start(Program(), {"--watch", "--json", "--interval", "1"});
  }
  // What a test does to the drives before the watch starts.
  virtual void Prepare() {}

  std::string Program() const { return (ProgramFolder.Path() / "rodar-report").string(); }

  // Runs the program once on the simulation folder; returns its exit status, or with `filter`
  // (a shell command that reads its output) the filter's.
  int RunOnce(const std::string& arguments, const std::string& filter = "") {
    FillDemo();
    const std::string command = "RODAR_SIMULATION='" + Folder.Str() + "' '" + Program() + "' " +
                                arguments + " 2>/dev/null " +
                                (filter.empty() ? ">/dev/null" : "| " + filter);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The events of the output so far.
  std::vector<nlohmann::json> Events() const {
    std::vector<nlohmann::json> events;
    std::istringstream lines(Output);
    for (std::string line; std::getline(lines, line);)
      events.push_back(nlohmann::json::parse(line));
    return events;
  }

  simtest::TTempFolder ProgramFolder;
};

TEST_F(WatchJsonProgram, PrintsDrivesComingGoingAndChangingState) {
  const std::string intel = Folder.Str() + "/Intel-SSD.blob";
  const std::string samsung = "SAMSUNG HD501LJ S0MUJ1NQ110060";
  ASSERT_TRUE(WaitFor("\"event\":\"added\"")) << Output;
  ASSERT_TRUE(WaitFor("USB-JMicron")) << Output;
  ASSERT_TRUE(WaitFor("\n", Output.rfind("USB-JMicron"))) << Output;

  fs::rename(Folder.Path() / "Intel-SSD.blob", Folder.Path() / "Intel-SSD.away");
  ASSERT_TRUE(WaitFor("\"event\":\"removed\"")) << Output;
  fs::rename(Folder.Path() / "Intel-SSD.away", Folder.Path() / "Intel-SSD.blob");
  ASSERT_TRUE(WaitFor("\"event\":\"added\"", Output.find("\"event\":\"removed\""))) << Output;

  // Reallocated sectors (5) is watched: a reference that differs makes the drive "changed".
  const fs::path devFile = ProgramFolder.Path() / "Devices" / (samsung + ".dev");
  std::string text;
  {
    std::ifstream in(devFile);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t section = text.find("[5]");
  ASSERT_NE(section, std::string::npos) << text;
  const size_t value = text.find("\nVALUE=", section);
  ASSERT_NE(value, std::string::npos);
  text.replace(value, text.find('\n', value + 1) - value, "\nVALUE=7");
  std::ofstream(devFile, std::ios::trunc) << text;
  ASSERT_TRUE(WaitFor("\"event\":\"state\"")) << Output;
  ASSERT_TRUE(WaitFor("\n", Output.find("\"event\":\"state\""))) << Output;

  ASSERT_EQ(::kill(Pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(Pid, &status, 0), Pid);
  Pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  WaitFor("never: reads the rest");

  std::vector<std::string> lines;
  for (const nlohmann::json& e : Events()) {
    std::string line =
        e["event"].get<std::string>() + " " + e["drive"]["device"].get<std::string>();
    if (e["event"] == "state")
      line += " " + e["previous_state"].get<std::string>() + "->" +
              e["drive"]["state"].get<std::string>();
    lines.push_back(line);
  }
  const std::string sim = Folder.Str() + "/";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "added " + intel, "added " + sim + "Maxtor-96147H8.blob",
                       "added " + sim + "NVMe-SSD", "added " + sim + "SAS-Disk",
                       "added " + sim + "Samsung-HD501LJ.blob", "added " + sim + "USB-JMicron",
                       "removed " + intel, "added " + intel,
                       "state " + sim + "Samsung-HD501LJ.blob good->changed"}));

  const fs::path events = ProgramFolder.Path() / "events.jsonl";
  std::ofstream(events) << Output;
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command =
      python + " " + RODAR_SOURCE_DIR + "/tests/programs/validate_json.py --def watchEvent " +
      RODAR_SOURCE_DIR + "/docs/report.schema.json " + events.string() + " 2>&1";
  const int result = std::system(command.c_str());
  if (WIFEXITED(result) && WEXITSTATUS(result) == 77)
    GTEST_SKIP() << "python3-jsonschema (draft 2020-12) is not installed";
  EXPECT_EQ(result, 0);
}

// A drive left asleep and never read is reported as in standby, as the JSON report names it,
// and the watch does not wake it.
class WatchJsonStandby : public WatchJsonProgram {
 protected:
  void Prepare() override {
    ASSERT_EQ(RunOnce("--standby --device '" + std::string(kSamsung) + "'"), 0);
  }
  static constexpr const char* kSamsung = "SAMSUNG HD501LJ S0MUJ1NQ110060";
};

TEST_F(WatchJsonStandby, ADriveInStandbyIsInStateStandby) {
  ASSERT_TRUE(WaitFor("USB-JMicron")) << Output;
  ASSERT_TRUE(WaitFor("\n", Output.rfind("USB-JMicron"))) << Output;
  std::map<std::string, std::string> states;
  for (const nlohmann::json& e : Events())
    states[e["drive"]["name"].get<std::string>()] = e["drive"]["state"].get<std::string>();
  ASSERT_EQ(states.size(), 6u) << Output;
  for (const auto& [name, state] : states)
    EXPECT_EQ(state == "standby", name == kSamsung) << name << ": " << state;
  // Still asleep: the report that does not wake it says so.
  EXPECT_EQ(RunOnce("--json", "grep -q '\"state\": *\"standby\"'"), 0);
}

}  // namespace
}  // namespace kd
