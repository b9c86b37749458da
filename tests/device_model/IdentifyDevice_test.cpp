/*
 * Checks how TIdentifyDevice turns a 512-byte ATA IDENTIFY DEVICE block into numbers, mode lists,
 * texts and a validity flag, both from bytes given to Load and from a fake drive through Update.
 * The helpers build the block word by word, so each case names only the words it sets and every
 * other word is zero. Several getters return -1 when a validity bit in word 53 or in the word
 * itself is clear, and the cases pair values with that marker. The Update tests check which access
 * types are asked and that a failed read clears Valid but keeps the last data.
 */
#include "device_model/IdentifyDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using testing::TBytes;

// Each word goes little-endian at byte 2*index, so word 1 = 1234 (0x04D2) puts 0xD2 in byte 2 and
// 0x04 in byte 3.
TBytes IdentifyWords(const std::map<int, uint16_t>& words) {
  TBytes bytes(512, 0);
  for (const auto& [index, value] : words) {
    bytes[2 * index] = static_cast<uint8_t>(value);
    bytes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  }
  return bytes;
}

// Uses a TIdentifyDevice with no drive, so the result depends only on the bytes passed to Load.
TIdentifyDevice LoadedIdentify(const std::map<int, uint16_t>& words) {
  TIdentifyDevice id;
  id.Load(IdentifyWords(words));
  return id;
}

// Words 100-103 holding a 48-bit capacity.
std::map<int, uint16_t> WithCapacity48(std::map<int, uint16_t> words, uint64_t sectors) {
  // Splits the count into words 100 to 103, lowest first; 312581808 (0x12A19EB0) gives word 100 =
  // 0x9EB0, word 101 = 0x12A1 and zeros above.
  for (int i = 0; i < 4; ++i) words[100 + i] = static_cast<uint16_t>(sectors >> (16 * i));
  return words;
}

struct TNumberCase {
  const char* Name;
  std::map<int, uint16_t> Words;
  // A getter per case lets a single loop check getters of different types; bool results are
  // widened to 0 or 1.
  std::function<int64_t(const TIdentifyDevice&)> Get;
  // -1 is the value the getters return when the field is marked not valid.
  int64_t Expected;
};

