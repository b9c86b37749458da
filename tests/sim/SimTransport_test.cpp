// The command transport's own operations against simulated drives: the real encoders, carriers
// and error texts on one side, the simulated hardware on the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "device_access/Transport.h"
#include "foundation/KDError.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

using namespace simtest;

class SimTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock captures `this`, so when a test changes Now the simulated time moves too; the
    // second callback ignores its argument.
    FInstalled.emplace(CreateSimulatedDeviceIo(
        Folder.Str(), TSimEnvironment{[this] { return Now; }, [](uint64_t) {}}));
  }
  // Uninstalls the simulated I/O before the fixture's members go, so Folder outlives it.
  void TearDown() override { FInstalled.reset(); }

  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  TTempFolder Folder;
  // The simulated clock, read on each call; tests step it forward to let drive state advance.
  int64_t Now = 1'700'000'000'000;

 private:
  // Held in an optional so it can be installed in SetUp, after Folder exists.
  std::optional<TScopedDeviceIo> FInstalled;
};

TEST_F(SimTransportTest, AtaOperationsReadTheRecordedPagesOverEveryTypeTheDiskHas) {
  const std::string name = "TOSHIBA_MK1651GSY--38IGT0G5T";
  // The expected pages are parsed straight from the blob, without the simulator, so both paths are
  // checked against the same source.
  const TSimAtaData ata = ParseDriveBlob(ReadBytes(CorpusDir() / name));
  const THandle h = OpenDevice(Folder.AddCorpusBlob(name, "Toshiba"));
  const std::vector<uint8_t> identify(ata.Identify.begin(), ata.Identify.end());
  // Dereferencing the optionals relies on this recorded drive having both SMART pages.
  const std::vector<uint8_t> smart(ata.SmartData->begin(), ata.SmartData->end());
  const std::vector<uint8_t> thresholds(ata.SmartThresholds->begin(), ata.SmartThresholds->end());
  for (TDeviceAccessType type : {atSMARTIoctl, atATAPassThrough}) {
    std::vector<uint8_t> a(512), b(512), c(512);
    ATAReadIdentify(h, 0, type, a);
    ATAReadSMARTData(h, 0, type, b);
    ATAReadSMARTThresholds(h, 0, type, c);
    EXPECT_EQ(a, identify);
    EXPECT_EQ(b, smart);
    EXPECT_EQ(c, thresholds);
  }
  std::vector<uint8_t> viaSat(512);
  SATReadIdentify(h, 0, atSAT, viaSat);
  EXPECT_EQ(viaSat, identify);

  std::vector<uint8_t> buffer(512);
  // This disk refuses the IDE pass-through type, and the error chain ends in the system error
  // text.
  EXPECT_EQ(ErrorOf([&] { ATAReadIdentify(h, 0, atIDEPassThrough, buffer); }),
            "Read ATA Identify error; ATA Command sending error (method 1); Inappropriate ioctl "
            "for device");
  // JMicron commands sent to a disk not behind that bridge end in sense key 5 (ILLEGAL REQUEST).
  EXPECT_EQ(
      ErrorOf([&] { SATReadIdentify(h, 0, atJMicronSAT, buffer); }),
      "ATA Identify read error; JMicron SAT command sending error; SCSI Command sending error "
      "(sense key: 5)");
  DeviceIo().Close(h);
}

TEST_F(SimTransportTest, AFailedSelfTestReadsFromTheOperationDownToTheDrive) {
  // This drive has no conveyance self-test: it aborts the command.
  const THandle h = OpenDevice(Folder.AddCorpusBlob("Maxtor_96147H8--BAC51KJ0", "Maxtor"));
  const std::string head =
      "Conveyance self-test exec error; S.M.A.R.T. execute off-line immediate error; ";
  // 51/04 is status 0x51 with ABRT in the error register; the ioctl path (method 3) only sees an
  // I/O error and gets no registers.
  EXPECT_EQ(ErrorOf([&] { SATConveyanceSelfTest(h, 0, atSAT); }),
            head + "SAT command sending error; Device error detected 51/04 (ABR)");
  EXPECT_EQ(ErrorOf([&] { ATAConveyanceSelfTest(h, 0, atATAPassThrough); }),
            head + "ATA Command sending error (method 2); Device error detected 51/04 (ABR)");
  EXPECT_EQ(ErrorOf([&] { ATAConveyanceSelfTest(h, 0, atSMARTIoctl); }),
            head + "ATA Command sending error (method 3); Input/output error");

  // A short test over one type shows as running over another.
  SATShortSelfTest(h, 0, atSAT);
  // Moves the clock on so the self-test is mid-run when it is read.
  Now += 60000;
  std::vector<uint8_t> data(512);
  ATAReadSMARTData(h, 0, atSMARTIoctl, data);
  // Byte 363 is the self-test execution status: 0xF5 means in progress with 50% remaining.
  EXPECT_EQ(data[363], 0xF5);
  // Aborting over yet another type reaches the same drive state.
  ATAAbortSelfTest(h, 0, atATAPassThrough);
  ATAReadSMARTData(h, 0, atSMARTIoctl, data);
  // 0x15 means aborted by the host; the low nibble keeps the remaining 50%.
  EXPECT_EQ(data[363], 0x15);
  DeviceIo().Close(h);
}

