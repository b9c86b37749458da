// The simulated drive's command behaviour: the ATA command set with its state, the SCSI faces
// of the drive on the ATA controller and of a SAS disk, the bridges' CDB checks, the medium.
#include "sim/SimDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/KDError.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

using namespace simtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int64_t kStart = 1'700'000'000'000;  // any wall-clock time

std::shared_ptr<const TSimDrive> BlobDrive(const std::string& corpus,
                                           const std::function<void(TSimDrive&)>& tweak = {}) {
  auto drive = std::make_shared<TSimDrive>();
  drive->Name = "Disk";
  drive->FromBlob = true;
  drive->Ata = ParseDriveBlob(ReadBytes(CorpusDir() / corpus));
  if (tweak) tweak(*drive);
  CompleteDrive(*drive);
  return drive;
}

std::shared_ptr<const TSimDrive> SasDrive() {
  return LoadSimDrive(std::string(RODAR_TEST_DATA_DIR) + "/sim", "sas");
}

// A drive with a clock the test moves and a record of the waits for the medium.
class TRig {
 public:
  explicit TRig(std::shared_ptr<const TSimDrive> drive)
      : Device(
            drive, nullptr,
            TSimEnvironment{[this] { return Now; }, [this](uint64_t us) { Waits.push_back(us); }}) {
  }

  TSCSIResult Scsi(const std::vector<uint8_t>& cdb, TDataDirection dir,
                   std::vector<uint8_t>& data) {
    return Device.SendSCSI(cdb, dir, data);
  }
  TSCSIResult Scsi(const std::vector<uint8_t>& cdb) {
    std::vector<uint8_t> none;
    return Device.SendSCSI(cdb, ddNone, none);
  }
  // A data-in ATA command through ATA PASS-THROUGH(12); the 512 bytes, or empty on failure.
  std::vector<uint8_t> AtaIn(const TATARegisters& r) {
    std::vector<uint8_t> data(512, 0);
    const TSCSIResult result = Scsi(SatCdb12(r, ddFromDevice), ddFromDevice, data);
    if (result.Status != 0 || result.Transferred != 512) return {};
    return data;
  }
  // A non-data ATA command through ATA PASS-THROUGH(16) with CK_COND: the output registers.
  TSCSIResult AtaCk(const TATARegisters& r) { return Scsi(SatCdb16(r, ddNone, true)); }

  int64_t Now = kStart;
  std::vector<uint64_t> Waits;
  TSimDevice Device;
};

// Output registers of a descriptor sense with the ATA Status Return descriptor.
struct TOut {
  uint8_t Key, Asc, Ascq, Error, Count, LbaLow, LbaMid, LbaHigh, Status;
};
TOut Out(const TSCSIResult& r) {
  const auto& s = r.Sense;
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.SenseLength, 22);
  EXPECT_EQ(s[0], 0x72);
  EXPECT_EQ(s[7], 14);
  EXPECT_EQ(s[8], 0x09);
  EXPECT_EQ(s[9], 0x0C);
  return {s[1], s[2], s[3], s[11], s[13], s[15], s[17], s[19], s[21]};
}

struct TFixed {
  uint8_t Key, Asc, Ascq;
  bool operator==(const TFixed&) const = default;
};
TFixed Fixed(const TSCSIResult& r) {
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Sense[0] & 0x7F, 0x70);
  return {static_cast<uint8_t>(r.Sense[2] & 0x0F), r.Sense[12], r.Sense[13]};
}
constexpr TFixed kInvalidOpcode{5, 0x20, 0}, kInvalidField{5, 0x24, 0},
    kInvalidParameter{5, 0x26, 0};

// ---- ATA command set