TEST(IdentifyDevice, DecodesNumbersAndTheirNotValidMarkers) {
  // Worked values: 312581808 / (16 heads * 63 sectors) = 310101 cylinders, and 1008000 / (16 * 63)
  // = 1000. In word 88, 0x203F marks modes 0-5 supported (low byte) and bit 13 selects mode 5;
  // 0x007F selects none. In word 63, 0x0407 selects mode 2 through bit 10. Words 60-61 give
  // 0x02549F3F = 39100223. Word 59 needs bit 8 for its low byte to count. Word 0 with bit 15 set
  // is not an ATA device; word 128 bit 8 means maximum security level rather than high.
  const std::vector<TNumberCase> cases = {
      {"cylinders from the 48-bit capacity",
       WithCapacity48({{1, 16383}, {3, 16}, {6, 63}}, 312581808),
       [](auto& id) { return id.Cylinders(); }, 310101},
      {"cylinders of a drive without 48-bit capacity",
       {{1, 16383}, {3, 16}, {6, 63}},
       [](auto& id) { return id.Cylinders(); },
       0},
      {"cylinders without heads fall back to word 1",
       WithCapacity48({{1, 16383}, {6, 63}}, 312581808), [](auto& id) { return id.Cylinders(); },
       16383},
      {"current cylinders from the capacity",
       WithCapacity48({{53, 1}, {54, 1000}, {55, 16}, {56, 63}}, 1008000),
       [](auto& id) { return id.CurrentCylinders(); }, 1000},
      {"current cylinders without heads are word 54",
       {{53, 1}, {54, 1000}, {56, 63}},
       [](auto& id) { return id.CurrentCylinders(); },
       1000},
      {"word 53 clear: current cylinders",
       {{54, 1000}, {55, 16}, {56, 63}},
       [](auto& id) { return id.CurrentCylinders(); },
       -1},
      {"word 53 clear: current heads", {{55, 16}}, [](auto& id) { return id.CurrentHeads(); }, -1},
      {"word 53 clear: current sectors per track",
       {{56, 63}},
       [](auto& id) { return id.CurrentSectorsPerTrack(); },
       -1},
      {"word 53 clear: multiword DMA minimum cycle",
       {{65, 120}},
       [](auto& id) { return id.MWDMAMinCycleTime(); },
       -1},
      {"word 53 clear: multiword DMA recommended cycle",
       {{66, 120}},
       [](auto& id) { return id.MWDMARecommendedCycleTime(); },
       -1},
      {"word 53 clear: PIO cycle", {{67, 240}}, [](auto& id) { return id.PIOMinCycleTime(); }, -1},
      {"word 53 clear: PIO cycle with IORDY",
       {{68, 120}},
       [](auto& id) { return id.PIOMinCycleTimeIORDY(); },
       -1},
      {"word 53 clear: active UDMA mode",
       {{88, 0x203F}},
       [](auto& id) { return id.ActiveUDMAMode(); },
       -1},
      {"PIO cycle with word 53 bit 1",
       {{53, 2}, {67, 240}},
       [](auto& id) { return id.PIOMinCycleTime(); },
       240},
      {"active UDMA mode 5",
       {{53, 4}, {88, 0x203F}},
       [](auto& id) { return id.ActiveUDMAMode(); },
       5},
      {"no active UDMA mode",
       {{53, 4}, {88, 0x007F}},
       [](auto& id) { return id.ActiveUDMAMode(); },
       -1},
      {"active multiword DMA mode 2",
       {{63, 0x0407}},
       [](auto& id) { return id.ActiveMWDMAMode(); },
       2},
      {"current multiple sectors 16",
       {{59, 0x0110}},
       [](auto& id) { return id.CurrentMultipleSectors(); },
       16},
      {"multiple sectors setting not valid",
       {{59, 0x0010}},
       [](auto& id) { return id.CurrentMultipleSectors(); },
       -1},
      {"max multiple sectors is the low byte",
       {{47, 0x8010}},
       [](auto& id) { return id.MaxMultipleSectors(); },
       16},
      {"28-bit capacity",
       {{60, 0x9F3F}, {61, 0x0254}},
       [](auto& id) { return id.LBA28Capacity(); },
       39100223},
      {"48-bit capacity", WithCapacity48({}, 976773168),
       [](auto& id) { return id.LBA48Capacity(); }, 976773168},
      {"current AAM value", {{94, 0x80FE}}, [](auto& id) { return id.CurrentAAMValue(); }, 0xFE},
      {"recommended AAM value",
       {{94, 0x80FE}},
       [](auto& id) { return id.RecommendedAAMValue(); },
       0x80},
      {"ATAPI device", {{0, 0x8580}}, [](auto& id) { return int64_t{id.IsATADevice()}; }, 0},
      {"ATA device", {{0, 0x0040}}, [](auto& id) { return int64_t{id.IsATADevice()}; }, 1},
      {"security level maximum",
       {{128, 0x0101}},
       [](auto& id) { return int64_t{id.SecurityLevelHigh()}; },
       0},
      {"security level high",
       {{128, 0x0001}},
       [](auto& id) { return int64_t{id.SecurityLevelHigh()}; },
       1},
  };
  // A fresh object per case keeps one case's words from leaking into the next; the name shows
  // which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.Get(LoadedIdentify(c.Words)), c.Expected) << c.Name;
  }
}

// Turns a mode list into the indices of its set entries, so expectations read as mode numbers.
std::vector<int> Flagged(const TModeList& list) {
  std::vector<int> result;
  for (size_t n = 0; n < list.size(); ++n) {
    if (list[n]) result.push_back(static_cast<int>(n));
  }
  return result;
}

