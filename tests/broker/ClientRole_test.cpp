// The client side of the tests with a real devbroker. A copy of this program installed as
// bin/RODAR beside the broker (BrokerProcess.h) is, to the broker, RODAR itself. Started with
// RODAR_BROKER_TEST_ROLE set, it plays that role before any test runs, prints what happened,
// one line per step, and exits:
//
//   open      RequestDeviceHandle(RODAR_BROKER_TEST_DEVICE): "handle device", "handle proxy" or
//             "error <text>". With RODAR_BROKER_TEST_SCRIPT=proxy it then sends commands on the
//             handle through RODAR's device I/O (one line each), prints "ready", waits for a line
//             on its input, closes the handle and prints "closed".
//   command   RequestCommand of the record in RODAR_BROKER_TEST_REQUEST (hex):
//             "reply status=S transferred=N data=<hex of the first 16 bytes>" or "error <text>".
//   refused   opens RODAR_BROKER_TEST_DEVICE itself, and sends commands on it through a device
//             I/O whose kernel refuses everything (EPERM), so that they take the road to the
//             broker: "smart data=<hex>", "write error <text>".
//   ini       through the service: reads WARNING SETTINGS/TEMPERATURE WARNING ENABLE of
//             RODAR_BROKER_TEST_FILE ("read <value>" or "read error <text>"), then writes 0
//             there ("written" or "write error <text>").
//   attack    RODAR_BROKER_TEST_ATTACK against the broker (Hostile_test.cpp), prints "attacking"
//             once the attack stands, keeps it up until a line comes on its input, prints
//             what it saw ("saw nothing" or "saw <n> messages") and exits.
//   self-test opens RODAR_BROKER_TEST_DEVICE and starts a short S.M.A.R.T. self-test on it
//             through RODAR's device I/O: "self-test started" or "self-test error <text>".
//   idle      prints "ready" and waits for its input to end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "BrokerProcess.h"
#include "channel/BrokerRoutedDeviceIo.h"
#include "channel/ChannelNames.h"
#include "channel/ProxyChannel.h"
#include "channel/ServiceClient.h"
#include "device_access/SystemCallError.h"
#include "foundation/UniqueFd.h"
#include "platform/linux/LinuxDeviceIo.h"

namespace kd::brokertest {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

std::string Outcome(const TSCSIResult& r, std::span<const uint8_t> data) {
  const bool zeros = std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; });
  return Format("status=%u transferred=%u data=%s", r.Status, r.Transferred,
                zeros ? "zeros" : Hex(data.first(std::min<size_t>(data.size(), 8))).c_str());
}

// Commands on a handle, through the same device I/O as RODAR's.
void ProxyScript(int handle) {
  auto io = CreateLinuxDeviceIo();
  auto step = [](const char* name, auto&& f) {
    try {
      Say(std::string(name) + " " + f());
    } catch (const std::exception& e) {
      Say(std::string(name) + " error " + e.what());
    }
  };
  step("inquiry", [&] {
    std::vector<uint8_t> data(36);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    return Outcome(io->SendSCSI(handle, cdb, ddFromDevice, data), data);
  });
  step("identify", [&] {  // over the S.M.A.R.T. ioctl type
    std::vector<uint8_t> data(512);
    io->SendATA(handle, atSMARTIoctl, 0, {0, 1, 0, 0, 0, 0xA0, 0xEC}, ddFromDevice, data);
    return std::string("data=") + Hex(std::span(data).subspan(54, 8));  // the model's start
  });
  step("read", [&] {
    std::vector<uint8_t> data(512);
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    return Outcome(io->SendSCSI(handle, cdb, ddFromDevice, data), data);
  });
  step("write", [&] {
    std::vector<uint8_t> data(512, 0xAA);
    const uint8_t cdb[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    return Outcome(io->SendSCSI(handle, cdb, ddToDevice, data), {});
  });
  step("security-erase", [&] {
    std::vector<uint8_t> data(512);
    io->SendATA(handle, atSMARTIoctl, 0, {0, 1, 0, 0, 0, 0xA0, 0xF4}, ddToDevice, data);
    return std::string("done");
  });
}

int Open() {
  int handle = -1;
  try {
    handle = RequestDeviceHandle(Env("RODAR_BROKER_TEST_DEVICE"));
  } catch (const std::exception& e) {
    Say(std::string("error ") + e.what());
    return 0;
  }
  struct stat st {};
  ::fstat(handle, &st);
  Say(S_ISSOCK(st.st_mode) ? "handle proxy" : "handle device");
  if (Env("RODAR_BROKER_TEST_SCRIPT") == "proxy") {
    ProxyScript(handle);
    Say("ready");
    std::string line;
    std::getline(std::cin, line);
  }
  ::close(handle);
  Say("closed");
  return 0;
}

// A kernel that refuses every command for lack of rights.
class TRefusingDeviceIo final : public IDeviceIo {
 public:
  THandle Open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ESystemCallError(errno);
    return fd;
  }
  void Close(THandle handle) noexcept override { ::close(handle); }
  TSCSIResult SendSCSI(THandle, std::span<const uint8_t>, TDataDirection,
                       std::span<uint8_t>) override {
    throw ESystemCallError(EPERM);
  }
  void SendATA(THandle, TDeviceAccessType, uint8_t, const TATARegisters&, TDataDirection,
               std::span<uint8_t>) override {
    throw ESystemCallError(EACCES);
  }
};