TEST(SimAtaTest, SetFeaturesChangeTheIdentifyWordsAndKeepTheChecksum) {
  const struct {
    const char* Drive;
    uint8_t Feature, Count;
    bool Aborts;
    unsigned Word;
    uint16_t Expected;
  } cases[] = {
      // Fujitsu: AAM on at FEh, APM on at 80h (word 91 high byte 40h kept)
      {"FUJITSU_MHY2120BH--0084000D", 0x42, 0x80, false, 94, 0xFE80},
      {"FUJITSU_MHY2120BH--0084000D", 0xC2, 0x00, false, 86, 0xBC09},
      {"FUJITSU_MHY2120BH--0084000D", 0x05, 0x01, false, 91, 0x4001},
      {"FUJITSU_MHY2120BH--0084000D", 0x85, 0x00, false, 86, 0xBE01},
      {"FUJITSU_MHY2120BH--0084000D", 0x82, 0x00, false, 85, 0x3449},
      {"FUJITSU_MHY2120BH--0084000D", 0x42, 0x7F, true, 0, 0},  // reserved AAM level
      {"FUJITSU_MHY2120BH--0084000D", 0x05, 0x00, true, 0, 0},  // reserved APM level
      {"FUJITSU_MHY2120BH--0084000D", 0x05, 0xFF, true, 0, 0},
      {"FUJITSU_MHY2120BH--0084000D", 0x66, 0x00, true, 0, 0},  // not simulated
      // Samsung: AAM supported but off, no APM
      {"SAMSUNG_HD501LJ--CR100-12", 0x42, 0xFE, false, 86, 0xBE01},
      {"SAMSUNG_HD501LJ--CR100-12", 0x05, 0x80, true, 0, 0},
      // Seagate: no AAM
      {"ST9160821AS--3.CLH", 0x42, 0x80, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Drive << " feature " << std::hex << +c.Feature);
    TRig rig(BlobDrive(c.Drive));
    const std::vector<uint8_t> before = rig.AtaIn(Identify());
    std::vector<uint8_t> none;
    const TSCSIResult r = rig.Scsi(SatCdb12(SetFeatures(c.Feature, c.Count), ddNone), ddNone, none);
    if (c.Aborts) {
      const TOut o = Out(r);
      EXPECT_EQ(o.Key, 0x0B);  // ABORTED COMMAND
      EXPECT_EQ(o.Status, 0x51);
      EXPECT_EQ(o.Error, 0x04);  // ABRT
      EXPECT_EQ(rig.AtaIn(Identify()), before);
      continue;
    }
    EXPECT_EQ(r.Status, 0);
    const std::vector<uint8_t> after = rig.AtaIn(Identify());
    EXPECT_EQ(Word(after, c.Word), c.Expected);
    EXPECT_EQ(Sum(after), 0);
  }
}

TEST(SimAtaTest, SmartCommandsNeedSmartEnabled) {
  TRig rig(BlobDrive("WDC_WD5000AAKS--00TMA0-12.01C01"));
  const auto data = rig.AtaIn(SmartReadData());
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(rig.AtaCk(Smart(0xD9, 0)).Sense[1], 0x01);  // DISABLE OPERATIONS

  const auto identify = rig.AtaIn(Identify());
  EXPECT_EQ(Word(identify, 85) & 1, 0);
  EXPECT_EQ(Sum(identify), 0);
  for (const auto& r : {SmartReadData(), SmartReadThresholds()}) EXPECT_TRUE(rig.AtaIn(r).empty());
  EXPECT_EQ(Out(rig.AtaCk(Smart(0xDA, 0))).Error, 0x04);

  ASSERT_EQ(Out(rig.AtaCk(SmartEnable())).Key, 0x01);  // RECOVERED ERROR: registers follow
  EXPECT_EQ(rig.AtaIn(SmartReadData()), data);
  EXPECT_EQ(Word(rig.AtaIn(Identify()), 85) & 1, 1);

  // The S.M.A.R.T. command only answers to its 4Fh/C2h key.
  TATARegisters unkeyed = SmartReadData();
  unkeyed.LBAHigh = 0;
  EXPECT_TRUE(rig.AtaIn(unkeyed).empty());
}

TEST(SimAtaTest, ReturnStatusSignsTheVerdict) {
  // Recorded drives say it themselves; a drive without a recorded verdict works it out from its
  // pre-failure attributes, and must come to the recorded answer.
  for (const char* name : {"Maxtor_96147H8--BAC51KJ0", "Maxtor_96147H8--BAC51KJ0--2",
                           "ST320410A--3.39", "WDC_WD2500JB--00REA0-20.00K20"}) {
    SCOPED_TRACE(name);
    const auto recorded = ParseDriveBlob(ReadBytes(CorpusDir() / name)).SmartStatusGood;
    for (bool judged : {false, true}) {
      TRig rig(BlobDrive(name, [&](TSimDrive& d) {
        if (judged) d.Ata->SmartStatusGood.reset();
      }));
      const TOut o = Out(rig.AtaCk(Smart(0xDA, 0)));
      EXPECT_EQ(o.Key, 0x01);
      EXPECT_EQ(o.Asc, 0x00);
      EXPECT_EQ(o.Ascq, 0x1D);
      EXPECT_EQ(o.Status, 0x50);
      const bool good = recorded.value_or(true);
      EXPECT_EQ(o.LbaMid, good ? 0x4F : 0xF4);
      EXPECT_EQ(o.LbaHigh, good ? 0xC2 : 0x2C);
    }
  }
}

