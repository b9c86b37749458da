#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "broker/ProxySessions.h"
#include "channel/BrokerRoutedDeviceIo.h"
#include "channel/ChannelRecords.h"
#include "channel/ProxyChannel.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"
#include "foundation/UniqueFd.h"
#include "platform/linux/LinuxDeviceIo.h"

namespace kd {
namespace {

// A drive whose every answer is a pattern (0x5A for SCSI data, 0x33 for ATA data), 512-byte
// blocks, and a record of what reached it.
class TPatternDrive final : public IDeviceIo {
 public:
  THandle Open(const std::string&) override { return INVALID_HANDLE_VALUE; }
  void Close(THandle handle) noexcept override {
    std::lock_guard lock(mutex_);
    closed_.push_back(handle);
    ::close(handle);
  }
  TSCSIResult SendSCSI(THandle, std::span<const uint8_t> cdb, TDataDirection,
                       std::span<uint8_t> data) override {
    std::lock_guard lock(mutex_);
    commands_.emplace_back(cdb[0], data.size());
    TSCSIResult result;
    if (cdb[0] == 0x25) {
      const uint8_t capacity[8] = {0, 0, 0x03, 0xE8, 0, 0, 0x02, 0};
      std::copy_n(capacity, 8, data.begin());
    } else {
      std::fill(data.begin(), data.end(), 0x5A);
    }
    result.Transferred = static_cast<uint32_t>(data.size());
    return result;
  }
  void SendATA(THandle, TDeviceAccessType, uint8_t, const TATARegisters& r, TDataDirection,
               std::span<uint8_t> data) override {
    std::lock_guard lock(mutex_);
    commands_.emplace_back(r.Command, data.size());
    std::fill(data.begin(), data.end(), 0x33);
  }

  // NVMe: data 0x77, a completion that names the opcode in dword 0.
  TNVMeCompletion SendNVMeAdmin(THandle, const TNVMeCommand& command, TDataDirection,
                                std::span<uint8_t> data) override {
    std::lock_guard lock(mutex_);
    commands_.emplace_back(command.Opcode, data.size());
    std::fill(data.begin(), data.end(), 0x77);
    return {0, 0x1000u + command.Opcode};
  }

  // (opcode or ATA command, bytes) of every command, in order.
  std::vector<std::pair<uint8_t, size_t>> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::vector<THandle> Closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint8_t, size_t>> commands_;
  std::vector<THandle> closed_;
};

TProxyRequester User(uid_t uid) {
  TProxyRequester requester;
  requester.Subject.Uid = uid;
  return requester;
}

// RODAR's device I/O on the client's end, the broker's session on the other.
class ProxySession : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    client_.Reset(pair[0]);
    server_.Reset(pair[1]);
    thread_ = std::thread([this] { ServeProxy(drive_, 100, server_.Get()); });
  }
  void TearDown() override {
    client_.Reset();
    thread_.join();
  }

  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EKDError& e) {
      return e.what();
    }
    return "no error";
  }

  TPatternDrive drive_;
  std::unique_ptr<IDeviceIo> io_ = CreateBrokerRoutedDeviceIo(CreateKernelDeviceIo());
  TUniqueFd client_, server_;
  std::thread thread_;
};

TEST_F(ProxySession, AllowedCommandsRunAndTheMediumStaysWithTheBroker) {
  std::vector<uint8_t> inquiry(36);
  const uint8_t inquiryCdb[6] = {0x12, 0, 0, 0, 36, 0};
  const TSCSIResult r = io_->SendSCSI(client_.Get(), inquiryCdb, ddFromDevice, inquiry);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Transferred, 36u);
  EXPECT_EQ(inquiry, std::vector<uint8_t>(36, 0x5A));

  // A log page longer than the record's data field arrives whole.
  std::vector<uint8_t> log(20000);
  const uint8_t logCdb[10] = {0x4D, 0, 0x4D, 0, 0, 0, 0, 0x4E, 0x20, 0};
  io_->SendSCSI(client_.Get(), logCdb, ddFromDevice, log);
  EXPECT_EQ(log, std::vector<uint8_t>(20000, 0x5A));

  // READ(10) runs on the drive in full, but its data do not come back.
  std::vector<uint8_t> sectors(8 * 512, 0xFF);
  const uint8_t readCdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0};
  const TSCSIResult read = io_->SendSCSI(client_.Get(), readCdb, ddFromDevice, sectors);
  EXPECT_EQ(read.Transferred, 8u * 512);
  EXPECT_EQ(sectors, std::vector<uint8_t>(8 * 512, 0));

  std::vector<uint8_t> identify(512);
  io_->SendATA(client_.Get(), atSMARTIoctl, 0, {0, 1, 0, 0, 0, 0xA0, 0xEC}, ddFromDevice, identify);
  EXPECT_EQ(identify, std::vector<uint8_t>(512, 0x33));

  std::vector<uint8_t> data(512, 0xAA);
  const uint8_t writeCdb[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(ErrorOf([&] { io_->SendSCSI(client_.Get(), writeCdb, ddToDevice, data); }),
            "Command not allowed (SCSI 2Ah)");

  using C = std::pair<uint8_t, size_t>;
  EXPECT_EQ(drive_.Commands(),
            (std::vector<C>{{0x12, 36}, {0x4D, 20000}, {0x25, 8}, {0x28, 4096}, {0xEC, 512}}));
}

