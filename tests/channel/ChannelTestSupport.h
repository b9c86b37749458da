// Helpers of the channel tests: a private socket per test, child processes, and a small
// stand-in service that answers requests the way the real one does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "channel/BrokerSocket.h"
#include "channel/ChannelNames.h"
#include "channel/ChannelRecords.h"
#include "foundation/KDError.h"

namespace kd::test {

// A one-way signal between processes: the child says "ready", the parent waits for it.
class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Raise() { (void)!::write(fds_[1], "x", 1); }
  // False when the child did not say so within 30 s (it may have failed before).
  bool Wait() {
    pollfd entry{fds_[0], POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1) return false;
    char c;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

// The stand-in service. INI reads answer "<Section>/<Ident>=<Value>", except for these
// sections: "error" answers the error reply with Value as its text, "illegal" answers with the
// write reply's tag, "long" answers 1500 'x', "slow" waits Value milliseconds first. Writes
// are confirmed. An open request opens DeviceName read-only and sends it with the reply
// ("none" answers the handle -1). A command request answers Status = CDB byte 0 and the
// register block as data. Unknown tags close the connection.
struct TStandInReply {
  std::vector<uint8_t> Record;
  TUniqueFd Handle;
};

inline TStandInReply AnswerTo(const std::vector<uint8_t>& request, TRecordKind kind) {
  switch (kind) {
    case TRecordKind::rkIniReadRequest: {
      const auto r = DecodeIniStringRequest(request);
      if (r.Section == "error") return {EncodeErrorReply({r.Value}), {}};
      if (r.Section == "illegal") return {EncodeIniWriteReply(), {}};
      if (r.Section == "long") return {EncodeIniReadReply({std::string(1500, 'x')}), {}};
      if (r.Section == "slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(r.Value)));
      return {EncodeIniReadReply({r.Section + "/" + r.Ident + "=" + r.Value}), {}};
    }
    case TRecordKind::rkIniWriteRequest:
      return {EncodeIniWriteReply(), {}};
    case TRecordKind::rkOpenDeviceRequest: {
      const auto r = DecodeOpenDeviceRequest(request);
      if (r.DeviceName == "none") return {EncodeOpenDeviceReply({-1}), {}};
      TUniqueFd fd(::open(r.DeviceName.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) {
        return {EncodeErrorReply({ContextMessage(
                    Format("Device \"%s\" opening error", r.DeviceName.c_str()),
                    SystemErrorText(errno))}),
                {}};
      }
      return {EncodeOpenDeviceReply({0}), std::move(fd)};
    }
    case TRecordKind::rkCommandRequest: {
      const auto r = DecodeCommandRequest(request);
      TCommandReply reply;
      reply.Status = r.Cdb.empty() ? 0 : r.Cdb[0];
      const auto registers = r.Registers.Bytes();
      reply.Data.assign(registers.begin(), registers.end());
      reply.Transferred = static_cast<uint32_t>(reply.Data.size());
      return {EncodeCommandReply(reply), {}};
    }
    default:
      return {};
  }
}

// Serves the socket until the process is killed (run it in a child), one connection at a time.
[[noreturn]] inline void ServeForever() {
  TBrokerListener listener(CurrentChannelPlacement().SocketPath);
  for (;;) {
    pollfd entry{listener.Socket(), POLLIN, 0};
    ::poll(&entry, 1, -1);
    while (TUniqueFd connection = listener.Accept()) {
      for (;;) {
        std::vector<uint8_t> request(kMaxChannelMessage + 1);
        const ssize_t n = ::recv(connection.Get(), request.data(), request.size(), 0);
        if (n < static_cast<ssize_t>(kChannelHeaderSize)) break;
        request.resize(static_cast<size_t>(n));
        const TRecordKind kind = RecordKindOfTag(DecodeChannelHeader(request).Tag);
        if (kind == TRecordKind::rkUnknown || request.size() != RecordSize(kind)) break;
        auto reply = AnswerTo(request, kind);
        if (reply.Record.empty()) break;
        SendChannelMessage(connection.Get(), reply.Record, reply.Handle ? reply.Handle.Get() : -1);
      }
    }
  }
}

// Every test gets its own socket, so parallel runs and an installed broker never meet;
// everything is removed afterwards.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/rodar-channel-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    SetChannelPlacement({dir_ + "/channel.sock"});
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    SetChannelPlacement(DefaultChannelPlacement());
  }

  // Runs `body` in a child process; its exit code is 0 when it returned true.
  pid_t Fork(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = false;
      try {
        ok = body();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", ::getpid(), e.what());
      }
      ::_exit(ok ? 0 : 1);
    }
    children_.push_back(pid);
    return pid;
  }

  // Waits for a child; true when it exited with 0.
  bool Succeeded(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    std::erase(children_, pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(children_, pid);
  }

  // Starts the stand-in service in a child process; returns once it serves.
  pid_t StartService() {
    const pid_t pid = Fork([]() -> bool { ServeForever(); });
    const std::string ready = CurrentChannelPlacement().SocketPath;
    for (int i = 0; i < 5000; ++i) {
      struct stat st {};
      if (::stat(ready.c_str(), &st) == 0) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the stand-in service did not start";
    return pid;
  }

  std::string dir_;
  std::vector<pid_t> children_;
};

}  // namespace kd::test