TEST(IdentifyDevice, ModeAndStandardLists) {
  // The supported UDMA modes come from the low byte of word 88, whether or not a mode is selected.
  EXPECT_THAT(Flagged(LoadedIdentify({{53, 4}, {88, 0x203F}}).GetUDMAModes()),
              ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_THAT(Flagged(LoadedIdentify({{53, 4}, {88, 0x007F}}).GetUDMAModes()),
              ElementsAre(0, 1, 2, 3, 4, 5, 6));
  // Without word 53 bit 2 the UDMA list is empty even though word 88 has bits set.
  EXPECT_THAT(Flagged(LoadedIdentify({{88, 0x203F}}).GetUDMAModes()), ElementsAre());
  // Word 64 lists PIO modes from 3 on, and only when word 53 bit 1 says it is valid.
  EXPECT_THAT(Flagged(LoadedIdentify({{53, 2}, {64, 0x0003}}).GetPIOModes()), ElementsAre(3, 4));
  EXPECT_THAT(Flagged(LoadedIdentify({{64, 0x0003}}).GetPIOModes()), ElementsAre());
  EXPECT_THAT(Flagged(LoadedIdentify({{63, 0x0407}}).GetMWDMAModes()), ElementsAre(0, 1, 2));
  // Bits 4 to 8 of word 80 give standards 4 to 8; the test expects an empty list both for 0xFFFF
  // and for a word with only bit 0 set.
  EXPECT_THAT(Flagged(LoadedIdentify({{80, 0x01F0}}).GetATAStandards()),
              ElementsAre(4, 5, 6, 7, 8));
  EXPECT_THAT(Flagged(LoadedIdentify({{80, 0xFFFF}}).GetATAStandards()), ElementsAre());
  EXPECT_THAT(Flagged(LoadedIdentify({{80, 0x0001}}).GetATAStandards()), ElementsAre());
}

TEST(IdentifyDevice, TextFieldsSwapCharacterPairsAndTrim) {
  TBytes bytes(512, 0);
  // Model text starts at byte 54 (word 27) with each byte pair swapped; the trailing blank is
  // trimmed.
  const char model[] = {0x69, 0x48, 0x61, 0x74, 0x68, 0x63, 0x20, 0x69};  // "iHatch i"
  std::copy(std::begin(model), std::end(model), bytes.begin() + 54);
  const std::string serial = "  12345678 9";  // stored pair-swapped, padded with blanks
  for (size_t i = 0; i < 20; ++i) bytes[20 + i] = ' ';
  // i ^ 1 swaps the two bytes of each word, so character 0 lands at byte 21 and character 1 at
  // byte 20.
  for (size_t i = 0; i < serial.size(); ++i) bytes[20 + (i ^ 1)] = static_cast<uint8_t>(serial[i]);
  // The firmware field starts at byte 46 (word 23); pairs '.','3' and '9','\x01' read back as "3."
  // and " 9".
  bytes[46] = '.';
  bytes[47] = '3';
  bytes[48] = '9';
  bytes[49] = '\x01';  // a control character inside the firmware field becomes a blank
  TIdentifyDevice id;
  id.Load(bytes);
  EXPECT_EQ(id.ModelNumber(), "Hitachi");
  // Leading blanks are trimmed but the blank between the digits stays.
  EXPECT_EQ(id.SerialNumber(), "12345678 9");
  EXPECT_EQ(id.FirmwareRevision(), "3. 9");
}

TEST(IdentifyDevice, MasterPasswordRevision) {
  // Word 92 is shown as four uppercase hex digits; 0x0000 and 0xFFFF both count as not set.
  EXPECT_EQ(LoadedIdentify({{92, 0xFFFE}}).MasterPasswordRevision(), "FFFE");
  EXPECT_EQ(LoadedIdentify({{92, 0x00AB}}).MasterPasswordRevision(), "00AB");
  EXPECT_TRUE(LoadedIdentify({{92, 0xFFFE}}).MasterPasswordRevisionSet());
  EXPECT_FALSE(LoadedIdentify({{92, 0x0000}}).MasterPasswordRevisionSet());
  EXPECT_FALSE(LoadedIdentify({{92, 0xFFFF}}).MasterPasswordRevisionSet());
}

TEST(IdentifyDevice, UpdateTakesTheFirstAccessTypeThatAnswers) {
  testing::TFakeDrive drive;
  // Drive.Calls logs each ReadIdentifyData call with its access-type argument, so the expected
  // sequence fixes which types Update tries and in what order.
  drive.Types = AccessTypeBit(atNone) | AccessTypeBit(atSMARTIoctl) |
                AccessTypeBit(atSCSIPassThrough) | AccessTypeBit(atSAT);
  drive.FailingTypes = AccessTypeBit(atSMARTIoctl);
  drive.Identify = IdentifyWords({{1, 1234}});
  TIdentifyDevice id(&drive);

  id.Update();
  EXPECT_TRUE(id.Valid);
  EXPECT_EQ(id.Word(1), 1234);
  EXPECT_THAT(drive.Calls, ElementsAre("ReadIdentifyData 0", "ReadIdentifyData 3",
                                       "ReadIdentifyData 4", "ReadIdentifyData 5"));

  // A drive that stops answering: not valid, the last answer stays readable.
  drive.FailingTypes = drive.Types;
  // Every type now fails; Valid drops, but the buffer from the earlier answer is not cleared.
  id.Update();
  EXPECT_FALSE(id.Valid);
  EXPECT_EQ(id.Word(1), 1234);
}

TEST(IdentifyDevice, UpdateWithoutAccessTypesIsNotValid) {
  testing::TFakeDrive drive;
  // With only SCSI pass-through available, Update gives no valid data even though the fake holds
  // IDENTIFY bytes.
  drive.Types = AccessTypeBit(atSCSIPassThrough);
  drive.Identify = IdentifyWords({{1, 1}});
  TIdentifyDevice id(&drive);
  id.Update();
  EXPECT_FALSE(id.Valid);
}

}  // namespace
}  // namespace kd
