/*
 * Exercises the ATA feature tools on simulated drives: reading AAM, APM and power-management state
 * from IDENTIFY data, changing AAM and APM levels with SET FEATURES, sending spindle and standby
 * timer commands, and naming standby timer values in language text. Each test adds drives, starts
 * the device list and calls a tool. It then compares the traced commands with the expected ATA or
 * CDB lines and rereads IDENTIFY to check that the drive itself changed. OpenCount checks expect
 * each tool to leave the drive closed, even after an error.
 */
#include "tools/ATAFeatures.h"

#include <gtest/gtest.h>

#include "ToolsTestSupport.h"
#include "device_model/IdentifyDevice.h"
#include "monitor/LanguageSnapshot.h"

namespace kd {
namespace {

using toolstest::kFujitsu;
using toolstest::kIntel;
using toolstest::kSamsung;
using toolstest::kSas;
using toolstest::kToshiba;

class ATAFeatures : public toolstest::TToolsTest {};

TEST_F(ATAFeatures, AAMLevelAndSwitchAreWhatTheDriveReportsAfterEachChange) {
  AddToshiba();
  TDeviceList& list = Start();
  // This drive starts with AAM on at level 128 and recommends 254.
  std::optional<TATAFeaturesState> s = ReadATAFeatures(&list, kToshiba);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->AAMActive);
  EXPECT_EQ(s->AAMLevel, 128);
  EXPECT_EQ(s->AAMRecommended, 254);

  s = ChangeATAFeature(&list, kToshiba, TFeatureChange::fcSetAAM, 200);
  // The trace is SET FEATURES (EFh) with subcommand 42h, enable AAM, and the level C8h = 200 in
  // the sector count.
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 42 C8 00 00 00 A0 EF"});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->AAMActive);
  EXPECT_EQ(s->AAMLevel, 200);
  // Rereading IDENTIFY proves the drive kept the level: the low byte of word 94 holds the current
  // AAM level.
  EXPECT_EQ(FreshIdentify(kToshiba)[94] & 0xFF, 200);

  // Mark() sets a new starting point, so only the disable command is compared.
  Mark();
  s = ChangeATAFeature(&list, kToshiba, TFeatureChange::fcDisableAAM);
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 C2 00 00 00 00 A0 EF"});
  EXPECT_FALSE(s->AAMActive);
  EXPECT_EQ(s->AAMLevel, 254);  // a feature that is off shows the fastest level
  EXPECT_EQ(s->AAMRecommended, 254);
  // Bit 9 (0200h) of word 86 is the AAM enabled bit, and subcommand C2h clears it.
  EXPECT_EQ(FreshIdentify(kToshiba)[86] & 0x0200, 0);

