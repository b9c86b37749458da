#include "device_access/CommandTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "RecordingDeviceIo.h"
#include "device_access/Transport.h"

namespace kd {
namespace {

using test::MessageOf;
using test::RecordingDeviceIo;

TEST(CommandTrace, EachCommandIsTracedBeforeItIsSent) {
  auto state = std::make_shared<RecordingDeviceIo::TState>();
  std::vector<std::string> lines;
  std::vector<size_t> sentBefore;  // commands the inner carrier had seen when each line came
  auto traced =
      CreateTracingDeviceIo(std::make_unique<RecordingDeviceIo>(state), [&](std::string_view line) {
        lines.emplace_back(line);
        sentBefore.push_back(state->Commands.size());
      });
  {
    TScopedDeviceIo installed(std::move(traced));
    std::vector<uint8_t> buffer(512);
    SATReadIdentify(3, 1, atSAT, buffer);
    ATAReadSMARTData(3, 0, atSMARTIoctl, buffer);
    SCSIInquiry(3, buffer);
  }

  const std::vector<std::string> expected = {
      "CDB A1 08 0E 00 01 00 00 00 B0 EC 00 00",
      "ATA 3 D0 01 00 4F C2 A0 B0",
      "CDB 12 00 00 00 C0 00",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(sentBefore, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(state->Commands.size(), 3u);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An NVMe admin command is traced with its opcode, NSID and dwords 10-15, also when the system
// underneath has no NVMe carrier and refuses it as the kernel refuses an unknown ioctl.
TEST(CommandTrace, NVMeAdminCommandsAndASystemWithoutThem) {
  auto state = std::make_shared<RecordingDeviceIo::TState>();
  std::vector<std::string> lines;
  std::vector<uint8_t> buffer(512, 0xAA);
  std::string error, selfTest;
  {
    TScopedDeviceIo traced(CreateTracingDeviceIo(
        std::make_unique<RecordingDeviceIo>(state),
        [&](std::string_view line) { lines.emplace_back(line); }));
    error = MessageOf([&] { NVMeGetLogPage(3, kNVMeHealthLog, kNVMeAllNamespaces, buffer); });
    selfTest = MessageOf([] { NVMeDeviceSelfTest(3, kNVMeSelfTestAbort, 1); });
  }

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "NVME 02 FFFFFFFF 007F0002 00000000 00000000 00000000 00000000 00000000",
                       "NVME 14 00000001 0000000F 00000000 00000000 00000000 00000000 00000000"}));
  EXPECT_EQ(error, "NVMe log page read error (LID 02h); NVMe command sending error; " +
                       SystemErrorText(ENOTTY));
  EXPECT_EQ(selfTest, "NVMe self-test start error; NVMe command sending error; " +
                          SystemErrorText(ENOTTY));
  EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xAA));  // a failed command leaves the buffer alone
}

TEST(CommandTrace, TheSwitchIsReadFromTheEnvironment) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true}};
  for (auto [value, on] : cases) {
    ScopedEnv env("RODAR_TRACE_COMMANDS", value);
    EXPECT_EQ(CommandTraceRequested(), on) << (value ? value : "(unset)");
  }
}

// The default implementation (here the kernel's) is wrapped by the trace when the switch is on:
// a SCSI command on /dev/null is traced, then refused by the kernel.
TEST(CommandTrace, TheDefaultDeviceIoIsTracedWhenAsked) {
  ScopedEnv simulation("RODAR_SIMULATION", nullptr);
  ScopedEnv trace("RODAR_TRACE_COMMANDS", "1");
  TScopedDeviceIo defaultIo(nullptr);
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStderr();
  const std::string message = MessageOf([&] { ReadCapacity(fd); });
  const std::string traced = testing::internal::GetCapturedStderr();
  ::close(fd);
  EXPECT_EQ(traced, "CDB 25 00 00 00 00 00 00 00 00 00\n");
  EXPECT_EQ(message,
            "Device capacity reading error; SCSI Command sending error; "
            "Inappropriate ioctl for device");
}

}  // namespace
}  // namespace kd
