// The simulated drives behind the device I/O seam: every recorded drive on every path its bus and
// bridge allow, real handles, vanished and malformed entries, and one drive shared by several
// users of the folder.
#include "sim/SimDeviceIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/ErrorText.h"
#include "foundation/KDError.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

using namespace simtest;
using ::testing::HasSubstr;

// A clock that every simulator of a test shares, as processes share the wall clock.
struct TClock {
  int64_t Now = 1'700'000'000'000;
  TSimEnvironment Env() {
    return {[this] { return Now; }, [](uint64_t) {}};
  }
};

using test::MessageOf;

const std::string kNoIoctl = "Inappropriate ioctl for device";

struct TPage {
  const char* Name;
  TATARegisters Registers;
  std::vector<uint8_t> Expected;
};

std::vector<TPage> PagesOf(const std::string& corpusName) {
  const TSimAtaData ata = ParseDriveBlob(ReadBytes(CorpusDir() / corpusName));
  return {{"IDENTIFY", Identify(), {ata.Identify.begin(), ata.Identify.end()}},
          {"READ DATA", SmartReadData(), {ata.SmartData->begin(), ata.SmartData->end()}},
          {"READ THRESHOLDS",
           SmartReadThresholds(),
           {ata.SmartThresholds->begin(), ata.SmartThresholds->end()}}};
}

constexpr TDeviceAccessType kBridgeTypes[] = {
    atSAT, atSamsungSAT, atLogitecSAT, atSunplusSAT, atJMicronSAT, atCypressSAT, atIODataSAT};

bool IsInvalidOpcode(const TSCSIResult& r) {
  return r.Status == 2 && (r.Sense[2] & 0x0F) == 5 && r.Sense[12] == 0x20;
}

TEST(SimDeviceIoTest, EveryRecordedDriveAnswersOnItsOwnPathsAndRefusesTheOthers) {
  TTempFolder folder;
  TClock clock;
  const auto io = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  for (const auto& name : CorpusNames()) {
    SCOPED_TRACE(name);
    const auto pages = PagesOf(name);

    // A disk on its own controller: both direct ATA types of current kernels and both ATA
    // PASS-THROUGH CDBs; no vendor bridge command and no IDE task-file ioctl.
    const THandle h = io->Open(folder.AddCorpusBlob(name, name));
    for (const auto& page : pages) {
      SCOPED_TRACE(page.Name);
      for (TDeviceAccessType kind : {atSMARTIoctl, atATAPassThrough}) {
        std::vector<uint8_t> data(512);
        io->SendATA(h, kind, 0, page.Registers, ddFromDevice, data);
        EXPECT_EQ(data, page.Expected) << "access type " << kind;
      }
      for (const auto& cdb :
           {SatCdb12(page.Registers, ddFromDevice), SatCdb16(page.Registers, ddFromDevice)}) {
        std::vector<uint8_t> data(512);
        const TSCSIResult r = io->SendSCSI(h, cdb, ddFromDevice, data);
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Transferred, 512u);
        EXPECT_EQ(data, page.Expected) << "CDB " << std::hex << +cdb[0];
      }
      for (TDeviceAccessType bridge : kBridgeTypes) {
        if (bridge == atSAT) continue;
        std::vector<uint8_t> data(512);
        EXPECT_TRUE(IsInvalidOpcode(io->SendSCSI(
            h, BridgeCdb(bridge, page.Registers, ddFromDevice, 512), ddFromDevice, data)))
            << "bridge type " << bridge;
      }
      std::vector<uint8_t> data(512);
      EXPECT_EQ(MessageOf([&] {
                  io->SendATA(h, atIDEPassThrough, 0, page.Registers, ddFromDevice, data);
                }),
                kNoIoctl);
    }
    io->Close(h);

    // The same drive behind each bridge: only that bridge's commands reach it.
    for (TDeviceAccessType own : kBridgeTypes) {
      const TSimBridge bridge = static_cast<TSimBridge>(own - atSAT + 1);
      ASSERT_EQ(SimBridgeAccessType(bridge), own);
      SCOPED_TRACE(SimBridgeName(bridge));
      const std::string entry = std::string(SimBridgeName(bridge)) + "-" + name;
      const THandle b = io->Open(folder.AddIniDrive(
          entry, Format("[DRIVE]\nBUS=USB\nBRIDGE=%s\n", SimBridgeName(bridge)), name));
      for (const auto& page : pages) {
        SCOPED_TRACE(page.Name);
        for (TDeviceAccessType other : kBridgeTypes) {
          std::vector<uint8_t> data(512);
          const TSCSIResult r = io->SendSCSI(b, BridgeCdb(other, page.Registers, ddFromDevice, 512),
                                             ddFromDevice, data);
          if (other == own) {
            EXPECT_EQ(r.Status, 0);
            EXPECT_EQ(data, page.Expected);
          } else {
            EXPECT_TRUE(IsInvalidOpcode(r)) << "bridge type " << other;
          }
        }
        std::vector<uint8_t> data(512);
        EXPECT_EQ(
            MessageOf([&] { io->SendATA(b, atSMARTIoctl, 0, page.Registers, ddFromDevice, data); }),
            kNoIoctl);
        // The ATA pass-through type is carried as ATA PASS-THROUGH(12): only a SAT bridge has it.
        const std::string viaPassThrough = MessageOf(
            [&] { io->SendATA(b, atATAPassThrough, 0, page.Registers, ddFromDevice, data); });
        if (own == atSAT) {
          EXPECT_EQ(viaPassThrough, test::kNoError);
          EXPECT_EQ(data, page.Expected);
        } else {
          EXPECT_EQ(viaPassThrough, "ATA pass-through refused (sense key 5, ASC 20h, ASCQ 00h)");
        }
      }
      io->Close(b);
    }
  }
}