  // Setting a level turns AAM back on, even at 254, so enabling and choosing the level are one
  // command.
  s = ChangeATAFeature(&list, kToshiba, TFeatureChange::fcSetAAM, 254);
  EXPECT_TRUE(s->AAMActive);
  EXPECT_NE(FreshIdentify(kToshiba)[86] & 0x0200, 0);
  EXPECT_EQ(Drive(kToshiba).OpenCount(), 0);
}

TEST_F(ATAFeatures, APMLevelIsTheLowByteOfWord91AndFollowsEachChange) {
  AddFujitsu();
  TDeviceList& list = Start();
  std::optional<TATAFeaturesState> s = ReadATAFeatures(&list, kFujitsu);
  ASSERT_TRUE(s);
  // Word 91 reads 4080h on this drive: vendor bits above the level.
  ASSERT_EQ(Drive(kFujitsu).Identify().Word(91), 0x4080);
  EXPECT_TRUE(s->APMActive);
  // Only the low byte counts: 4080h gives the level 80h = 128.
  EXPECT_EQ(s->APMLevel, 128);

  s = ChangeATAFeature(&list, kFujitsu, TFeatureChange::fcSetAPM, 1);
  // Subcommand 05h enables APM, with level 1 in the sector count.
  EXPECT_EQ(Changes(), std::vector<std::string>{"ATA 2 05 01 00 00 00 A0 EF"});
  EXPECT_EQ(s->APMLevel, 1);
  EXPECT_EQ(FreshIdentify(kFujitsu)[91] & 0xFF, 1);

  s = ChangeATAFeature(&list, kFujitsu, TFeatureChange::fcDisableAPM);
  EXPECT_FALSE(s->APMActive);
  EXPECT_EQ(s->APMLevel, 254);
  // Bit 3 of word 86 is APM enabled; disabling clears it, and the state then shows 254, as for
  // AAM.
  EXPECT_EQ(FreshIdentify(kFujitsu)[86] & 0x0008, 0);

  s = ChangeATAFeature(&list, kFujitsu, TFeatureChange::fcSetAPM, 254);
  EXPECT_TRUE(s->APMActive);
  EXPECT_EQ(s->APMLevel, 254);
}

TEST_F(ATAFeatures, ARefusedChangeIsTheCommandsErrorAndLeavesTheDriveClosed) {
  AddSamsung();
  TDeviceList& list = Start();
  const std::optional<TATAFeaturesState> s = ReadATAFeatures(&list, kSamsung);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->SupportsAAM);
  EXPECT_FALSE(s->AAMActive);
  EXPECT_EQ(s->AAMLevel, 254);
  EXPECT_EQ(s->AAMRecommended, 254);
  EXPECT_FALSE(s->SupportsAPM);

  // The drive knows no APM: SET FEATURES 05h ends in ABORTED COMMAND.
  try {
    ChangeATAFeature(&list, kSamsung, TFeatureChange::fcSetAPM, 128);
    FAIL() << "the drive has no APM";
  } catch (const EKDError& e) {
    // rfind at position 0 checks that the message starts with this prefix; the drive's error
    // detail follows it.
    EXPECT_EQ(std::string(e.what()).rfind("APM enable error; ", 0), 0u) << e.what();
  }
  // The drive is closed again even though the command threw.
  EXPECT_EQ(Drive(kSamsung).OpenCount(), 0);
  // The page stays usable: the next command goes through.
  EXPECT_TRUE(ChangeATAFeature(&list, kSamsung, TFeatureChange::fcSetAAM, 254)->AAMActive);
}

