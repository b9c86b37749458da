// Helpers of the tests that run a real devbroker process.
//
// Each test gets a folder of its own:
//   bin/devbroker     the built broker (a hard link, or a copy)
//   bin/RODAR         a copy of this test program: started with RODAR_BROKER_TEST_ROLE set it
//                     plays one client instead of running tests (ClientRole_test.cpp), and the
//                     broker takes it for RODAR, as it is a program installed beside it
//   files/            the broker's file directory
//   sim/              a simulation folder (one SATA drive, one SAS drive), read-only, so that
//                     only root may "open it for writing" and everyone else gets proxies
// and its own socket, so tests may run side by side and beside an installed broker. The broker
// is pointed at a system bus that does not exist, so that no polkit of this machine answers for
// it (the rule without polkit applies).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "channel/ChannelNames.h"
#include "channel/ChannelRecords.h"
#include "foundation/KDError.h"

namespace kd::brokertest {

namespace fs = std::filesystem;

inline constexpr const char* kRoleVariable = "RODAR_BROKER_TEST_ROLE";
inline constexpr uid_t kNobody = 65534;

inline std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::vector<uint8_t> Unhex(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// A child process with its standard input and output on pipes.
class TChild {
 public:
  TChild() = default;
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() { Kill(); }

  // Forks; the child runs `body` (which should exec or _exit).
  template <class Body>
  void Start(Body&& body) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      body();
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    In_ = in[1];
    Out_ = out[0];
  }

  pid_t Pid() const { return Pid_; }

  // The next line of the child's output (without its end); "" at the end or after `ms`.
  std::string ReadLine(int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t end = Buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = Buffer_.substr(0, end);
        Buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd entry{Out_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(Out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      Buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Every line until the child ends its output.
  std::vector<std::string> ReadAll(int ms = 20000) {
    std::vector<std::string> lines;
    for (std::string line = ReadLine(ms); !line.empty(); line = ReadLine(ms)) lines.push_back(line);
    return lines;
  }

  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(In_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Waits for the end; the exit status, or -1 when it did not end within `ms`.
  int Wait(int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Pid_ > 0) {
      int status = 0;
      const pid_t r = ::waitpid(Pid_, &status, WNOHANG);
      if (r == Pid_) {
        Pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  void Kill() {
    if (Pid_ > 0) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
      Pid_ = -1;
    }
    if (In_ >= 0) ::close(In_);
    if (Out_ >= 0) ::close(Out_);
    In_ = Out_ = -1;
  }

 private:
  pid_t Pid_ = -1;
  int In_ = -1;
  int Out_ = -1;
  std::string Buffer_;
};

// The broker's folder, its process and its clients.
class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rodar-broker-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Root = templ;
    ::chmod(Root.c_str(), 0755);  // the clients that run as nobody go through it
    fs::create_directories(Root / "bin");
    fs::create_directories(Root / "files");
    SocketPath = (Root / "channel.sock").string();
    SetChannelPlacement({SocketPath});
    const fs::path broker = fs::path(RODAR_BIN_DIR) / "devbroker";
    ASSERT_TRUE(fs::exists(broker)) << "build the devbroker target first";
    std::error_code ec;
    fs::create_hard_link(broker, Root / "bin" / "devbroker", ec);
    if (ec) fs::copy_file(broker, Root / "bin" / "devbroker");
  }

  void TearDown() override {
    StopBroker();
    SetChannelPlacement(DefaultChannelPlacement());
    std::error_code ec;
    fs::remove_all(Root, ec);
  }

  // bin/RODAR: a copy (its own file, so that this program itself is not taken for it).
  void InstallClientProgram() {
    if (fs::exists(Root / "bin" / "RODAR")) return;
    fs::copy_file("/proc/self/exe", Root / "bin" / "RODAR");
    ::chmod((Root / "bin" / "RODAR").c_str(), 0755);
  }

  // sim/ with a SATA drive ("ata.blob") and a SAS drive ("sas/"), everything read-only.
  std::string MakeSimulationFolder() {
    const fs::path sim = Root / "sim";
    fs::create_directories(sim);
    const fs::path data = RODAR_TEST_DATA_DIR;
    fs::copy_file(data / "corpus" / "ata-blobs" / "SAMSUNG_HD501LJ--CR100-12", sim / "ata.blob");
    fs::copy(data / "sim" / "sas", sim / "sas");
    for (const auto& e : fs::recursive_directory_iterator(sim)) {
      ::chmod(e.path().c_str(), e.is_directory() ? 0555 : 0444);
    }
    ::chmod(sim.c_str(), 0755);
    return sim.string();
  }

  // Starts bin/devbroker in the foreground with this test's names; returns once it listens.
  void StartBroker(const std::string& simulation = "", const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {(Root / "bin" / "devbroker").string(),
                                     "--foreground",
                                     "--file-dir",
                                     (Root / "files").string(),
                                     "--socket",
                                     SocketPath,
                                     "--system-bus",
                                     "unix:path=" + (Root / "no-bus").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string log = (Root / "devbroker.log").string();
    Broker.Start([&] {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(fd, 2);
      if (simulation.empty()) {
        ::unsetenv("RODAR_SIMULATION");
      } else {
        ::setenv("RODAR_SIMULATION", simulation.c_str(), 1);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
    });
    for (int i = 0; i < 2000; ++i) {
      if (fs::exists(SocketPath)) return;
      if (Broker.Wait(0) != -1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "devbroker did not start: " << BrokerLog();
  }

  // Stops the broker with SIGTERM; it must end cleanly.
  void StopBroker() {
    if (Broker.Pid() <= 0) return;
    ::kill(Broker.Pid(), SIGTERM);
    const int status = Broker.Wait(15000);
    EXPECT_EQ(status, 0) << BrokerLog();
    Broker.Kill();
  }

  std::string BrokerLog() const {
    std::ifstream in(Root / "devbroker.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts bin/RODAR playing `role` with the given settings, as `uid` (-1: this user).
  void StartClient(TChild& child, const std::string& role,
                   const std::map<std::string, std::string>& values = {}, uid_t uid = -1) {
    InstallClientProgram();
    const std::string program = (Root / "bin" / "RODAR").string();
    child.Start([&] {
      ::setenv(kRoleVariable, role.c_str(), 1);
      ::setenv("RODAR_BROKER_TEST_SOCKET", SocketPath.c_str(), 1);
      for (const auto& [key, value] : values) ::setenv(key.c_str(), value.c_str(), 1);
      if (uid != static_cast<uid_t>(-1)) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
      }
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    });
  }

  // Runs a role to its end and returns its output.
  std::vector<std::string> RunClient(const std::string& role,
                                     const std::map<std::string, std::string>& values = {},
                                     uid_t uid = -1) {
    TChild child;
    StartClient(child, role, values, uid);
    auto lines = child.ReadAll();
    EXPECT_EQ(child.Wait(), 0);
    return lines;
  }

  // The descriptors of the broker that name `path`.
  int BrokerDescriptorsOn(const std::string& path) const {
    int count = 0;
    const fs::path fds = "/proc/" + std::to_string(Broker.Pid()) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
      std::error_code ignored;
      if (fs::read_symlink(e.path(), ignored) == path) ++count;
    }
    return count;
  }

  fs::path Root;
  std::string SocketPath;
  TChild Broker;
};

}  // namespace kd::brokertest