TEST(SimDeviceIoTest, HandlesAreRealDescriptorsOfTheEntries) {
  TTempFolder folder;
  TClock clock;
  const auto io = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  const std::string path = folder.AddCorpusBlob("ST320410A--3.39", "Old");
  const THandle a = io->Open(path);
  const THandle b = io->Open(path);
  ASSERT_GE(a, 0);
  ASSERT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(::fstat(a, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(::fcntl(a, F_GETFD) & FD_CLOEXEC);
  io->Close(a);
  EXPECT_EQ(::fcntl(a, F_GETFD), -1);
  std::vector<uint8_t> data(512);
  io->SendATA(b, atSMARTIoctl, 0, Identify(), ddFromDevice, data);
  EXPECT_EQ(data, PagesOf("ST320410A--3.39")[0].Expected);

  // Another simulator of the folder (another process, say) takes the handle as it is.
  const auto other = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  std::vector<uint8_t> again(512);
  other->SendATA(b, atSMARTIoctl, 0, Identify(), ddFromDevice, again);
  EXPECT_EQ(again, data);

  // What is not an entry of the folder is no drive.
  EXPECT_EQ(MessageOf([&] { io->Open(folder.Str() + "/Missing.blob"); }),
            "No such file or directory");
  WriteText(folder.Path() / "notes.txt", "x");
  EXPECT_EQ(MessageOf([&] { io->Open(folder.Str() + "/notes.txt"); }), "No such file or directory");
  const int foreign = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(MessageOf([&] {
              io->SendSCSI(foreign, SatCdb12(Identify(), ddFromDevice), ddFromDevice, data);
            }),
            kNoIoctl);
  ::close(foreign);

  // An entry that goes away is an unplugged drive: its handles fail (once the simulator looks
  // at the entry again, within a tenth of a second), and it cannot be opened.
  fs::remove(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(MessageOf([&] { io->SendATA(b, atSMARTIoctl, 0, Identify(), ddFromDevice, data); }),
            "No such device");
  EXPECT_EQ(MessageOf([&] { io->Open(path); }), "No such file or directory");
  io->Close(b);
}

TEST(SimDeviceIoTest, AMalformedEntryFailsToOpenWithItsReason) {
  TTempFolder folder;
  TClock clock;
  const auto io = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  const std::string dir =
      folder.AddIniDrive("Usb", "[DRIVE]\nBUS=USB\nBRIDGE=cypress\nCOLOR=red\n", "ST320410A--3.39");
  EXPECT_EQ(MessageOf([&] { io->Open(dir); }),
            "Simulated drive \"Usb\"; drive.ini; line 4: unknown key COLOR in [DRIVE]");
  // Mended, it opens: the entry is read again when it changed.
  WriteText(fs::path(dir) / "drive.ini", "[DRIVE]\nBUS=USB\nBRIDGE=cypress\n");
  const THandle h = io->Open(dir);
  std::vector<uint8_t> data(512);
  EXPECT_EQ(
      io->SendSCSI(h, BridgeCdb(atCypressSAT, Identify(), ddFromDevice, 512), ddFromDevice, data)
          .Status,
      0);
  io->Close(h);
}

TEST(SimDeviceIoTest, ADriveRewrittenInPlaceIsReadAgainAtTheNextOpen) {
  TTempFolder folder;
  TClock clock;
  const auto io = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  const std::string path = folder.AddCorpusBlob("FUJITSU_MHY2120BH--0084000D", "Disk");
  THandle h = io->Open(path);
  io->SendATA(h, atSMARTIoctl, 0, SetFeatures(0x42, 0x80), ddNone, {});
  io->Close(h);
  // Another drive written over the same file: its own data, and none of the old drive's state.
  WriteBytes(path, ReadBytes(CorpusDir() / "FUJITSU_MHY2250BH--0085000B"));
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  h = io->Open(path);
  std::vector<uint8_t> data(512);
  io->SendATA(h, atSMARTIoctl, 0, Identify(), ddFromDevice, data);
  EXPECT_EQ(data, PagesOf("FUJITSU_MHY2250BH--0085000B")[0].Expected);
  io->Close(h);
}

TEST(SimDeviceIoTest, EveryUserOfTheFolderSeesOneDrive) {
  TTempFolder folder;
  TClock clock;
  const std::string path = folder.AddCorpusBlob("WDC_WD5000AAKS--00TMA0-12.01C01", "Wd");
  const auto first = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  const auto second = CreateSimulatedDeviceIo(folder.Str(), clock.Env());
  const THandle h1 = first->Open(path);
  const THandle h2 = second->Open(path);
  auto selfTestByte = [&](IDeviceIo& io, THandle h) {
    std::vector<uint8_t> data(512);
    io.SendATA(h, atSMARTIoctl, 0, SmartReadData(), ddFromDevice, data);
    return data[363];
  };
  auto identifyWord = [&](IDeviceIo& io, THandle h, unsigned word) {
    std::vector<uint8_t> data(512);
    io.SendATA(h, atATAPassThrough, 0, Identify(), ddFromDevice, data);
    return Word(data, word);
  };

  first->SendATA(h1, atSMARTIoctl, 0, SmartExecute(1), ddNone, {});
  EXPECT_EQ(selfTestByte(*second, h2), 0xF9);
  clock.Now += 60000;
  EXPECT_EQ(selfTestByte(*second, h2), 0xF5);
  second->SendATA(h2, atSMARTIoctl, 0, SmartExecute(0x7F), ddNone, {});
  EXPECT_EQ(selfTestByte(*first, h1), 0x15);

  first->SendATA(h1, atSMARTIoctl, 0, SetFeatures(0x42, 0xA0), ddNone, {});
  EXPECT_EQ(identifyWord(*second, h2, 94) & 0xFF, 0xA0);

  // A child process with its own simulator, working on the handle it inherited.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      TClock own;
      own.Now = clock.Now;
      const auto io = CreateSimulatedDeviceIo(folder.Str(), own.Env());
      io->SendATA(h1, atSMARTIoctl, 0, SmartExecute(2), ddNone, {});
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(selfTestByte(*first, h1), 0xF9);

  // The state lives in the folder, one small record per drive.
  const fs::path state = folder.Path() / ".state" / "Wd.blob.state";
  ASSERT_TRUE(fs::exists(state));
  // A damaged record starts afresh instead of taking the drive down.
  for (const std::vector<uint8_t>& damage :
       {std::vector<uint8_t>(72, 0xFF), std::vector<uint8_t>{1, 2, 3}}) {
    WriteBytes(state, damage);
    EXPECT_EQ(selfTestByte(*second, h2), 0x00);
    EXPECT_EQ(identifyWord(*first, h1, 94), 0x80FE);
  }
  first->Close(h1);
  second->Close(h2);
}

}  // namespace
}  // namespace kd
