/*
 * Builds synthetic S.M.A.R.T. data and threshold pages, loads them into TATASMART and checks what
 * it decodes: per-attribute and list status, raw fields, slots, self-test status, polling times
 * and temperature. Pages writes each TEntry into the same slot of both pages, and Loaded feeds the
 * pair to Load. The ATASMARTUpdate fixture instead hands TATASMART a fake drive and an IDENTIFY
 * page. The fake drive logs every command it receives, so those tests can check which commands
 * Update and the self-test starters send, in what order, and which errors they raise.
 */
#include "device_model/ATASMART.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TBytes;

// One attribute slot. Setting bit 0 of Flags1 is what the tests use to make the drive flag an
// attribute.
struct TEntry {
  uint8_t Id;
  uint8_t Value;
  uint8_t Worst;
  uint8_t Threshold;
  uint64_t Raw = 0;
  uint8_t Flags0 = 0x33;
  uint8_t Flags1 = 0x00;
};

// Data and threshold pages holding the entries in slot order.
std::pair<TBytes, TBytes> Pages(const std::vector<TEntry>& entries) {
  TBytes data(512, 0), thresholds(512, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    // Slots are 12 bytes wide and start at offset 2, so slot 1 begins at byte 14 and 30 slots end
    // at byte 361.
    uint8_t* d = data.data() + 2 + 12 * i;
    d[0] = e.Id;
    d[1] = e.Flags0;
    d[2] = e.Flags1;
    d[3] = e.Value;
    d[4] = e.Worst;
    // Raw is stored low byte first in six bytes: bits above 48 are dropped and d[11] stays zero.
    for (int b = 0; b < 6; ++b) d[5 + b] = static_cast<uint8_t>(e.Raw >> (8 * b));
    // The threshold page uses the same slot layout, holding only the id and the threshold byte.
    thresholds[2 + 12 * i] = e.Id;
    thresholds[2 + 12 * i + 1] = e.Threshold;
  }
  return {data, thresholds};
}

TATASMART Loaded(const std::vector<TEntry>& entries) {
  const auto [data, thresholds] = Pages(entries);
  TATASMART smart;
  smart.Load(data, thresholds);
  return smart;
}

std::vector<int> Statuses(const TATASMART& smart) {
  std::vector<int> result;
  for (const auto& a : smart.Attributes()) result.push_back(a.Status);
  return result;
}

// Item status is 0 for an attribute at or above its threshold, 1 below it, 2 when flagged. The
// expected list status is the highest item status in each case, whichever entry comes first.
TEST(ATASMART, AttributeAndListStatus) {
  struct TCase {
    const char* Name;
    std::vector<TEntry> Entries;
    std::vector<int> ItemStatus;
    int ListStatus;
  };
  const std::vector<TCase> cases = {
      {"value above threshold", {{5, 100, 100, 36}}, {0}, 0},
      {"value equal to threshold is not below it", {{5, 36, 36, 36}}, {0}, 0},
      {"value below threshold", {{5, 30, 30, 36}}, {1}, 1},
      {"flagged by the drive whatever its value", {{5, 100, 100, 36, 0, 0x33, 0x01}}, {2}, 2},
      {"a later value below threshold keeps the flagged list status",
       {{5, 100, 100, 36, 0, 0x33, 0x01}, {10, 30, 30, 36}},
       {2, 1},
       2},
      {"a later flagged entry raises the list status",
       {{5, 30, 30, 36}, {7, 90, 90, 30, 0, 0x0F, 0x01}},
       {1, 2},
       2},
  };
  for (const auto& c : cases) {
    const TATASMART smart = Loaded(c.Entries);
    EXPECT_EQ(Statuses(smart), c.ItemStatus) << c.Name;
    EXPECT_EQ(smart.Status, c.ListStatus) << c.Name;
    EXPECT_TRUE(smart.Valid) << c.Name;
  }
}

TEST(ATASMART, AttributeFieldsAreTakenFromTheirBytes) {
  // With Flags1 zero, the expected Flags equals Flags0, so 0x22 comes back unchanged.
  const TATASMART smart = Loaded({{194, 40, 61, 0, 0x0000'1400'0022, 0x22, 0x00}});
  ASSERT_EQ(smart.Count(), 1);
  const TSMARTAttribute& a = smart[0];
  EXPECT_EQ(a.Id, 194);
  EXPECT_EQ(a.Value, 40);
  EXPECT_EQ(a.Worst, 61);
  EXPECT_EQ(a.Threshold, 0);
  EXPECT_EQ(a.Raw, 0x0000'1400'0022);
  EXPECT_EQ(a.Flags, 0x22);
}