TEST(SimAtaTest, SelfTestRunsForItsPollingTimeAndReportsItsProgress) {
  TRig rig(BlobDrive("Maxtor_96147H8--BAC51KJ0"));  // short 2 min, extended 48 min
  auto status = [&] {
    const auto data = rig.AtaIn(SmartReadData());
    EXPECT_EQ(Sum(data), 0) << "page checksum";
    return data.empty() ? -1 : data[363];
  };
  EXPECT_EQ(status(), 0x00);
  ASSERT_EQ(rig.AtaCk(SmartExecute(1)).Sense[1], 0x01);
  const struct {
    int64_t AfterMs;
    int Status;
  } steps[] = {{0, 0xF9},      {30000, 0xF8},  {60000, 0xF5},
               {108000, 0xF1}, {119999, 0xF1}, {120000, 0x00}};
  for (const auto& s : steps) {
    rig.Now = kStart + s.AfterMs;
    EXPECT_EQ(status(), s.Status) << s.AfterMs;
  }

  // Aborted by the host a quarter into the extended test: 80% was left.
  rig.Now = kStart + 1000000;
  rig.AtaCk(SmartExecute(2));
  rig.Now += 48 * 60000 / 4;
  EXPECT_EQ(status(), 0xF8);
  rig.AtaCk(SmartExecute(0x7F));
  EXPECT_EQ(status(), 0x18);
  rig.Now += 48 * 60000;
  EXPECT_EQ(status(), 0x18);
  rig.AtaCk(SmartExecute(0x7F));  // nothing runs: nothing changes
  EXPECT_EQ(status(), 0x18);

  // This drive has no conveyance test; captive and off-line collection are not simulated.
  for (uint8_t sub : {0x03, 0x00, 0x81, 0x04})
    EXPECT_EQ(Out(rig.AtaCk(SmartExecute(sub))).Error, 0x04);
}

TEST(SimAtaTest, ExtendedSelfTestStopsAtTheFirstUnreadableSector) {
  // Bad sectors at 35% of the surface of a 150-minute test.
  const uint64_t sectors = BlobDrive("WDC_WD5000AAKS--00TMA0-12.01C01")->Sectors;
  TRig bad(BlobDrive("WDC_WD5000AAKS--00TMA0-12.01C01", [&](TSimDrive& d) {
    d.Medium.Bad = {{sectors * 35 / 100, sectors * 35 / 100 + 7}};
  }));
  bad.AtaCk(SmartExecute(2));
  bad.Now = kStart + 150 * 60000 * 34 / 100;
  EXPECT_EQ(bad.AtaIn(SmartReadData())[363], 0xF7);
  bad.Now = kStart + 150 * 60000 * 36 / 100;
  EXPECT_EQ(bad.AtaIn(SmartReadData())[363], 0x77);  // read element failed, 65% left
  // The short and conveyance tests (6 min here) do not read the whole surface.
  bad.AtaCk(SmartExecute(3));
  bad.Now += 6 * 60000;
  EXPECT_EQ(bad.AtaIn(SmartReadData())[363], 0x00);
}

TEST(SimAtaTest, PowerModesFollowTheCommandsAndTheStandbyTimer) {
  TRig rig(BlobDrive("SAMSUNG_HD501LJ--CR100-12"));
  auto mode = [&] { return Out(rig.AtaCk(NonData(0xE5))).Count; };  // CHECK POWER MODE
  EXPECT_EQ(mode(), 0xFF);
  rig.AtaCk(NonData(0xE0));  // STANDBY IMMEDIATE
  EXPECT_EQ(mode(), 0x00);
  rig.AtaCk(NonData(0xE1));  // IDLE IMMEDIATE
  EXPECT_EQ(mode(), 0xFF);
  rig.AtaCk(NonData(0xE2, 12));  // STANDBY with a 60-second timer
  EXPECT_EQ(mode(), 0x00);
  std::vector<uint8_t> none;
  ASSERT_EQ(rig.Scsi({0x2F, 0, 0, 0, 0, 0, 0, 0, 100, 0}, ddNone, none).Status, 0);  // spins up
  EXPECT_EQ(mode(), 0xFF);
  rig.Now += 59000;
  EXPECT_EQ(mode(), 0xFF);
  rig.Now += 1000;
  EXPECT_EQ(mode(), 0x00);
  rig.AtaCk(NonData(0xE2, 0));  // timer off
  rig.AtaCk(NonData(0xE1));
  rig.Now += 24 * 3600000ll;
  EXPECT_EQ(mode(), 0xFF);
  rig.AtaCk(NonData(0xE6));  // SLEEP: the next command finds it reset into standby
  EXPECT_EQ(mode(), 0x00);
}