// A record that does not decode is answered with an error and the session goes on; a message
// that is not a command request record at all ends the session (and only it).
TEST_F(ProxySession, BadRecordIsAnsweredAndTheSessionGoesOn) {
  TCommandRequest request;
  request.AccessType = atSCSIPassThrough;
  request.Direction = ddNone;
  request.Cdb = {0, 0, 0, 0, 0, 0};
  auto badCdb = EncodeCommandRequest(request);
  badCdb[367] = 17;  // CDB length
  EXPECT_TRUE(SendProxyReply(client_.Get(), badCdb));
  std::vector<uint8_t> reply(2048);
  const ssize_t n = ::recv(client_.Get(), reply.data(), reply.size(), 0);
  reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(DecodeErrorReply(reply).ErrorMessage, "Invalid CDB length in a command request");
  EXPECT_EQ(io_->SendSCSI(client_.Get(), request.Cdb, ddNone, {}).Status, 0);
}

TEST(ProxySessionEnd, MessagesThatAreNoCommandRequestEndTheSession) {
  TCommandRequest request;
  request.AccessType = atSCSIPassThrough;
  request.Direction = ddNone;
  request.Cdb = {0, 0, 0, 0, 0, 0};
  const auto valid = EncodeCommandRequest(request);
  auto cut = valid;
  cut.pop_back();
  auto longer = valid;
  longer.resize(70000, 0xEE);
  auto otherTag = EncodeIniStringRequest({false, "/f.ini", "S", "K", "V"});
  otherTag.resize(valid.size());
  auto reply = valid;
  reply[kDirectionOffset] = cdReply;
  const struct {
    const char* Name;
    std::vector<uint8_t> Message;
  } cases[] = {
      {"zero-length", {}},        {"one byte short", cut}, {"70000 bytes", longer},
      {"another record", otherTag}, {"a reply", reply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPatternDrive drive;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    TUniqueFd client(pair[0]), server(pair[1]);
    std::thread session([&] { ServeProxy(drive, 100, server.Get()); });
    ASSERT_EQ(::send(client.Get(), c.Message.data(), c.Message.size(), 0),
              static_cast<ssize_t>(c.Message.size()));
    session.join();  // the session ended by itself
    char byte;
    EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 0) << "the client's end is not closed";
    EXPECT_TRUE(drive.Commands().empty());
  }
}

// A READ whose data are withheld never needs a buffer of its size: it reaches the drive in
// pieces of 64 KiB, at the right addresses, and its outcome counts them all.
TEST_F(ProxySession, WithheldReadGoesInPieces) {
  std::vector<uint8_t> sectors(16 << 20);
  const uint8_t readCdb[10] = {0x28, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0};  // 32768 blocks at 16
  const TSCSIResult read = io_->SendSCSI(client_.Get(), readCdb, ddFromDevice, sectors);
  EXPECT_EQ(read.Status, 0);
  EXPECT_EQ(read.Transferred, 16u << 20);
  const auto commands = drive_.Commands();
  ASSERT_EQ(commands.size(), 1u + 256u);  // READ CAPACITY, then the pieces
  for (size_t i = 1; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i], (std::pair<uint8_t, size_t>{0x28, 65536}));
  }
}

