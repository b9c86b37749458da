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
    uint8_t* d = data.data() + 2 + 12 * i;
    d[0] = e.Id;
    d[1] = e.Flags0;
    d[2] = e.Flags1;
    d[3] = e.Value;
    d[4] = e.Worst;
    for (int b = 0; b < 6; ++b) d[5 + b] = static_cast<uint8_t>(e.Raw >> (8 * b));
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

TEST(ATASMART, AttributeAndListStatus) {
  struct TCase {
    const char* Name;
    std::vector<TEntry> Entries;
    std::vector<int> ItemStatus;
    int ListStatus;
  };
  // Flags 33h: pre-failure; 32h: advisory (old-age).
  const std::vector<TCase> cases = {
      {"value above threshold", {{5, 100, 100, 36}}, {0}, 0},
      {"pre-failure value equal to its threshold has failed", {{5, 36, 36, 36}}, {2}, 2},
      {"pre-failure value below its threshold", {{5, 30, 30, 36}}, {2}, 2},
      {"old-age value below its threshold is a warning", {{9, 30, 30, 36, 0, 0x32}}, {1}, 1},
      {"old-age value at its threshold is a warning", {{9, 36, 36, 36, 0, 0x32}}, {1}, 1},
      {"a zero threshold never fails", {{5, 0, 0, 0}, {9, 1, 1, 0, 0, 0x32}}, {0, 0}, 0},
      {"flagged by the drive whatever its value", {{5, 100, 100, 36, 0, 0x33, 0x01}}, {2}, 2},
      {"a later old-age failure keeps the danger",
       {{5, 100, 100, 36, 0, 0x33, 0x01}, {10, 30, 30, 36, 0, 0x32}},
       {2, 1},
       2},
      {"a later pre-failure failure raises a warning to danger",
       {{9, 30, 30, 36, 0, 0x32}, {7, 30, 90, 30, 0, 0x0F}},
       {1, 2},
       2},
  };
  for (const auto& c : cases) {
    const TATASMART smart = Loaded(c.Entries);
    EXPECT_EQ(Statuses(smart), c.ItemStatus) << c.Name;
    EXPECT_EQ(smart.Status, c.ListStatus) << c.Name;
    EXPECT_TRUE(smart.Valid) << c.Name;
    EXPECT_TRUE(smart.Judged()) << c.Name;
  }
}

TEST(ATASMART, AttributeFieldsAreTakenFromTheirBytes) {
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
  for (uint8_t id = 1; id <= 30; ++id) full.push_back({id, 100, 100, 0});
  EXPECT_EQ(Loaded(full).Count(), 30);
  const TATASMART empty = Loaded({});
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_FALSE(empty.Valid);
}

TEST(ATASMART, ThresholdsAreMatchedById) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint8_t, uint8_t>> ThresholdSlots;  // (id, threshold) in slot order
    std::vector<int> Thresholds;
    std::vector<bool> Known;
  };
  // The data page holds 5 (value 30) and 9 (value 90).
  const std::vector<TCase> cases = {
      {"same order", {{5, 36}, {9, 0}}, {36, 0}, {true, true}},
      {"swapped order", {{9, 0}, {5, 36}}, {36, 0}, {true, true}},
      {"one id missing", {{5, 36}, {0, 50}}, {36, 0}, {true, false}},
  };
  for (const TCase& c : cases) {
    auto [data, thresholds] = Pages({{5, 30, 30, 0}, {9, 90, 90, 0}});
    for (size_t i = 0; i < c.ThresholdSlots.size(); ++i) {
      thresholds[2 + 12 * i] = c.ThresholdSlots[i].first;
      thresholds[2 + 12 * i + 1] = c.ThresholdSlots[i].second;
    }
    TATASMART smart;
    smart.Load(data, thresholds);
    ASSERT_EQ(smart.Count(), 2) << c.Name;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(smart[i].Threshold, c.Thresholds[i]) << c.Name << " " << i;
      EXPECT_EQ(smart[i].ThresholdKnown, c.Known[i]) << c.Name << " " << i;
    }
    EXPECT_EQ(smart.Status, 2) << c.Name;  // 5 at 30 against 36, wherever 36 stands
  }
}

TEST(ATASMART, SelfTestStatusAndPollingTimes) {
  struct TCase {
    uint8_t Execution;
    int Code;
    int PercentDone;
  };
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
  data[372] = 2;
  data[373] = 0xFF;  // too long for one byte: the word at 375 holds it
  data[374] = 5;
  data[375] = 0x01;
  data[376] = 0x02;
  TATASMART smart;
  smart.Load(data, thresholds);
  EXPECT_EQ(smart.ShortTestMinutes, 2);
  EXPECT_EQ(smart.ExtendedTestMinutes, 513);
  EXPECT_EQ(smart.ConveyanceTestMinutes, 5);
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
    bytes[164] = supported ? 1 : 0;
    bytes[170] = enabled ? 1 : 0;
    Identify.Load(bytes);
  }
  testing::TFakeDrive Drive;
  TIdentifyDevice Identify;
};