TEST(SimAtaTest, ReadVerifySectorsMeetsTheMedium) {
  TRig rig(BlobDrive("ST9160821AS--3.CLH", [](TSimDrive& d) {
    d.Medium.Bad = {{0x123456, 0x123460}};
    d.Medium.MsPerBlock = 4;
  }));
  auto verify = [&](uint32_t lba, uint8_t count) {
    return rig.AtaCk({0, count, static_cast<uint8_t>(lba), static_cast<uint8_t>(lba >> 8),
                      static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(0xE0 | (lba >> 24)),
                      0x40});
  };
  TOut o = Out(verify(0x123400, 0));  // 256 sectors from 123400h
  EXPECT_EQ(o.Key, 0x03);
  EXPECT_EQ(o.Asc, 0x11);
  EXPECT_EQ(o.Status, 0x51);
  EXPECT_EQ(o.Error, 0x40);  // UNC at 123456h
  EXPECT_EQ(o.LbaLow, 0x56);
  EXPECT_EQ(o.LbaMid, 0x34);
  EXPECT_EQ(o.LbaHigh, 0x12);
  EXPECT_THAT(rig.Waits, ElementsAre(0x56 * 4000 / 128));  // up to the bad sector

  o = Out(verify(0x100000, 128));
  EXPECT_EQ(o.Key, 0x01);
  EXPECT_EQ(rig.Waits.back(), 4000u);
  // The last 28-bit LBA is far inside this 160 GB drive; LBA mode is required.
  EXPECT_EQ(Out(rig.AtaCk({0, 1, 0, 0, 0, 0xA0, 0x40})).Error, 0x04);
}

TEST(SimAtaTest, CommandsOutsideTheSetAbortWithTheirRegisters) {
  TRig rig(BlobDrive("INTEL_SSDSA2CW120G3--4PC10302"));
  for (uint8_t command : {0xC8, 0x25, 0xF1, 0x00}) {
    const TOut o = Out(rig.AtaCk(NonData(command)));
    EXPECT_EQ(o.Key, 0x0B);
    EXPECT_EQ(o.Asc, 0x00);
    EXPECT_EQ(o.Error, 0x04);
    EXPECT_EQ(o.Status, 0x51);
  }
}

TEST(SimAtaTest, PassThroughCdbsMustAnnounceTheRightDataPhase) {
  TRig rig(BlobDrive("INTEL_SSDSA2CW120G3--4PC10302"));
  std::vector<uint8_t> data(512);
  auto sat = [&](uint8_t byte1, uint8_t byte2, const TATARegisters& r, TDataDirection dir) {
    auto cdb = SatCdb12(r, dir);
    cdb[1] = byte1;
    cdb[2] = byte2;
    return rig.Scsi(cdb, dir, data);
  };
  const struct {
    uint8_t Byte1, Byte2;
    TATARegisters Registers;
    TDataDirection Dir;
    int Field;
  } cases[] = {
      {0x06, 0x06, Identify(), ddNone, 1},           // data-in command sent as non-data
      {0x08, 0x0E, SmartEnable(), ddFromDevice, 1},  // non-data command sent as data-in
      {0x08, 0x0C, Identify(), ddFromDevice, 2},     // no transfer length
      {0x08, 0x06, Identify(), ddFromDevice, 2},     // T_DIR says to the drive
      {0x0A, 0x06, Identify(), ddToDevice, 2},       // PIO data-out
      {0x0C, 0x0E, Identify(), ddFromDevice, 1},     // DMA is not simulated
      {0x00, 0x00, Identify(), ddNone, 1},           // hard reset
      {0x08, 0x0E, Identify(), ddToDevice, 1},       // host buffer goes the wrong way
  };
  for (const auto& c : cases) {
    const TSCSIResult r = sat(c.Byte1, c.Byte2, c.Registers, c.Dir);
    EXPECT_EQ(Fixed(r), kInvalidField) << +c.Byte1 << " " << +c.Byte2;
    EXPECT_EQ(r.Sense[15], 0xC0);
    EXPECT_EQ(r.Sense[17], c.Field);
  }
  // A short buffer takes what fits; the count of sectors limits a long one.
  std::vector<uint8_t> small(100);
  EXPECT_EQ(rig.Scsi(SatCdb12(Identify(), ddFromDevice), ddFromDevice, small).Transferred, 100u);
  std::vector<uint8_t> large(4096);
  EXPECT_EQ(rig.Scsi(SatCdb12(Identify(), ddFromDevice), ddFromDevice, large).Transferred, 512u);
  EXPECT_THROW(rig.Scsi(std::vector<uint8_t>{}), EKDError);
  EXPECT_THROW(rig.Scsi(std::vector<uint8_t>(17, 0)), EKDError);
}