// Commands that change the drive ask the authority first; a refusal reaches the client and
// the drive never sees the command. Reading goes on without asking.
TEST(ProxySessionAuthority, ChangingTheDriveNeedsAuthorisation) {
  struct TFixedAuthority : IAuthority {
    bool Allow = false;
    int Asked = 0;
    void CheckMaintenance(const TSubject&) override {
      ++Asked;
      if (!Allow) throw EKDError("Not authorized to change the drive's state (test)");
    }
  };
  const TATARegisters selfTest{0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0};
  const TATARegisters readData{0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0};
  const TATARegisters standby{0, 0, 0, 0, 0, 0xA0, 0xE0};
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "allowed" : "refused");
    TPatternDrive drive;
    TFixedAuthority authority;
    authority.Allow = allow;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    TUniqueFd client(pair[0]), server(pair[1]);
    TProxyRequester requester;
    requester.Subject.Uid = 1000;
    requester.Authority = &authority;
    std::thread session([&] { ServeProxy(drive, 100, server.Get(), requester); });
    auto io = CreateBrokerRoutedDeviceIo(CreateKernelDeviceIo());
    auto send = [&](const TATARegisters& r, TDataDirection direction) {
      std::vector<uint8_t> data(direction == ddNone ? 0 : 512);
      try {
        io->SendATA(client.Get(), atSMARTIoctl, 0, r, direction, data);
        return std::string("done");
      } catch (const EKDError& e) {
        return std::string(e.what());
      }
    };
    const std::string refused = "Not authorized to change the drive's state (test)";
    EXPECT_EQ(send(readData, ddFromDevice), "done");
    EXPECT_EQ(send(selfTest, ddNone), allow ? "done" : refused);
    EXPECT_EQ(send(standby, ddNone), allow ? "done" : refused);
    EXPECT_EQ(authority.Asked, 2);
    using C = std::pair<uint8_t, size_t>;
    EXPECT_EQ(drive.Commands(), allow ? (std::vector<C>{{0xB0, 512}, {0xB0, 0}, {0xE0, 0}})
                                      : (std::vector<C>{{0xB0, 512}}));
    client.Reset();
    session.join();
  }
}

TEST(ProxySessions, ClosingTheHandleEndsTheSessionAndReleasesTheDrive) {
  TPatternDrive drive;
  TProxySessions sessions(drive);
  const int device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  TUniqueFd client = sessions.Start(device, User(1000));
  EXPECT_EQ(sessions.Count(), 1u);
  client.Reset();
  for (int i = 0; i < 500 && sessions.Count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(sessions.Count(), 0u);
  EXPECT_EQ(drive.Closed(), std::vector<THandle>{device});
}

TEST(ProxySessions, OneUserCannotHoldMoreThanItsShare) {
  TPatternDrive drive;
  TProxySessions sessions(drive);
  std::vector<TUniqueFd> clients;
  for (size_t i = 0; i < TProxySessions::kMaxSessionsPerUser; ++i) {
    clients.push_back(sessions.Start(::open("/dev/null", O_RDONLY | O_CLOEXEC), User(1000)));
  }
  const int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_THROW(sessions.Start(extra, User(1000)), EKDError);
  EXPECT_EQ(drive.Closed(), std::vector<THandle>{extra});
  clients.push_back(
      sessions.Start(::open("/dev/null", O_RDONLY | O_CLOEXEC), User(1001)));  // another user still may
  EXPECT_EQ(sessions.Count(), TProxySessions::kMaxSessionsPerUser + 1);
}

// An ordinary user's NVMe admin commands through the proxy: the allowed ones run with their own
// transfer size and completion, the others never reach the drive.
TEST_F(ProxySession, NVMeAdminCommandsOfTheAllowListOnly) {
  std::vector<uint8_t> identify(4096);
  const TNVMeCompletion id =
      io_->SendNVMeAdmin(client_.Get(), NVMeIdentifyCommand(0x01, 0), ddFromDevice, identify);
  EXPECT_EQ(id.Status, 0);
  EXPECT_EQ(id.Result, 0x1006u);
  EXPECT_EQ(identify, std::vector<uint8_t>(4096, 0x77));  // longer than the record's data field

  std::vector<uint8_t> log(564);
  io_->SendNVMeAdmin(client_.Get(), NVMeGetLogPageCommand(0x06, 0, 564), ddFromDevice, log);
  EXPECT_EQ(log, std::vector<uint8_t>(564, 0x77));

  std::vector<uint8_t> none;
  // A self-test changes the drive: a session without an authority refuses it.
  EXPECT_EQ(ErrorOf([&] {
              io_->SendNVMeAdmin(client_.Get(), NVMeSelfTestCommand(0x1, 0xFFFFFFFF), ddNone, none);
            }),
            "Not authorized to change the drive's state");

  TNVMeCommand format;
  format.Opcode = 0x80;
  format.Nsid = 1;
  EXPECT_EQ(ErrorOf([&] { io_->SendNVMeAdmin(client_.Get(), format, ddNone, none); }),
            "Command not allowed (NVMe 80h)");
  TNVMeCommand setFeatures;
  setFeatures.Opcode = 0x09;
  setFeatures.Cdw[0] = 0x04;
  EXPECT_EQ(ErrorOf([&] { io_->SendNVMeAdmin(client_.Get(), setFeatures, ddNone, none); }),
            "Command not allowed (NVMe 09h)");
  EXPECT_EQ(drive_.Commands(), (std::vector<std::pair<uint8_t, size_t>>{
                                   {0x06, 4096}, {0x02, 564}}));
}

}  // namespace
}  // namespace kd