TEST(ATASMART, EmptySlotsAreSkippedWhereverTheyAre) {
  // Drives leave unused slots inside the table and keep attributes behind them.
  EXPECT_EQ(Loaded({{5, 100, 100, 36}, {9, 99, 99, 0}, {0, 0, 0, 0}, {194, 40, 40, 0}}).Count(), 3);
  std::vector<TEntry> full;
  // Ids 1 to 30 fill 30 slots, which end before the self-test byte at 363.
  for (uint8_t id = 1; id <= 30; ++id) full.push_back({id, 100, 100, 0});
  EXPECT_EQ(Loaded(full).Count(), 30);
  const TATASMART empty = Loaded({});
  EXPECT_EQ(empty.Count(), 0);
  // A table with no attributes loads as invalid rather than as a valid empty list.
  EXPECT_FALSE(empty.Valid);
}

TEST(ATASMART, ThresholdsAreMatchedBySlotNotById) {
  auto [data, thresholds] = Pages({{5, 30, 30, 36}, {9, 90, 90, 0}});
  // Byte 2 is the id of slot 0 in the threshold page. Changing it from 5 to 9 still leaves slot 0
  // with threshold 36.
  thresholds[2] = 9;  // slot ids disagree; the slot still decides
  TATASMART smart;
  smart.Load(data, thresholds);
  EXPECT_EQ(smart[0].Threshold, 36);
  EXPECT_EQ(smart[1].Threshold, 0);
}

TEST(ATASMART, SelfTestStatusAndPollingTimes) {
  struct TCase {
    uint8_t Execution;
    int Code;
    int PercentDone;
  };
  // In the expected values, the percent done is 100 minus ten times the low nibble, so 0xF3 gives
  // 70. The code follows the high nibble: 0x0 gives 1, 0x2 gives 3, 0x8 gives 9, 0xF gives 10, and
  // 0x9 and 0xE give 0.
  for (const TCase& c : std::vector<TCase>{{0xF3, 10, 70},
                                           {0x00, 1, 100},
                                           {0x25, 3, 50},
                                           {0x80, 9, 100},
                                           {0x90, 0, 100},
                                           {0xE0, 0, 100}}) {
    auto [data, thresholds] = Pages({{5, 100, 100, 36}});
    data[363] = c.Execution;
    TATASMART smart;
    smart.Load(data, thresholds);
    EXPECT_EQ(smart.SelfTestStatus, c.Code) << std::hex << int{c.Execution};
    EXPECT_EQ(smart.SelfTestPercentDone, c.PercentDone) << std::hex << int{c.Execution};
  }

  auto [data, thresholds] = Pages({{5, 100, 100, 36}});
  // Bytes 372, 373 and 374 hold the short, extended and conveyance times in minutes.
  data[372] = 2;
  data[373] = 0xFF;  // too long for one byte: the word at 375 holds it
  data[374] = 5;
  data[375] = 0x01;
  // The word at 375 is read low byte first: 0x01 + 0x02 * 256 = 513.
  data[376] = 0x02;
  TATASMART smart;
  smart.Load(data, thresholds);
  EXPECT_EQ(smart.ShortTestMinutes, 2);
  EXPECT_EQ(smart.ExtendedTestMinutes, 513);
  EXPECT_EQ(smart.ConveyanceTestMinutes, 5);
  // Reloading the same TATASMART with a fitting byte replaces the earlier 513.
  data[373] = 42;
  smart.Load(data, thresholds);
  EXPECT_EQ(smart.ExtendedTestMinutes, 42);
}

class ATASMARTUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto [data, thresholds] = Pages({{5, 100, 100, 36}, {194, 40, 60, 0, 40}});
    Drive.Types =
        AccessTypeBit(atSMARTIoctl) | AccessTypeBit(atSCSIPassThrough) | AccessTypeBit(atSAT);
    Drive.SmartData = data;
    Drive.SmartThresholds = thresholds;
  }
  // IDENTIFY with S.M.A.R.T. supported (word 82 bit 0) and, if asked, enabled (word 85 bit 0).
  void SetIdentify(bool supported, bool enabled) {
    TBytes bytes(512, 0);
    // Byte 164 is the low byte of word 82 (2 * 82), and byte 170 is the low byte of word 85.
    bytes[164] = supported ? 1 : 0;
    bytes[170] = enabled ? 1 : 0;
    Identify.Load(bytes);
  }
  testing::TFakeDrive Drive;
  TIdentifyDevice Identify;
};

// Each page is read on its own, retrying from the first type: the failing type is tried again for
// the thresholds.
TEST_F(ATASMARTUpdate, ReadsBothPagesOverTheFirstWorkingType) {
  SetIdentify(true, true);
  Drive.FailingTypes = AccessTypeBit(atSMARTIoctl);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_TRUE(smart.Valid);
  EXPECT_EQ(smart.Count(), 2);
  EXPECT_THAT(Drive.Calls, ElementsAre("ReadSMARTData 3", "ReadSMARTData 5",
                                       "ReadSMARTThresholds 3", "ReadSMARTThresholds 5"));
}