// ---- SCSI faces

TEST(SimScsiTest, TheAtaLayerAnswersForADiskOnTheAtaController) {
  TRig rig(BlobDrive("SAMSUNG_HD501LJ--CR100-12"));
  std::vector<uint8_t> data(512, 0xEE);

  TSCSIResult r = rig.Scsi({0x12, 0, 0, 0, 0xC0, 0}, ddFromDevice, data);
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Transferred, 96u);
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 36), "ATA     SAMSUNG HD501LJ 0-12");
  EXPECT_EQ(data[4], 91);

  r = rig.Scsi({0x12, 1, 0x80, 0, 0xFF, 0}, ddFromDevice, data);  // unit serial number
  EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 4 + data[3]), "S0MUJ1NQ110060");

  r = rig.Scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ddFromDevice, data);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 8),
              ElementsAre(0x3A, 0x38, 0x60, 0x2F, 0, 0, 2, 0));  // 976773168 sectors

  // MODE SENSE(10) of the caching page as ModeSense asks for it: 20 bytes + 16.
  r = rig.Scsi({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice, data);
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Transferred, 36u);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 20),
              ElementsAre(0, 34, 0, 0, 0, 0, 0, 8,  // header: block descriptor follows
                          0, 0, 0, 0, 0, 0, 2, 0,   // "all blocks" of 512 bytes
                          0x08, 0x12, 0x04, 0));    // WCE as word 85 bit 5 says

  EXPECT_EQ(Fixed(rig.Scsi({0x4D, 0, 0x40, 0, 0, 0, 0, 0, 4, 0}, ddFromDevice, data)),
            kInvalidOpcode);
  EXPECT_EQ(Fixed(rig.Scsi({0x5A, 0, 0xC8, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice, data)),
            (TFixed{5, 0x39, 0}));  // no saved pages
  EXPECT_EQ(Fixed(rig.Scsi({0x5A, 0, 0x04, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice, data)),
            kInvalidField);
  EXPECT_EQ(Fixed(rig.Scsi({0xDF, 0x10, 0, 2, 0, 0, 1, 0, 0, 0, 0xA0, 0xEC}, ddFromDevice, data)),
            kInvalidOpcode);
  EXPECT_EQ(rig.Scsi({0x28, 0, 0x3A, 0x38, 0x60, 0x2F, 0, 0, 1, 0}, ddFromDevice, data).Status, 0);
  EXPECT_EQ(Fixed(rig.Scsi({0x28, 0, 0x3A, 0x38, 0x60, 0x30, 0, 0, 1, 0}, ddFromDevice, data)),
            (TFixed{5, 0x21, 0}));  // one past the end
}

TEST(SimScsiTest, ModeSelectOfTheCachingPageOnTheAtaControllerSwitchesTheWriteCache) {
  TRig rig(BlobDrive("SAMSUNG_HD501LJ--CR100-12"));
  std::vector<uint8_t> page(36);
  ASSERT_EQ(rig.Scsi({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice, page).Status, 0);
  std::vector<uint8_t> list(16, 0);
  list[7] = 8;
  list[14] = 2;  // block length 512
  list.insert(list.end(), page.begin() + 16, page.end());
  list[16 + 2] &= ~0x04;  // WCE off
  const std::vector<uint8_t> select{0x55, 0x10, 0, 0, 0, 0, 0, 0, 36, 0};
  ASSERT_EQ(rig.Scsi(select, ddToDevice, list).Status, 0);
  EXPECT_EQ(Word(rig.AtaIn(Identify()), 85) & 0x20, 0);
  EXPECT_EQ(Sum(rig.AtaIn(Identify())), 0);

  // Only WCE can change; saving pages is refused; a short list is a length error.
  auto rcd = list;
  rcd[16 + 2] |= 0x01;
  EXPECT_EQ(Fixed(rig.Scsi(select, ddToDevice, rcd)), kInvalidParameter);
  EXPECT_EQ(Fixed(rig.Scsi({0x55, 0x11, 0, 0, 0, 0, 0, 0, 36, 0}, ddToDevice, list)),
            kInvalidField);
  std::vector<uint8_t> shortList(list.begin(), list.begin() + 30);
  EXPECT_EQ(Fixed(rig.Scsi(select, ddToDevice, shortList)), (TFixed{5, 0x1A, 0}));

  // SET FEATURES turns it back on, and MODE SENSE shows it.
  rig.AtaCk(SetFeatures(0x02, 0));
  ASSERT_EQ(rig.Scsi({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice, page).Status, 0);
  EXPECT_EQ(page[18] & 0x04, 0x04);
}

TEST(SimScsiTest, ASasDiskAnswersFromItsPages) {
  TRig rig(SasDrive());
  const std::string dir = std::string(RODAR_TEST_DATA_DIR) + "/sim/sas/";
  std::vector<uint8_t> data(512, 0);

  TSCSIResult r = rig.Scsi({0x12, 0, 0, 0, 0xC0, 0}, ddFromDevice, data);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + r.Transferred),
            ReadBytes(dir + "inquiry.bin"));

  // Rigid disk geometry behind the header and a block descriptor with the capacity.
  r = rig.Scsi({0x5A, 0, 0x04, 0, 0, 0, 0, 0, 40, 0}, ddFromDevice, data);
  ASSERT_EQ(r.Status, 0);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 16),
              ElementsAre(0, 38, 0, 0, 0, 0, 0, 8, 0, 0x80, 0, 0, 0, 0, 2, 0));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.begin() + 40),
            ReadBytes(dir + "mode_04.bin"));

  // All pages, in page code order, without a block descriptor.
  r = rig.Scsi({0x5A, 0x08, 0x3F, 0, 0, 0, 0, 0x01, 0, 0}, ddFromDevice, data);
  EXPECT_EQ(r.Transferred, 8u + 12 + 24 + 24 + 20 + 12 + 12);
  EXPECT_EQ(data[8], 0x01);
  EXPECT_EQ(data[8 + 12], 0x03);

  // LOG SENSE: the list of pages, a header-only read for the length, then the page.
  r = rig.Scsi({0x4D, 0, 0x40, 0, 0, 0, 0, 0x02, 0, 0}, ddFromDevice, data);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + r.Transferred),
              ElementsAre(0, 0, 0, 4, 0x00, 0x0D, 0x2F, 0x3E));
  r = rig.Scsi({0x4D, 0, 0x40 | 0x2F, 0, 0, 0, 0, 0, 4, 0}, ddFromDevice, data);
  EXPECT_EQ(r.Transferred, 4u);
  EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 4), ElementsAre(0x2F, 0, 0, 7));
  r = rig.Scsi({0x4D, 0, 0x40 | 0x0D, 0, 0, 0, 0, 0x02, 0, 0}, ddFromDevice, data);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + r.Transferred),
            ReadBytes(dir + "log_0D.bin"));
  EXPECT_EQ(Fixed(rig.Scsi({0x4D, 0, 0x40 | 0x10, 0, 0, 0, 0, 0x02, 0, 0}, ddFromDevice, data)),
            kInvalidField);

  // Neither ATA pass-through nor a bridge command reaches anything.
  EXPECT_EQ(Fixed(rig.Scsi(SatCdb12(Identify(), ddFromDevice), ddFromDevice, data)),
            kInvalidOpcode);
  EXPECT_EQ(Fixed(rig.Scsi(SatCdb16(Identify(), ddFromDevice), ddFromDevice, data)),
            kInvalidOpcode);
  EXPECT_EQ(
      Fixed(rig.Scsi(BridgeCdb(atCypressSAT, Identify(), ddFromDevice, 512), ddFromDevice, data)),
      kInvalidOpcode);
}