int Refused() {
  auto io = CreateBrokerRoutedDeviceIo(std::make_unique<TRefusingDeviceIo>());
  const int handle = io->Open(Env("RODAR_BROKER_TEST_DEVICE"));
  try {
    std::vector<uint8_t> data(512);
    io->SendATA(handle, atSMARTIoctl, 0, {0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddFromDevice, data);
    Say("smart data=" + Hex(std::span(data).first(8)));
  } catch (const std::exception& e) {
    Say(std::string("smart error ") + e.what());
  }
  try {
    std::vector<uint8_t> data(512, 0xAA);
    const uint8_t cdb[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    io->SendSCSI(handle, cdb, ddToDevice, data);
    Say("write done");
  } catch (const std::exception& e) {
    Say(std::string("write error ") + e.what());
  }
  io->Close(handle);
  return 0;
}

int Command() {
  try {
    const auto reply =
        RequestCommand(DecodeCommandRequest(Unhex(Env("RODAR_BROKER_TEST_REQUEST"))));
    Say(Format("reply status=%u transferred=%u data=%s", reply.Status, reply.Transferred,
               Hex(std::span(reply.Data).first(std::min<size_t>(reply.Data.size(), 16))).c_str()));
  } catch (const std::exception& e) {
    Say(std::string("error ") + e.what());
  }
  return 0;
}

int Ini() {
  TChannelIniService ini;
  const std::string file = Env("RODAR_BROKER_TEST_FILE");
  try {
    Say("read " + ini.ReadString(file, "WARNING SETTINGS", "TEMPERATURE WARNING ENABLE", "d"));
  } catch (const std::exception& e) {
    Say(std::string("read error ") + e.what());
  }
  try {
    ini.WriteString(file, "WARNING SETTINGS", "TEMPERATURE WARNING ENABLE", "0");
    Say("written");
  } catch (const std::exception& e) {
    Say(std::string("write error ") + e.what());
  }
  return 0;
}

// A raw connection to the broker's socket; invalid when refused.
TUniqueFd RawConnection() {
  TUniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Env("RODAR_BROKER_TEST_SOCKET");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!socket ||
      ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return TUniqueFd();
  }
  return socket;
}

// The attacks. Each leaves its connections or sessions standing until the end of the role.
//   connections  as many connections as this process may hold descriptors (raised to 4096),
//                all silent
//   garbage      200 connections, each sending one message of random bytes and random length
//                (up to 1200), and one of 70000 bytes
//   zero-length  200 connections, each sending one empty message
//   unread       200 connections, each sending a valid INI read request and never reading
//                the reply
//   listen       16 connections that only wait for anything that comes (reading another
//                user's exchange)
//   huge-read    32 proxies of RODAR_BROKER_TEST_DEVICE, each sending READ(10) of 16 MiB over
//                and over from its own thread
int Attack() {
  const std::string attack = Env("RODAR_BROKER_TEST_ATTACK");
  std::vector<TUniqueFd> held;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::mt19937 random(19);
  auto send = [](int fd, const std::vector<uint8_t>& message) {
    (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  };
  if (attack == "connections") {
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int i = 0; i < 4000; ++i) {
      TUniqueFd c = RawConnection();
      if (!c && errno == EMFILE) break;
      if (c) held.push_back(std::move(c));
    }
  } else if (attack == "garbage" || attack == "zero-length" || attack == "unread") {
    for (int i = 0; i < 200; ++i) {
      TUniqueFd c = RawConnection();
      if (!c) continue;
      std::vector<uint8_t> message;
      if (attack == "garbage") {
        message.resize(i == 0 ? 70000 : random() % 1200 + 1);
        for (auto& b : message) b = static_cast<uint8_t>(random());
        if (i % 2 == 1 && message.size() > kChannelHeaderSize) {
          // a known request tag over garbage, to reach deeper
          const auto tagged = EncodeIniStringRequest({false, "/x.ini", "S", "K", "V"});
          std::copy_n(tagged.begin(), kChannelHeaderSize, message.begin());
        }
      } else if (attack == "unread") {
        message = EncodeIniStringRequest({false, Env("RODAR_BROKER_TEST_FILE"), "S", "K",
                                          std::string(255, 'v')});
      }
      send(c.Get(), message);
      held.push_back(std::move(c));
    }
  } else if (attack == "listen") {
    for (int i = 0; i < 16; ++i) {
      if (TUniqueFd c = RawConnection()) held.push_back(std::move(c));
    }
  } else if (attack == "huge-read") {
    for (int i = 0; i < 32; ++i) {
      int handle = -1;
      try {
        handle = RequestDeviceHandle(Env("RODAR_BROKER_TEST_DEVICE"));
      } catch (const std::exception& e) {
        Say(std::string("error ") + e.what());
        break;
      }
      held.emplace_back(handle);
      // The record itself, so that the attacker spends nothing on a buffer of its own. The
      // READ's length is in its CDB (32768 blocks); the record's 16-bit field cannot hold it.
      TCommandRequest request;
      request.AccessType = atSCSIPassThrough;
      request.Direction = ddFromDevice;
      request.Cdb = {0x28, 0, 0, 0, 0x27, 0x10, 0, 0x80, 0, 0};  // past the bad blocks
      try {
        const auto reply = ProxyExchange(handle, request, 60000);
        if (reply.Transferred != 16u << 20) Say(Format("error READ moved %u", reply.Transferred));
      } catch (const std::exception& e) {
        Say(std::string("error ") + e.what());
      }
      threads.emplace_back([handle, request, &stop] {
        while (!stop) {
          try {
            ProxyExchange(handle, request, 60000);
          } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
      });
    }
  } else {
    Say("error unknown attack " + attack);
    return 1;
  }
  Say("attacking");
  std::string line;
  std::getline(std::cin, line);
  stop = true;
  for (auto& t : threads) t.join();
  int seen = 0;
  if (attack == "listen") {
    for (const auto& c : held) {
      char buffer[2048];
      while (::recv(c.Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++seen;
    }
  }
  Say(seen == 0 ? "saw nothing" : Format("saw %d messages", seen));
  return 0;
}

int SelfTest() {
  int handle = -1;
  try {
    handle = RequestDeviceHandle(Env("RODAR_BROKER_TEST_DEVICE"));
    auto io = CreateBrokerRoutedDeviceIo(CreateLinuxDeviceIo());
    std::vector<uint8_t> none;
    io->SendATA(handle, atSMARTIoctl, 0, {0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, none);
    Say("self-test started");
  } catch (const std::exception& e) {
    Say(std::string("self-test error ") + e.what());
  }
  if (handle >= 0) ::close(handle);
  return 0;
}

int Idle() {
  Say("ready");
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

int PlayRole(const std::string& role) {
  SetChannelPlacement({Env("RODAR_BROKER_TEST_SOCKET")});
  if (role == "open") return Open();
  if (role == "command") return Command();
  if (role == "refused") return Refused();
  if (role == "ini") return Ini();
  if (role == "attack") return Attack();
  if (role == "self-test") return SelfTest();
  if (role == "idle") return Idle();
  Say("error unknown role " + role);
  return 1;
}

// Runs before main(): a copy started for a role never reaches the tests.
const bool kRolePlayed = [] {
  if (const char* role = std::getenv(kRoleVariable)) {
    std::cout.flush();
    ::_exit(PlayRole(role));
  }
  return false;
}();

}  // namespace
}  // namespace kd::brokertest
