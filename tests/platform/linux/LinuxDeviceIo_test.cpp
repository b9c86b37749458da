/*
 * Exercises the Linux device I/O on /dev/null, which opens but answers no storage ioctl. Opening
 * must set close-on-exec and report a failed path's errno. Each SCSI and ATA carrier must reach
 * its ioctl and report ENOTTY as an ESystemCallError. A register block the SMART ioctl cannot
 * carry must fail before any call.
 */
#include "platform/linux/LinuxDeviceIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "device_access/SystemCallError.h"

namespace kd {
namespace {

// The kernel carriers without a drive: /dev/null opens but answers no storage ioctl, so every
// carrier must reach its system call and report the kernel's refusal with errno kept.
class LinuxDeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_ = io_->Open("/dev/null"); }
  void TearDown() override { io_->Close(handle_); }

  std::unique_ptr<IDeviceIo> io_ = CreateLinuxDeviceIo();
  THandle handle_ = INVALID_HANDLE_VALUE;
};

template <class F>
int ErrnoOf(F&& f) {
  try {
    f();
  } catch (const ESystemCallError& e) {
    EXPECT_EQ(std::string(e.what()), SystemErrorText(e.ErrorCode));
    return e.ErrorCode;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a system call error: " << e.what();
    return -1;
  }
  return 0;
}

TEST_F(LinuxDeviceIoTest, OpenReportsTheSystemError) {
  EXPECT_GE(handle_, 0);
  // Close-on-exec keeps the device descriptor from leaking into child processes.
  EXPECT_TRUE(::fcntl(handle_, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(ErrnoOf([&] { io_->Open("/nonexistent/sdz"); }), ENOENT);
}

TEST_F(LinuxDeviceIoTest, EveryCarrierReachesTheKernel) {
  std::vector<uint8_t> data(512);
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xC0, 0};
  EXPECT_EQ(ErrnoOf([&] { io_->SendSCSI(handle_, inquiry, ddFromDevice, data); }), ENOTTY);
  const TATARegisters identify{0, 1, 0, 0, 0, 0xA0, 0xEC};
  // Every ATA carrier gets the same register block and must reach the kernel on its own.
  for (TDeviceAccessType kind : {atIDEPassThrough, atATAPassThrough, atSMARTIoctl}) {
    EXPECT_EQ(ErrnoOf([&] { io_->SendATA(handle_, kind, 0, identify, ddFromDevice, data); }),
              ENOTTY)
        << int(kind);
  }
}

TEST_F(LinuxDeviceIoTest, RequestsThatCannotBeBuiltNeverReachTheKernel) {
  const TATARegisters readVerify{0, 1, 0x10, 0, 0, 0xE0, 0x40};
  try {
    io_->SendATA(handle_, atSMARTIoctl, 0, readVerify, ddNone, {});
    FAIL();
  } catch (const ESystemCallError&) {
    FAIL() << "the ioctl was called";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "Register block cannot be carried by HDIO_DRIVE_CMD");
  }
}

}  // namespace
}  // namespace kd