TEST(SimScsiTest, ModeSelectKeepsCurrentAndSavedCachingApart) {
  TRig rig(SasDrive());
  auto caching = [&](uint8_t control) {
    std::vector<uint8_t> data(36);
    EXPECT_EQ(rig.Scsi({0x5A, 0, static_cast<uint8_t>(control << 6 | 0x08), 0, 0, 0, 0, 0, 36, 0},
                       ddFromDevice, data)
                  .Status,
              0);
    return std::vector<uint8_t>(data.begin() + 16, data.end());
  };
  const std::vector<uint8_t> original = caching(0);
  EXPECT_EQ(original[2], 0x14);    // WCE on, RCD off
  EXPECT_EQ(caching(1)[2], 0x05);  // WCE and RCD may change

  auto selectWith = [&](uint8_t byte2, bool save, int changeAt = -1) {
    std::vector<uint8_t> list(16, 0);
    list[7] = 8;
    list[14] = 2;
    list.insert(list.end(), original.begin(), original.end());
    list[16] = 0x08;
    list[18] = byte2;
    if (changeAt >= 0) list[16 + changeAt] ^= 0xFF;
    return rig.Scsi({0x55, static_cast<uint8_t>(save ? 0x11 : 0x10), 0, 0, 0, 0, 0, 0, 36, 0},
                    ddToDevice, list);
  };
  ASSERT_EQ(selectWith(0x11, false).Status, 0);  // write cache off, read cache off
  EXPECT_EQ(caching(0)[2], 0x11);
  EXPECT_EQ(caching(3)[2], 0x14);               // saved values unchanged
  EXPECT_EQ(caching(2)[2], 0x14);               // defaults unchanged
  ASSERT_EQ(selectWith(0x14, true).Status, 0);  // both on again, and saved
  EXPECT_EQ(caching(0)[2], 0x14);
  EXPECT_EQ(caching(3)[2], 0x14);
  EXPECT_EQ(Fixed(selectWith(0x04, false)), kInvalidParameter);  // bit 4 is not WCE or RCD

  // Any other bit is refused, pointing at the byte, and nothing changes.
  const TSCSIResult r = selectWith(0x10, false, 12);
  EXPECT_EQ(Fixed(r), kInvalidParameter);
  EXPECT_EQ(r.Sense[15], 0x80);  // in the parameter list
  EXPECT_EQ(r.Sense[17], 16 + 12);
  EXPECT_EQ(caching(0)[2], 0x14);
}

