/*
 * Tests the single-copy machinery: the lock in a session folder, the choice of that folder, the
 * instance socket that reads one command line per connection, finding and closing running copies
 * by process name, and the installer switch that deletes the autostart entry. Where a real second
 * copy is needed, this test binary is copied into a temporary bin folder under the program's name
 * and run with only InstanceChild.Serve selected. Parent and child share two things through the
 * environment: XDG_RUNTIME_DIR, which puts the child in the fixture's private run folder, and the
 * path of a log where the child appends READY and SHOW. The fixture kills and reaps every child it
 * starts.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/TempDir.h"
#include "monitor/ProgramInstance.h"

extern char** environ;

namespace kd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file gives an empty string, so polling the log before the child has written it just
// sees nothing yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls every 2 ms and gives up after 10 seconds, returning false so the caller's expectation
// fails instead of hanging.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs `program` with the given arguments and extra environment; returns its pid.
pid_t Spawn(const std::string& program, std::vector<std::string> args,
            const std::vector<std::string>& extraEnvironment) {
  // The extra entries come first and any inherited XDG_RUNTIME_DIR is dropped, so the child sees
  // only the fixture's run folder.
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) environment.push_back(*e);
  }
  args.insert(args.begin(), program);
  const pid_t pid = ::fork();
  // Child side: pointers into the copied strings form null-terminated argv and envp, stdout goes
  // to /dev/null, and exit code 127 reports a failed execve.
  if (pid == 0) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

bool Running(pid_t pid) {
  int status = 0;
  // Returns 0 only while the child is alive; once it has exited this call reaps it, so later calls
  // return false as well.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// The copy of RODAR that the tests talk to: this test program, started under the name "rodar"
// with only this test selected. It serves the instance socket of its session folder until it is
// told to close, and notes every SHOW in the folder.
TEST(InstanceChild, Serve) {
  // Without the log variable this test is skipped, so an ordinary run of the suite never serves.
  const char* log = std::getenv("RODAR_TEST_INSTANCE_LOG");
  if (!log) GTEST_SKIP() << "runs only as the child of the instance tests";
  const std::string folder = SessionFolder();
  auto lock = TInstanceLock::TryAcquire(folder);
  auto server = TInstanceServer::Listen(folder);
  // Exit codes: 3 when the lock or the socket cannot be had, 0 after CLOSE, 4 when 30 seconds pass
  // without CLOSE.
  if (!lock || !server) ::_exit(3);
  // READY is written only after both the lock and the socket exist, so a parent that sees it can
  // rely on both.
  std::ofstream(log, std::ios::app) << "READY\n";
  std::vector<std::unique_ptr<TInstanceConnection>> clients;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds{{server->Fd(), POLLIN, 0}};
    for (auto& c : clients) fds.push_back({c->Fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
    while (auto client = server->Accept()) clients.push_back(std::move(client));
    for (size_t i = 0; i < clients.size();) {
      const TInstanceCommand command = clients[i]->ReadCommand();
      if (command == TInstanceCommand::icShow) {
        std::ofstream(log, std::ios::app) << "SHOW\n";
        clients[i]->Reply();
      } else if (command == TInstanceCommand::icClose) {
        clients[i]->Reply();
        ::_exit(0);
      }
      // A connection with no complete line yet stays for the next round and i moves on; SHOW or an
      // invalid line drops it without advancing i, since erase shifts the next connection into
      // place.
      if (command == TInstanceCommand::icNone) {
        ++i;
      } else {
        clients.erase(clients.begin() + static_cast<long>(i));
      }
    }
  }
  ::_exit(4);
}

class ProgramInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0700 makes the run folder private, so SessionFolderFor accepts it; tests pass it both
    // directly and as XDG_RUNTIME_DIR.
    Runtime = Temp.Path() + "run/";
    ASSERT_EQ(::mkdir(Runtime.c_str(), 0700), 0);
    fs::create_directories(Temp.Path() + "bin");
    Log = Temp.Path() + "log";
  }
  void TearDown() override {
    // Children are killed whether or not they have already ended, and waited for, so none is left
    // behind.
    for (pid_t pid : Children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // A copy of `source` under the name `name`, started with `args` in its own session folder.
  pid_t StartCopy(const std::string& source, const std::string& name,
                  std::vector<std::string> args) {
    const std::string copy = Temp.Path() + "bin/" + name;
    // Overwriting allows a name used before; owner_all makes the copy executable.
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all);
    const pid_t pid = Spawn(copy, std::move(args),
                            {"XDG_RUNTIME_DIR=" + Runtime, "RODAR_TEST_INSTANCE_LOG=" + Log});
    Children.push_back(pid);
    return pid;
  }
  pid_t StartServingCopy(const std::string& name) {
    const pid_t pid =
        StartCopy(fs::read_symlink("/proc/self/exe"), name, {"--gtest_filter=InstanceChild.Serve"});
    EXPECT_TRUE(WaitFor([&] { return ReadAll(Log).find("READY") != std::string::npos; }));
    return pid;
  }

  test::TTempDir Temp{"rodar-instance-"};
  std::string Runtime;
  std::string Log;
  std::vector<pid_t> Children;
};

TEST_F(ProgramInstance, OnlyOneHolderOfTheLockAtATime) {
  bool held = true;
  // The second argument reports whether someone else holds the lock.
  auto first = TInstanceLock::TryAcquire(Runtime, &held);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(held);
  EXPECT_EQ(TInstanceLock::TryAcquire(Runtime, &held), nullptr);
  EXPECT_TRUE(held);
  first.reset();
  EXPECT_NE(TInstanceLock::TryAcquire(Runtime, &held), nullptr);
  // A folder where no lock file can be made is not "another copy".
  EXPECT_EQ(TInstanceLock::TryAcquire(Temp.Path() + "missing/", &held), nullptr);
  EXPECT_FALSE(held);
}

TEST_F(ProgramInstance, SessionFolderIsUsedOnlyWhenPrivate) {
  // Any folder that is not private falls back to a per-user folder under /tmp keyed by the
  // effective uid.
  const std::string fallback = "/tmp/keldor-" + std::to_string(::geteuid()) + "/";
  const std::string shared = Temp.Path() + "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  // chmod sets 0770 exactly, unaffected by the umask, so the group really gets write access.
  ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
  struct TCase {
    const char* Title;
    const char* Value;
    std::string Expected;
  } cases[] = {
      {"private", Runtime.c_str(), Runtime},
      {"writable by the group", shared.c_str(), fallback},
      {"relative", "run", fallback},
      {"unset", nullptr, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(SessionFolderFor(c.Value), c.Expected);
  }
  struct stat st {};
  // lstat does not follow a symbolic link at that path; the folder itself must end up with mode
  // 0700.
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProgramInstance, ServerReadsOneCommandLine) {
  struct TCase {
    std::string Sent;
    bool CloseAfter;
    TInstanceCommand Expected;
  } cases[] = {
      {"SHOW\n", false, TInstanceCommand::icShow},
      {"CLOSE\n", false, TInstanceCommand::icClose},
      {"SHO", false, TInstanceCommand::icNone},  // not complete yet
      {"show\n", false, TInstanceCommand::icInvalid},
      {"SHOW", true, TInstanceCommand::icInvalid},  // the peer went before the line ended
      {std::string(40, 'A'), false, TInstanceCommand::icInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sent);
    int pair[2];
    // A connected socket pair gives one end to write on as the client and one for the connection
    // to read.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TInstanceConnection connection{TUniqueFd(pair[0])};
    TUniqueFd peer(pair[1]);
    ASSERT_EQ(::write(peer.Get(), c.Sent.data(), c.Sent.size()),
              static_cast<ssize_t>(c.Sent.size()));
    // Resetting the peer closes its end, so the reader meets end of stream after the partial line.
    if (c.CloseAfter) peer.Reset();
    EXPECT_EQ(connection.ReadCommand(), c.Expected);
  }
}

TEST_F(ProgramInstance, ASecondStartReachesTheRunningCopy) {
  const pid_t copy = StartServingCopy("RODAR");
  bool held = false;
  EXPECT_EQ(TInstanceLock::TryAcquire(Runtime, &held), nullptr);
  EXPECT_TRUE(held);
  // With 0 as the expected process the copy answers; the child logs SHOW before it replies, so the
  // log check right after can rely on it.
  EXPECT_TRUE(SendInstanceCommand(InstanceSocketPath(Runtime), "SHOW", 0, 5000));
  EXPECT_NE(ReadAll(Log).find("SHOW"), std::string::npos);
  // Only the expected process may answer.
  EXPECT_FALSE(SendInstanceCommand(InstanceSocketPath(Runtime), "SHOW", copy + 100000, 5000));
  // The refused command must not have stopped the copy.
  EXPECT_TRUE(Running(copy));
}

TEST_F(ProgramInstance, CloseCommandEndsCopiesNamedRodarInAnyCaseAndLeavesOthersAlone) {
  const pid_t copy = StartServingCopy("rodar");
  // Named RODAR but without a socket of its own: it cannot be asked, so it stays.
  const pid_t mute = StartCopy("/bin/sleep", "RODAR", {"30"});
  const pid_t other = StartCopy("/bin/sleep", "RODAR-helper", {"30"});
  // A spawned process carries the new name only after execve, so wait until the sleep copy is seen
  // before checking the list.
  ASSERT_TRUE(WaitFor([&] {
    const auto copies = FindRunningCopies();
    return std::find(copies.begin(), copies.end(), mute) != copies.end();
  }));
  // The serving copy counts, a name with a suffix does not, and the calling process is never
  // listed.
  const auto copies = FindRunningCopies();
  EXPECT_NE(std::find(copies.begin(), copies.end(), copy), copies.end());
  EXPECT_EQ(std::find(copies.begin(), copies.end(), other), copies.end());
  EXPECT_EQ(std::find(copies.begin(), copies.end(), ::getpid()), copies.end());

  CloseRunningCopies({mute, copy});
  int status = 0;
  // WNOHANG succeeding here shows the serving copy had already exited, with code 0 from its CLOSE
  // branch, by the time CloseRunningCopies returned.
  ASSERT_EQ(::waitpid(copy, &status, WNOHANG), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Running(mute));
}

TEST_F(ProgramInstance, OnlyTheExactRemoveCommandDeletesTheAutostartEntry) {
  const std::string config = Temp.Path() + "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string entry = config + "/autostart/Keldor.desktop";
  ASSERT_EQ(AutostartEntryPaths().front(), entry);
  fs::create_directories(config + "/autostart");
  std::ofstream(entry) << "[Desktop Entry]\n";
  // Lower case, extra letters, a second switch and an empty command each leave the entry in place.
  for (const char* ignored : {"-dk", "-KPX", "-KP -DK", ""}) {
    RunInstallerCommand(ignored);
    EXPECT_TRUE(fs::exists(entry)) << ignored;
  }
  RunInstallerCommand("-DK");
  EXPECT_FALSE(fs::exists(entry));
  RunInstallerCommand("-DK");  // nothing left to remove is no error
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kd
