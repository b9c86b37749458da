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

#include "../sim/SimTestSupport.h"
#include "cli/WatchCommand.h"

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
  void SetUp() override {
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "demo", Folder.Path(), fs::copy_options::recursive);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      ::dup2(fds[1], 1);
      ::setenv("RODAR_SIMULATION", Folder.Str().c_str(), 1);
      const std::string program = std::string(RODAR_BIN_DIR) + "/rodar-report";
      ::execl(program.c_str(), program.c_str(), "--watch", static_cast<char*>(nullptr));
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

}  // namespace
}  // namespace kd