TEST_F(SimTransportTest, ABridgedDriveAnswersItsBridgesCommands) {
  const std::string name = "INTEL_SSDSA2MH080G1GC--045C8820";
  const TSimAtaData ata = ParseDriveBlob(ReadBytes(CorpusDir() / name));
  for (TDeviceAccessType type :
       {atSamsungSAT, atLogitecSAT, atSunplusSAT, atJMicronSAT, atCypressSAT, atIODataSAT}) {
    // Maps each access type to a simulator bridge by its distance from atSAT, so both enums must
    // list the bridges in the same order.
    const TSimBridge bridge = static_cast<TSimBridge>(type - atSAT + 1);
    const std::string entry = std::string("usb-") + SimBridgeName(bridge);
    // Each bridge gets its own "usb-NAME" folder, so the loop never repeats a name.
    const THandle h = OpenDevice(Folder.AddIniDrive(
        entry, Format("[DRIVE]\nBUS=USB\nBRIDGE=%s\n", SimBridgeName(bridge)), name));
    std::vector<uint8_t> identify(512), smart(512);
    SATReadIdentify(h, 0, type, identify);
    SATReadSMARTData(h, 0, type, smart);
    EXPECT_TRUE(std::equal(identify.begin(), identify.end(), ata.Identify.begin())) << entry;
    EXPECT_TRUE(std::equal(smart.begin(), smart.end(), ata.SmartData->begin())) << entry;
    // The bridge does not know ATA PASS-THROUGH: CHECK CONDITION without any ATA registers.
    EXPECT_THAT(ErrorOf([&] { SATReadIdentify(h, 0, atSAT, identify); }),
                ::testing::StartsWith(
                    "ATA Identify read error; SAT command sending error; Device error detected"));
    DeviceIo().Close(h);
  }
}

TEST_F(SimTransportTest, ScsiOperationsOnASasDisk) {
  // A ready-made SAS disk folder, copied so that MODE SELECT can change it.
  fs::copy(fs::path(RODAR_TEST_DATA_DIR) / "sim" / "sas", Folder.Path() / "Sas");
  const THandle h = OpenDevice(Folder.Str() + "/Sas");
  const TReadCapacity capacity = ReadCapacity(h);
  // Last LBA 8388607 means 8388608 sectors of 512 bytes.
  EXPECT_EQ(capacity.LastLBA, 8388607u);
  EXPECT_EQ(capacity.BlockLength, 512u);

  std::vector<uint8_t> page(20);
  ModeSense(h, 0x08, page);
  EXPECT_EQ(page, ReadBytes(Folder.Path() / "Sas" / "mode_08.bin"));
  // MODE SELECT requires the PS bit clear, so byte 0 is rewritten as the bare page code 0x08.
  page[0] = 0x08;
  page[2] = static_cast<uint8_t>((page[2] & ~0x05) | 0x01);  // write cache off, read cache off
  ModeSelect(h, false, false, page);
  std::vector<uint8_t> now(20);
  ModeSense(h, 0x08, now);
  // The answer has RCD (0x01) set and WCE (0x04) clear, with 0x10 also set.
  EXPECT_EQ(now[2], 0x01 | 0x10);

  std::vector<uint8_t> log(11);
  LogSense(h, 0x2F, log);
  EXPECT_EQ(log, ReadBytes(Folder.Path() / "Sas" / "log_2F.bin"));

  std::vector<uint8_t> none(20);
  // Page 0x02 is not provided by this disk, so the request gets ILLEGAL REQUEST.
  EXPECT_EQ(ErrorOf([&] { ModeSense(h, 0x02, none); }),
            "SCSI Mode Sense get error; SCSI Command sending error (sense key: 5)");
  // Arguments are count then LBA: 128 sectors from LBA 0 verify cleanly.
  VerifySectors(h, 128, 0);
  EXPECT_EQ(ErrorOf([&] { VerifySectors(h, 10, 4995); }),
            "Verify sectors error (LBA : 4995); SCSI Command sending error (sense key: 3)");
  std::vector<uint8_t> sectors(512);
  // Past 2^32 the whole LBA travels (READ(16)) and lies beyond this small drive; the text shows
  // the whole LBA.
  EXPECT_EQ(ErrorOf([&] { ReadSectors(h, 1, sectors, (1ull << 32) + 5000); }),
            "Read sectors error (LBA : 4294972296); SCSI Command sending error (sense key: 5)");
  // ASC 20h is INVALID COMMAND OPERATION CODE: this SAS disk has no ATA pass-through.
  EXPECT_EQ(
      ErrorOf([&] { ATAReadIdentify(h, 0, atATAPassThrough, sectors); }),
      "Read ATA Identify error; ATA Command sending error (method 2); ATA pass-through refused "
      "(sense key 5, ASC 20h, ASCQ 00h)");
  DeviceIo().Close(h);
}

}  // namespace
}  // namespace kd