TEST_F(ATASMARTUpdate, ReadsBothPagesOverTheFirstWorkingType) {
  SetIdentify(true, true);
  Drive.FailingTypes = AccessTypeBit(atSMARTIoctl);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_TRUE(smart.Valid);
  EXPECT_EQ(smart.Count(), 2);
  EXPECT_THAT(Drive.Calls, ElementsAre("ReadSMARTData 3", "ReadSMARTData 5",
                                       "ReadSMARTThresholds 3", "ReadSMARTThresholds 5",
                                       "SMARTReturnStatus 3", "SMARTReturnStatus 5"));
}

TEST_F(ATASMARTUpdate, EnablesSMARTFirstWhenIdentifySaysItIsOff) {
  SetIdentify(true, false);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_TRUE(smart.Valid);
  EXPECT_THAT(Drive.Calls, ElementsAre("EnableSMART 3", "ReadSMARTData 3",
                                       "ReadSMARTThresholds 3", "SMARTReturnStatus 3",
                                       "SMARTReturnStatus 5"));
  // Pages read while S.M.A.R.T. was off are shown, not judged.
  EXPECT_FALSE(smart.AttributesJudged);
}

TEST_F(ATASMARTUpdate, AsksNothingWithoutSMARTSupportOrIdentify) {
  SetIdentify(false, false);
  TATASMART smart(&Drive, &Identify);
  smart.Update();
  EXPECT_FALSE(smart.Valid);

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
    Drive.FailingTypes = AccessTypeBit(atSMARTIoctl);
    Drive.Calls.clear();
    (smart.*c.Run)();
    EXPECT_EQ(Drive.Calls.back(), c.Call);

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

TEST(ATASMART, TemperatureSourcesAndTheirNoReadingValues) {
  struct TCase {
    const char* Name;
    std::vector<TEntry> Entries;
    uint16_t Word217;  // nominal media rotation rate: 1 solid state, 0 not reported
    std::optional<int> Expected;
  };
  const std::vector<TCase> cases = {
      {"194", {{194, 100, 100, 0, 0x1E}}, 7200, 30},
      {"tenths of a degree", {{194, 100, 100, 0, 0x12C}}, 7200, 30},
      {"only the low 12 bits count", {{194, 100, 100, 0, 0x1F02D}}, 7200, 45},
      {"min/max packed in the upper bytes", {{194, 100, 100, 0, 0x0000'1C00'0F00'1C}}, 0, 28},
      {"194 before 231 whatever the order", {{231, 100, 100, 0, 0x25}, {194, 100, 100, 0, 0x30}},
       7200, 48},
      {"190 alone (SSDs)", {{190, 100, 100, 0, 0x2F}}, 1, 47},
      {"190 when 194 has no reading", {{194, 100, 100, 0, 0}, {190, 100, 100, 0, 0x21}}, 1, 33},
      {"FFh is no reading", {{194, 100, 100, 0, 0xFF}}, 7200, std::nullopt},
      {"FFFh is no reading", {{194, 100, 100, 0, 0xFFF}}, 7200, std::nullopt},
      {"231 on a rotating drive", {{231, 100, 100, 0, 0x25}}, 7200, 37},
      {"231 on an SSD is life left", {{231, 99, 99, 0, 0x25}}, 1, std::nullopt},
      {"no source", {{9, 100, 100, 0, 0x25}}, 7200, std::nullopt},
  };
  for (const TCase& c : cases) {
    TBytes words(512, 0);
    words[2 * 217] = static_cast<uint8_t>(c.Word217);
    words[2 * 217 + 1] = static_cast<uint8_t>(c.Word217 >> 8);
    TIdentifyDevice identify;
    identify.Load(words);
    EXPECT_EQ(SmartTemperature(Loaded(c.Entries), &identify), c.Expected) << c.Name;
  }
  EXPECT_EQ(SmartTemperature(TATASMART()), std::nullopt);
}

// Recorded drives with edited bytes, read through Update as from the drive.
class ATASMARTVerdict : public ::testing::Test {
 protected:
  // The first slot of the data page whose entry satisfies `pick`; its byte offset.
  static size_t Slot(const TBytes& data, const TBytes& thresholds,
                     const std::function<bool(const uint8_t*, uint8_t)>& pick) {
    for (size_t at = 2; at + 12 <= 2 + 12 * 30; at += 12) {
      if (data[at] == 0) continue;
      uint8_t threshold = 0;
      for (size_t t = 2; t + 12 <= 2 + 12 * 30; t += 12)
        if (thresholds[t] == data[at]) threshold = thresholds[t + 1];
      if (pick(&data[at], threshold)) return at;
    }
    ADD_FAILURE() << "no such attribute in the recording";
    return 2;
  }
  static uint8_t ThresholdOf(const TBytes& thresholds, uint8_t id) {
    for (size_t t = 2; t + 12 <= 2 + 12 * 30; t += 12)
      if (thresholds[t] == id) return thresholds[t + 1];
    return 0;
  }
};

TEST_F(ATASMARTVerdict, OwnVerdictThresholdsAndTheirAbsence) {
  using TEdit = std::function<void(testing::TFakeDrive&)>;
  struct TCase {
    const char* Name;
    TEdit Edit;
    int ListStatus;
    bool Judged;
    bool ThresholdsKnown;
  };
  auto prefailure = [](const uint8_t* e, uint8_t threshold) {
    return (e[1] & 0x01) && threshold != 0;
  };
  auto anyThreshold = [](const uint8_t*, uint8_t threshold) { return threshold > 1; };
  const std::vector<TCase> cases = {
      {"as recorded, verdict good", [](auto& d) { d.ThresholdExceeded = false; }, 0, true, true},
      {"own verdict failing", [](auto& d) { d.ThresholdExceeded = true; }, 2, true, true},
      {"pre-failure value at its threshold",
       [&](auto& d) {
         const size_t at = Slot(*d.SmartData, *d.SmartThresholds, prefailure);
         (*d.SmartData)[at + 3] = ThresholdOf(*d.SmartThresholds, (*d.SmartData)[at]);
       },
       2, true, true},
      {"old-age value below its threshold",
       [&](auto& d) {
         // Not every recording has an advisory attribute with a threshold: make one.
         const size_t at = Slot(*d.SmartData, *d.SmartThresholds, anyThreshold);
         (*d.SmartData)[at + 1] &= 0xFE;
         (*d.SmartData)[at + 3] = ThresholdOf(*d.SmartThresholds, (*d.SmartData)[at]) - 1;
       },
       1, true, true},
      {"thresholds unreadable, verdict good",
       [](auto& d) {
         d.SmartThresholds.reset();
         d.ThresholdExceeded = false;
       },
       0, true, false},
      {"thresholds unreadable, verdict failing",
       [](auto& d) {
         d.SmartThresholds.reset();
         d.ThresholdExceeded = true;
       },
       2, true, false},
      {"thresholds unreadable, no verdict",
       [](auto& d) { d.SmartThresholds.reset(); }, 0, false, false},
  };
  for (const char* blob : {"SAMSUNG_HD501LJ--CR100-12", "WDC_WD5000AAKS--00TMA0-12.01C01"}) {
    for (const TCase& c : cases) {
      testing::TFakeDrive drive = testing::FakeFromBlob(
          testing::ReadWholeFile(testing::DataPath(std::string("corpus/ata-blobs/") + blob)));
      drive.Types |= AccessTypeBit(atATAPassThrough);
      c.Edit(drive);
      TIdentifyDevice identify(&drive);
      identify.Update();
      TATASMART smart(&drive, &identify);
      smart.Update();
      ASSERT_TRUE(smart.Valid) << blob << ": " << c.Name;
      EXPECT_EQ(smart.Status, c.ListStatus) << blob << ": " << c.Name;
      EXPECT_EQ(smart.Judged(), c.Judged) << blob << ": " << c.Name;
      EXPECT_EQ(smart.ThresholdsKnown, c.ThresholdsKnown) << blob << ": " << c.Name;
      if (!c.ThresholdsKnown) {
        for (const TSMARTAttribute& a : smart.Attributes()) {
          EXPECT_FALSE(a.ThresholdKnown) << blob << ": " << c.Name;
          EXPECT_EQ(a.Status, 0) << blob << ": " << c.Name;
        }
      }
    }
  }
}

TEST_F(ATASMARTVerdict, JunkPagesOfADriveWithSMARTOffAreNotJudged) {
  // Such a drive answers READ DATA with whatever its buffer holds: here every reserved flags
  // bit is set, which would read as "flagged by the drive".
  auto [data, thresholds] = Pages({{5, 1, 1, 36, 0, 0xFF, 0xFF}, {9, 1, 1, 50, 0, 0xFF, 0xFF}});
  TATASMART smart;
  smart.Load(TSmartReading{data, std::span<const uint8_t>(thresholds), TSmartVerdict::svUnknown,
                           false});
  EXPECT_TRUE(smart.Valid);
  EXPECT_FALSE(smart.Judged());
  EXPECT_EQ(smart.Status, 0);
  EXPECT_EQ(Statuses(smart), (std::vector<int>{0, 0}));
  // Its own verdict still counts.
  smart.Load(TSmartReading{data, std::span<const uint8_t>(thresholds), TSmartVerdict::svFailing,
                           false});
  EXPECT_TRUE(smart.Judged());
  EXPECT_EQ(smart.Status, 2);
}

}  // namespace
}  // namespace kd
