// The simulated NVMe controller: what a BUS=NVME folder must hold, the answers to the admin
// commands, and what it refuses as a controller (or the kernel) would.
#include <gtest/gtest.h>

#include "NVMeTestDrive.h"
#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"
#include "sim/SimDevice.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

using namespace nvmetest;

TEST(SimNVMeFolder, WhatAnNVMeDriveNeeds) {
  // Each case writes a complete NVMe drive and then spoils one thing in its directory. Error is a
  // substring of the expected message. An empty Error means the drive must load, and then its
  // size, model and serial are checked.
  struct TCase {
    const char* Name;
    std::function<void(const fs::path&)> Spoil;
    const char* Error;  // a part of the message; "" loads
  };
  const TCase cases[] = {
      {"complete", [](const fs::path&) {}, ""},
      {"no namespace data", [](const fs::path& d) { fs::remove(d / "nvme_identify_namespace.bin"); },
       "nvme_identify_namespace.bin: No such file or directory"},
      {"short health log",
       [](const fs::path& d) { simtest::WriteBytes(d / "nvme_log_02.bin", TBytes(100, 0)); },
       "nvme_log_02.bin: 100 bytes, not 512"},
      {"a bridge",
       [](const fs::path& d) { simtest::WriteText(d / "drive.ini", "[DRIVE]\nBUS=NVME\nBRIDGE=sat\n"); },
       "BUS NVME takes no BRIDGE"},
      {"ATA data", [](const fs::path& d) { simtest::WriteBytes(d / "identify.bin", TBytes(512, 1)); },
       "BUS NVME takes no identify.bin"},
      {"NVMe data on a SATA bus",
       [](const fs::path& d) { simtest::WriteText(d / "drive.ini", "[DRIVE]\nBUS=SAS\nSECTORS=8\n"); },
       "nvme_*.bin files need BUS NVME"},
      {"no data size in the formatted LBA format",
       [](const fs::path& d) { simtest::WriteBytes(d / "nvme_identify_namespace.bin", Namespace(100, 0)); },
       "no data size"},
      {"SECTORS that differ",
       [](const fs::path& d) { simtest::WriteText(d / "drive.ini", "[DRIVE]\nBUS=NVME\nSECTORS=5\n"); },
       "SECTORS 5 differs from the 2000000 blocks"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    simtest::TTempFolder folder;
    WriteDrive(folder.Path(), "nvme");
    c.Spoil(folder.Path() / "nvme");
    std::string error;
    try {
      // If loading throws, the three checks are skipped and only the message is compared.
      const auto drive = LoadSimDrive(folder.Str(), "nvme");
      EXPECT_EQ(drive->Sectors, 2'000'000u);
      EXPECT_EQ(drive->Product, "TEST NVME DRIVE");
      EXPECT_EQ(drive->Serial, "SN0001");
    } catch (const EKDError& e) {
      error = e.what();
    }
    if (*c.Error) {
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// Load writes the drive folder from a controller description and loads it back. The environment's
// clock always returns the fixed value in now, and its second callback does nothing.
class SimNVMe : public ::testing::Test {
 protected:
  std::shared_ptr<const TSimDrive> Load(const TController& controller = {}) {
    WriteDrive(folder.Path(), "nvme", controller);
    return LoadSimDrive(folder.Str(), "nvme");
  }
  simtest::TTempFolder folder;
  int64_t now = 1'700'000'000'000;
  TSimEnvironment env{[this] { return now; }, [](uint64_t) {}};
};

// Cdw[0] holds command dword 10 and Cdw[1] dword 11, so Cdw is indexed from dword 10.
TNVMeCommand Command(uint8_t opcode, uint32_t nsid, uint32_t cdw10, uint32_t cdw11 = 0) {
  TNVMeCommand c;
  c.Opcode = opcode;
  c.Nsid = nsid;
  c.Cdw[0] = cdw10;
  c.Cdw[1] = cdw11;
  return c;
}

TEST_F(SimNVMe, AnswersAndRefusals) {
  TSimDevice device(Load(), nullptr, env);
  struct TCase {
    const char* Name;
    TNVMeCommand Command;
    size_t Size;
    uint16_t Status;
  };
  // For log pages, dword 10 holds the dword count minus one in its upper half and the log id in
  // its low byte. 127 gives 128 dwords = 512 bytes, 63 gives 256 bytes, and 140 gives 141 dwords =
  // 564 bytes. A nonzero Status is the refusal the device must return.
  const TCase cases[] = {
      {"identify controller", Command(0x06, 0, 0x01), 4096, 0},
      {"identify namespace 1", Command(0x06, 1, 0x00), 4096, 0},
      {"identify namespace 2", Command(0x06, 2, 0x00), 4096, 0x00B},
      {"identify CNS 02h", Command(0x06, 0, 0x02), 4096, 0x002},
      {"health log", Command(0x02, 0xFFFFFFFF, (127u << 16) | 0x02), 512, 0},
      {"error log (none recorded)", Command(0x02, 0xFFFFFFFF, (63u << 16) | 0x01), 256, 0},
      {"self-test log", Command(0x02, 0, (140u << 16) | 0x06), 564, 0},
      {"firmware slot log", Command(0x02, 0, (127u << 16) | 0x03), 512, 0x109},
      {"FORMAT NVM", Command(0x80, 1, 0), 0, 0x001},
      {"SANITIZE", Command(0x84, 0, 1), 0, 0x001},
      {"self-test code 3", Command(0x14, 0xFFFFFFFF, 0x3), 0, 0x002},
      {"temperature threshold", Command(0x0A, 0, 0x04), 0, 0},
      {"power management feature", Command(0x0A, 0, 0x02), 0, 0x002},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The buffer is prefilled with 0xEE. Commands without data go out with no direction.
    std::vector<uint8_t> data(c.Size, 0xEE);
    const TNVMeCompletion done =
        device.SendNVMeAdmin(c.Command, c.Size ? ddFromDevice : ddNone, data);
    EXPECT_EQ(done.Status, c.Status);
  }
  std::vector<uint8_t> id(4096);
  device.SendNVMeAdmin(Command(0x06, 0, 0x01), ddFromDevice, id);
  // The 15-character model number begins at byte 24 of the controller identify data.
  EXPECT_EQ(std::string(id.begin() + 24, id.begin() + 39), "TEST NVME DRIVE");  // model number

  // A namespace's block device has no SCSI or ATA ioctl.
  std::vector<uint8_t> inquiry(36);
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  // The device must throw a system call error carrying ENOTTY rather than answer the SCSI command.
  try {
    device.SendSCSI(cdb, ddFromDevice, inquiry);
    ADD_FAILURE() << "SCSI command carried";
  } catch (const ESystemCallError& e) {
    EXPECT_EQ(e.ErrorCode, ENOTTY);
  }
}

TEST_F(SimNVMe, AControllerWithoutSelfTestsRefusesThem) {
  // This admin-command mask leaves out self-test support. So the self-test command is refused with
  // 0x001 and its log with 0x109.
  TSimDevice device(Load({.AdminCommands = 0x0006}), nullptr, env);
  std::vector<uint8_t> none, log(564);
  EXPECT_EQ(device.SendNVMeAdmin(Command(0x14, 0xFFFFFFFF, 0x1), ddNone, none).Status, 0x001);
  EXPECT_EQ(device.SendNVMeAdmin(Command(0x02, 0, (140u << 16) | 0x06), ddFromDevice, log).Status,
            0x109);
}

}  // namespace
}  // namespace kd