TEST(SimScsiTest, ReadAndVerifyMeetTheMedium) {
  TRig rig(SasDrive());  // BAD=5000-5009
  std::vector<uint8_t> data(65536, 0xEE);
  TSCSIResult r = rig.Scsi({0x28, 0, 0, 0, 0x13, 0x7E, 0, 0, 20, 0}, ddFromDevice, data);  // 4990
  EXPECT_EQ(Fixed(r), (TFixed{3, 0x11, 0}));
  EXPECT_EQ(r.Sense[0], 0xF0);  // the information field holds the LBA
  EXPECT_THAT(std::vector<uint8_t>(r.Sense.begin() + 3, r.Sense.begin() + 7),
              ElementsAre(0, 0, 0x13, 0x88));
  EXPECT_EQ(r.Transferred, 10u * 512);
  EXPECT_EQ(data[0], 0);

  std::vector<uint8_t> none;
  EXPECT_EQ(Fixed(rig.Scsi({0x2F, 0, 0, 0, 0x13, 0x88, 0, 0, 1, 0}, ddNone, none)),
            (TFixed{3, 0x11, 0}));
  EXPECT_EQ(rig.Scsi({0x2F, 0, 0, 0, 0x13, 0x92, 0, 0, 128, 0}, ddNone, none).Status, 0);  // 5010
  EXPECT_EQ(Fixed(rig.Scsi({0x2F, 0x02, 0, 0, 0, 0, 0, 0, 1, 0}, ddNone, none)), kInvalidField);
  EXPECT_EQ(Fixed(rig.Scsi({0x2F, 0, 0, 0x80, 0, 0, 0, 0, 1, 0}, ddNone, none)),
            (TFixed{5, 0x21, 0}));
  EXPECT_EQ(rig.Scsi({0x2F, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}, ddNone, none).Status, 0);  // 0 blocks
}

TEST(SimScsiTest, TheMediumSetsTheTimeOfEachBlock) {
  TRig rig(BlobDrive("ST9160821AS--3.CLH", [](TSimDrive& d) {
    d.Medium.MsPerBlock = 3;
    d.Medium.Slow = {{1000, 1999, 50}};
  }));
  std::vector<uint8_t> data(65536);
  for (uint32_t lba : {0u, 1000u, 960u}) {
    const std::vector<uint8_t> cdb{
        0x28, 0, 0, 0, static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 128, 0};
    ASSERT_EQ(rig.Scsi(cdb, ddFromDevice, data).Status, 0);
  }
  // 960..1087: 40 sectors at 3 ms per 64 KiB, 88 at 50 ms
  EXPECT_THAT(rig.Waits, ElementsAre(3000u, 50000u, (40u * 3000 + 88u * 50000) / 128));
}

