#include "tools/SCSICaching.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ToolsTestSupport.h"

namespace kd {
namespace {

using toolstest::kSamsung;
using toolstest::kSas;

std::vector<uint8_t> StoredSasCachingPage() {
  std::ifstream in(std::string(RODAR_TEST_DATA_DIR) + "/sim/sas/mode_08.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CachingPageToSend, ChangesOnlyRcdAndWceAndClearsTheSaveableBit) {
  std::vector<uint8_t> page(20);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(0xA0 + i);
  page[0] = 0x88;  // PS set, page 08h
  page[1] = 0x12;
  page[2] = 0xFA;  // every bit but RCD (bit 0); WCE (bit 2) clear
  const struct {
    TCacheSwitches Switches;
    uint8_t Byte2;
  } cases[] = {
      {{true, true}, 0xFE},
      {{true, false}, 0xFA},
      {{false, true}, 0xFF},
      {{false, false}, 0xFB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.Byte2});
    const std::vector<uint8_t> sent = CachingPageToSend(page, c.Switches);
    std::vector<uint8_t> expected = page;
    expected[0] = 0x08;
    expected[2] = c.Byte2;
    EXPECT_EQ(sent, expected);
  }
}

TEST(CachingPageToSend, SendsThePageAsLongAsItSaysAndNeverBytesThatWereNotRead) {
  // An older drive's 12-byte caching page: only its own bytes go back.
  std::vector<uint8_t> shortPage = {0x08, 0x0A, 0x10, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  shortPage.resize(20, 0);  // the rest of the buffer was never filled
  const std::vector<uint8_t> sent = CachingPageToSend(shortPage, {true, true});
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(sent[2], 0x14);

  // A page that claims more than arrived, or no page at all.
  const std::vector<uint8_t> cut = {0x08, 0x12, 0x14, 0, 0xFF, 0xFF};
  EXPECT_THROW(CachingPageToSend(cut, {true, true}), EKDError);
  EXPECT_THROW(CachingPageToSend(std::vector<uint8_t>{0x08, 0x00, 0x00}, {true, true}), EKDError);
  EXPECT_THROW(CachingPageToSend({}, {true, true}), EKDError);
}

class SCSICaching : public toolstest::TToolsTest {
 protected:
  // The caching page as the drive reports it: current (0) or saved (3) values.
  std::vector<uint8_t> SensePage(int control) {
    TKDDevice& device = Drive(kSas);
    TDeviceOpenGuard open(device);
    const uint8_t cdb[10] = {0x5A, 0x08, static_cast<uint8_t>(control << 6 | 0x08), 0, 0, 0, 0, 0,
                             64,   0};
    std::vector<uint8_t> answer(64);
    const TSCSIResult r = DeviceIo().SendSCSI(device.Handle(), cdb, ddFromDevice, answer);
    EXPECT_EQ(r.Status, 0);
    return {answer.begin() + 8, answer.begin() + 8 + 20};  // no block descriptor (DBD)
  }
};

TEST_F(SCSICaching, SaveFlipsExactlyRcdAndWceWithAndWithoutTheSavePagesBit) {
  AddSas();
  TDeviceList& list = Start();
  const std::vector<uint8_t> original = StoredSasCachingPage();
  ASSERT_EQ(original.size(), 20u);
  ASSERT_EQ(original[2], 0x14);  // DISC, write cache on, read cache on
  ASSERT_EQ(ReadCacheSwitches(&list, kSas)->WriteCache, true);

  const struct {
    TCacheSwitches Switches;
    bool ToDisk;
    uint8_t Byte2;
  } cases[] = {
      {{false, false}, false, 0x11},
      {{true, false}, true, 0x10},
      {{false, true}, false, 0x15},
      {{true, true}, true, 0x14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.Byte2});
    const std::vector<uint8_t> savedBefore = SensePage(3);
    Mark();
    const TCacheSaveResult result = SaveCacheSwitches(&list, kSas, c.Switches, c.ToDisk);
    ASSERT_TRUE(result.Found);
    ASSERT_TRUE(result.Now);
    EXPECT_EQ(result.Now->ReadCache, c.Switches.ReadCache);
    EXPECT_EQ(result.Now->WriteCache, c.Switches.WriteCache);

    // MODE SENSE(10) of the current page, then MODE SELECT(10) with PF, and SP for the disk.
    const std::vector<toolstest::TTracedCommand> commands = Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].Line, "CDB 5A 00 08 00 00 00 00 00 2C 00");
    // The header and the page: no block descriptor.
    EXPECT_EQ(commands[1].Line,
              c.ToDisk ? "CDB 55 11 00 00 00 00 00 00 1C 00" : "CDB 55 10 00 00 00 00 00 00 1C 00");
    std::vector<uint8_t> page = original;
    page[2] = c.Byte2;
    const std::vector<uint8_t>& sent = commands[1].Sent;
    ASSERT_EQ(sent.size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 8, sent.end()), page);

    EXPECT_EQ(SensePage(0), page);
    EXPECT_EQ(SensePage(3), c.ToDisk ? page : savedBefore);
    EXPECT_EQ(Drive(kSas).OpenCount(), 0);
  }
}

TEST_F(SCSICaching, ARefusedPageIsTheDrivesErrorAndLeavesTheDriveClosed) {
  // A disk on the ATA controller: the kernel's translation lets only WCE change.
  AddSamsung();
  AddSas();
  TDeviceList& list = Start();
  try {
    SaveCacheSwitches(&list, kSamsung, {false, true}, false);
    FAIL() << "RCD cannot change here";
  } catch (const EKDError& e) {
    EXPECT_EQ(std::string(e.what()),
              "SCSI Select Sense error; SCSI Command sending error (sense key: 5)");
  }
  EXPECT_EQ(Drive(kSamsung).OpenCount(), 0);

  EXPECT_FALSE(SaveCacheSwitches(&list, "NO SUCH DRIVE", {true, true}, false).Found);
  EXPECT_FALSE(ReadCacheSwitches(&list, "NO SUCH DRIVE"));
  // The ATA drive has no SCSI identification of its own.
  EXPECT_FALSE(ReadCacheSwitches(&list, kSamsung));
}

TEST_F(SCSICaching, ADriveWithoutTheCachingPageReportsTheModeSenseError) {
  Sim.AddIniDrive("SCSI",
                  "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\n"
                  "SERIAL=3HX0ABCD\nSECTORS=71687372\n");
  TDeviceList& list = Start();
  const std::string name = "SEAGATE ST336753LW 3HX0ABCD";
  try {
    SaveCacheSwitches(&list, name, {true, true}, true);
    FAIL() << "no caching page";
  } catch (const EKDError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SCSI Mode Sense get error; ", 0), 0u) << e.what();
  }
  EXPECT_EQ(Lines(), std::vector<std::string>{"CDB 5A 00 08 00 00 00 00 00 2C 00"});
  EXPECT_EQ(Drive(name).OpenCount(), 0);
}

}  // namespace
}  // namespace kd