TEST_F(ATAFeatures, SpindleButtonsAndTheStandbyTimerSendTheirCommands) {
  AddToshiba();
  TDeviceList& list = Start();
  // Each tag must send exactly one command. VERIFY(10) has opcode 2Fh and transfer length 64h =
  // 100. Tag 7 is given as a plain number, and the test expects it to send the same VERIFY as
  // spin-up.
  const struct {
    int Tag;
    const char* Command;
  } cases[] = {
      {stStandby, "ATA 2 00 00 00 00 00 A0 E0"},
      {stIdle, "ATA 2 00 00 00 00 00 A0 E1"},
      {stSleep, "ATA 2 00 00 00 00 00 A0 E6"},
      // spin-up: VERIFY(10) of 100 sectors at LBA 0
      {stSpinUp, "CDB 2F 00 00 00 00 00 00 00 64 00"},
      {7, "CDB 2F 00 00 00 00 00 00 00 64 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tag);
    Mark();
    EXPECT_TRUE(RunSpindleCommand(&list, kToshiba, c.Tag));
    EXPECT_EQ(Lines(), std::vector<std::string>{c.Command});
  }
  Mark();
  // STANDBY (E2h) carries the timer in the sector count: 12 becomes 0Ch, and 0 turns the timer
  // off.
  EXPECT_TRUE(SetStandbyTimer(&list, kToshiba, 12));
  EXPECT_TRUE(SetStandbyTimer(&list, kToshiba, 0));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"ATA 2 00 0C 00 00 00 A0 E2", "ATA 2 00 00 00 00 00 A0 E2"}));
  EXPECT_EQ(Drive(kToshiba).OpenCount(), 0);

  Mark();
  // An unknown drive name gives false or an empty optional and sends nothing.
  EXPECT_FALSE(RunSpindleCommand(&list, "NO SUCH DRIVE", stStandby));
  EXPECT_FALSE(SetStandbyTimer(&list, "NO SUCH DRIVE", 1));
  EXPECT_FALSE(ChangeATAFeature(&list, "NO SUCH DRIVE", TFeatureChange::fcSetAAM, 200));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ATAFeatures, DrivesWithoutTheFeaturesOrWithoutIdentifyData) {
  AddIntel();
  AddSas();
  TDeviceList& list = Start();
  const std::optional<TATAFeaturesState> s = ReadATAFeatures(&list, kIntel);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->SupportsAAM);
  EXPECT_FALSE(s->AAMActive);
  EXPECT_FALSE(s->SupportsAPM);
  EXPECT_TRUE(s->SupportsPowerManagement);
  // The SAS drive has no IDENTIFY data, so there is no state to read.
  EXPECT_FALSE(ReadATAFeatures(&list, kSas));

  // Word 82 bit 3 clear: no power management feature set.
  std::array<uint8_t, 512> words{};
  // IDENTIFY words are little-endian, so the low byte of word n sits at index 2n; bit 3 of word 83
  // means APM is supported.
  words[2 * 83] = 0x08;      // APM supported
  words[2 * 86] = 0x08;      // and on
  words[2 * 91] = 0x80;      // at 128
  // Word 91 becomes C080h, and the level still comes from its low byte: 80h = 128.
  words[2 * 91 + 1] = 0xC0;  // vendor bits
  TIdentifyDevice identify;
  identify.Load(words);
  const TATAFeaturesState plain = FeaturesFromIdentify(identify);
  EXPECT_FALSE(plain.SupportsPowerManagement);
  EXPECT_TRUE(plain.APMActive);
  EXPECT_EQ(plain.APMLevel, 128);
}

TEST_F(ATAFeatures, ALevelThatIsNoByteIsRefusedBeforeAnythingIsSent) {
  AddToshiba();
  TDeviceList& list = Start();
  // 256 and -1 do not fit the 8-bit sector count, so both throw and no command is traced.
  EXPECT_THROW(ChangeATAFeature(&list, kToshiba, TFeatureChange::fcSetAAM, 256), EKDError);
  EXPECT_THROW(ChangeATAFeature(&list, kToshiba, TFeatureChange::fcSetAPM, -1), EKDError);
  EXPECT_TRUE(Lines().empty());
}

TEST(StandbyTimerText, NamesEachRangeOfTheDrivesEncoding) {
  TLanguageSnapshot english(std::make_unique<TKDIniFile>(std::string(RODAR_SOURCE_DIR) +
                                                         "/data/Language/English/English.lng"));
  // The cases trace the encoding. Values 1 to 240 count steps of 5 seconds, so 12 gives 60. Values
  // 241 to 251 count (value - 240) times 30 minutes, so 251 gives 330. 252 and 253 have fixed
  // texts, and 254 and 255 give empty text.
  const struct {
    uint8_t Value;
    const char* Text;
  } cases[] = {
      {0, "Disabled"},     {1, "5 seconds"},
      {12, "60 seconds"},  {240, "1200 seconds"},
      {241, "30 minutes"}, {251, "330 minutes"},
      {252, "21 minutes"}, {253, "8 - 12 hours"},
      {254, ""},           {255, ""},
  };
  for (const auto& c : cases) {
    // int{} makes the trace show the number rather than a character.
    SCOPED_TRACE(int{c.Value});
    EXPECT_EQ(StandbyTimerText(c.Value, english.Lookup()), c.Text);
  }
}

}  // namespace
}  // namespace kd