// When SMART is supported but off, the enable command goes out before both reads, on the same
// type.
TEST_F(ATASMARTUpdate, EnablesSMARTFirstWhenIdentifySaysItIsOff) {
  SetIdentify(true, false);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_TRUE(smart.Valid);
  EXPECT_THAT(Drive.Calls,
              ElementsAre("EnableSMART 3", "ReadSMARTData 3", "ReadSMARTThresholds 3"));
}

TEST_F(ATASMARTUpdate, AsksNothingWithoutSMARTSupportOrIdentify) {
  SetIdentify(false, false);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_FALSE(smart.Valid);

  // This second Update also sends nothing, so Calls stays empty across both calls.
  Identify.Valid = false;
  smart.Update();
  EXPECT_FALSE(smart.Valid);
  EXPECT_TRUE(Drive.Calls.empty());
}

TEST_F(ATASMARTUpdate, ADriveThatAnswersNothingGivesAnEmptyInvalidList) {
  SetIdentify(true, true);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  ASSERT_TRUE(smart.Valid);
  // A later Update that fails on every type clears the earlier list instead of keeping it.
  Drive.FailingTypes = Drive.Types;
  smart.Update();
  EXPECT_FALSE(smart.Valid);
  EXPECT_EQ(smart.Count(), 0);
}

TEST_F(ATASMARTUpdate, SelfTestsUseTheFirstTypeThatTakesThemAndNameTheirFailure) {
  struct TCase {
    void (TATASMART::*Run)();
    const char* Call;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {&TATASMART::AbortSelfTest, "AbortSelfTest 5", "Self-test terminate error"},
      {&TATASMART::StartShortSelfTest, "ShortSelfTest 5", "Short self-test exec error"},
      {&TATASMART::StartExtendedSelfTest, "ExtendedSelfTest 5", "Extended self-test exec error"},
      {&TATASMART::StartConveyanceSelfTest, "ConveyanceSelfTest 5",
       "Conveyance self-test exec error"},
  };
  for (const TCase& c : cases) {
    TATASMART smart(&Drive, &Identify);
    // Calls is cleared each round, so back() is the command that succeeded on the type after the
    // failing one.
    Drive.FailingTypes = AccessTypeBit(atSMARTIoctl);
    Drive.Calls.clear();
    (smart.*c.Run)();
    EXPECT_EQ(Drive.Calls.back(), c.Call);

    // With every type failing, each starter throws EKDError with its own message.
    Drive.FailingTypes = Drive.Types;
    try {
      (smart.*c.Run)();
      ADD_FAILURE() << c.Error << " not raised";
    } catch (const EKDError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
}

// A self-test that the broker refused for lack of authorisation reached the drive's way: the
// other carriers are not tried, and the refusal, not "exec error", is what the user sees.
TEST_F(ATASMARTUpdate, RefusedSelfTestSaysWhyAndTriesNoOtherWay) {
  // Refusal differs from failure: the refused type is the only one tried, and its message replaces
  // the exec-error text.
  Drive.RefusingTypes = AccessTypeBit(atSMARTIoctl);
  TATASMART smart(&Drive, &Identify);
  try {
    smart.StartShortSelfTest();
    ADD_FAILURE() << "no refusal raised";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "Not authorized to change the drive's state (polkit refused it)");
  }
  EXPECT_THAT(Drive.Calls, ElementsAre("ShortSelfTest 3"));
}

// In these cases the low 12 bits of the raw value are taken, e.g. 0x1F02D gives 0x02D = 45, and a
// reading above 100 counts as tenths. Only ids 194 and 231 are looked at.
TEST(ATASMART, TemperatureFromAttribute194Or231) {
  struct TCase {
    std::vector<TEntry> Entries;
    std::optional<int> Expected;
  };
  const std::vector<TCase> cases = {
      {{{194, 100, 100, 0, 0x1E}}, 30},
      {{{194, 100, 100, 0, 0x12C}}, 30},                // tenths of a degree
      {{{194, 100, 100, 0, 0x1F02D}}, 45},              // only the low 12 bits count
      {{{194, 100, 100, 0, 0x0000'1C00'0F00'1C}}, 28},  // min/max packed in the upper bytes
      {{{231, 100, 100, 0, 0x25}, {194, 100, 100, 0, 0x30}}, 37},  // the first in list order
      {{{190, 100, 100, 0, 0x2F}}, std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(SmartTemperature(Loaded(c.Entries)), c.Expected);
  // A default-constructed TATASMART has no attributes, so it has no temperature.
  EXPECT_EQ(SmartTemperature(TATASMART()), std::nullopt);
}

}  // namespace
}  // namespace kd