// ---- vendor bridges

std::shared_ptr<const TSimDrive> BridgedDrive(TSimBridge bridge) {
  return BlobDrive("WDC_WD2500JS-75NCB3--10.02E04", [&](TSimDrive& d) {
    d.FromBlob = false;
    d.Bus = TSimBus::USB;
    d.Bridge = bridge;
  });
}

TEST(SimBridgeTest, SignatureBytesThatDoNotMatchAreInvalidFields) {
  const struct {
    TSimBridge Bridge;
    TDeviceAccessType Access;
    int Byte;
    uint8_t Value;
  } cases[] = {
      {TSimBridge::Samsung, atSamsungSAT, 5, 0x01}, {TSimBridge::Logitec, atLogitecSAT, 9, 0x00},
      {TSimBridge::Sunplus, atSunplusSAT, 2, 0x21}, {TSimBridge::Sunplus, atSunplusSAT, 3, 0x12},
      {TSimBridge::JMicron, atJMicronSAT, 1, 0x20}, {TSimBridge::Cypress, atCypressSAT, 3, 0xBF},
      {TSimBridge::Cypress, atCypressSAT, 1, 0x00}, {TSimBridge::IOData, atIODataSAT, 1, 0x01},
  };
  for (const auto& c : cases) {
    TRig rig(BridgedDrive(c.Bridge));
    std::vector<uint8_t> data(512);
    auto cdb = BridgeCdb(c.Access, Identify(), ddFromDevice, 512);
    ASSERT_EQ(rig.Scsi(cdb, ddFromDevice, data).Status, 0) << SimBridgeName(c.Bridge);
    cdb[static_cast<size_t>(c.Byte)] = c.Value;
    const TSCSIResult r = rig.Scsi(cdb, ddFromDevice, data);
    EXPECT_EQ(Fixed(r), kInvalidField) << SimBridgeName(c.Bridge) << " byte " << c.Byte;
    EXPECT_EQ(r.Sense[17], c.Byte);
  }
}

TEST(SimBridgeTest, TransferLengthsInTheCdbLimitTheData) {
  std::vector<uint8_t> data(512, 0);
  TRig sunplus(BridgedDrive(TSimBridge::Sunplus));
  EXPECT_EQ(sunplus.Scsi(BridgeCdb(atSunplusSAT, Identify(), ddFromDevice, 0), ddFromDevice, data)
                .Transferred,
            0u);
  TRig jmicron(BridgedDrive(TSimBridge::JMicron));
  EXPECT_EQ(jmicron.Scsi(BridgeCdb(atJMicronSAT, Identify(), ddFromDevice, 256), ddFromDevice, data)
                .Transferred,
            256u);
  TRig cypress(BridgedDrive(TSimBridge::Cypress));
  EXPECT_EQ(cypress.Scsi(BridgeCdb(atCypressSAT, Identify(), ddFromDevice, 512), ddFromDevice, data)
                .Transferred,
            512u);
}

TEST(SimBridgeTest, AnAtaErrorBehindAVendorBridgeIsAnAbortedCommand) {
  TRig rig(BridgedDrive(TSimBridge::IOData));
  std::vector<uint8_t> none;
  const TSCSIResult r =
      rig.Scsi(BridgeCdb(atIODataSAT, SmartExecute(0x81), ddNone, 0), ddNone, none);
  EXPECT_EQ(r.SenseLength, 18);
  EXPECT_EQ(Fixed(r), (TFixed{0x0B, 0, 0}));
  // Its SCSI face: INQUIRY with the drive's model, capacity from IDENTIFY, no LOG SENSE.
  std::vector<uint8_t> data(512);
  rig.Scsi({0x12, 0, 0, 0, 0xC0, 0}, ddFromDevice, data);
  EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "WDC WD2500JS-75N");
  EXPECT_EQ(Fixed(rig.Scsi({0x4D, 0, 0x40, 0, 0, 0, 0, 0, 4, 0}, ddFromDevice, data)),
            kInvalidOpcode);
}

}  // namespace
}  // namespace kd
