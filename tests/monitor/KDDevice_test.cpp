/*
 * Tests TKDDevice: the device file it writes for a new drive and keeps for a known one, the reset
 * of its reference values, and the health state with its precedence among danger, warning, watched
 * changes and heat. It also tests the verdict with its English and translated reasons, the ATA
 * commands and their error texts, opening through a direct handle or the service, and the text
 * lists in the current language. Most tests use TTestDevice, whose data is set directly before
 * LoadDeviceFile writes or reads its file. The device-file tests go through a simulated disk and a
 * real device list instead.
 */
#include "monitor/KDDevice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../channel/ChannelTestSupport.h"
#include "../device_access/RecordingDeviceIo.h"
#include "../device_model/DeviceListSimFolder.h"
#include "KDDeviceTestSupport.h"
#include "device_model/DeviceList.h"
#include "foundation/IniText.h"
#include "report/TaggedLines.h"

namespace kd {
namespace {

using kdtest::TAttr;
using kdtest::TProgramFolder;
using kdtest::TTestDevice;

// The value of a key in an INI text, or nullopt when the section or the key is missing.
std::optional<std::string> Key(const std::string& text, const std::string& section,
                               const std::string& key) {
  return ini::FindValue(text, section, key);
}

// ---- The device file of a drive read through the whole road (simulated SATA disk).

class KDDeviceFile : public ::testing::Test {
 protected:
  // Both live for the whole test: the program folder redirects the settings and device files, and
  // the sim folder holds the simulated disks.
  TProgramFolder program;
  simtest::TTempFolder sim;
};

TEST_F(KDDeviceFile, NewDriveGetsDisplayDefaultsAndAReferenceWithOnlyFiveAndTenWatched) {
  sim.AddCorpusBlob("Maxtor_96147H8--BAC51KJ0", "Maxtor");
  devtest::TInstalledSimulation installed(sim.Str());
  // The list takes only disk-class devices.
  TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
  list.Update();
  ASSERT_EQ(list.Count(), 1);
  auto& device = dynamic_cast<TKDDevice&>(list.Items(0));
  ASSERT_NE(device.DevFile(), nullptr);
  // The file is named after the drive's model and serial.
  EXPECT_EQ(device.DevFile()->FileName(), DeviceFileName("Maxtor 96147H8 N80BR8EC"));

  const std::string text = program.DeviceFileText(device.GetDeviceName());
  // Display defaults of a new drive: no temperature icon, and colour 0 named clBlack.
  EXPECT_EQ(Key(text, "MAIN", "INIT"), "1");
  EXPECT_EQ(Key(text, "MAIN", "SHOW_TEMPERATURE_ICON"), "0");
  EXPECT_EQ(Key(text, "MAIN", "TEMPERATURE_ICON_COLOR"), "0");
  EXPECT_EQ(Key(text, "MAIN", "ICON_COLOR_NAME"), "clBlack");
  const TATASMART& smart = device.SmartList();
  ASSERT_TRUE(smart.Valid);
  ASSERT_NE(smart.FindAttribute(5), nullptr);
  ASSERT_NE(smart.FindAttribute(10), nullptr);
  // One section per attribute plus MAIN; the reference is the drive's values, raw whole.
  EXPECT_EQ(ini::SectionNames(text).size(), static_cast<size_t>(smart.Count()) + 1);
  for (const TSMARTAttribute& a : smart.Attributes()) {
    const std::string s = std::to_string(a.Id);
    SCOPED_TRACE(s);
    // Only attributes 5 and 10 are watched; every other attribute is written with CHECKED 0.
    EXPECT_EQ(Key(text, s, "CHECKED"), a.Id == 5 || a.Id == 10 ? "1" : "0");
    EXPECT_EQ(Key(text, s, "VALUE"), std::to_string(a.Value));
    EXPECT_EQ(Key(text, s, "THRESHOLD"), std::to_string(a.Threshold));
    EXPECT_EQ(Key(text, s, "WORST"), std::to_string(a.Worst));
    EXPECT_EQ(Key(text, s, "RAW"), std::to_string(a.Raw));
  }
  // This drive's raw value of attribute 3 is wider than 32 bits: stored whole, it compares
  // equal, so nothing counts as changed on a drive just taken in.
  ASSERT_GT(smart.FindAttribute(3)->Raw, int64_t{0xFFFFFFFF});
  EXPECT_FALSE(device.ParametersChanged());
}

TEST_F(KDDeviceFile, DriveSeenBeforeKeepsItsSettingsAndItsReference) {
  sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Samsung");
  const std::string name = "SAMSUNG HD501LJ S0MUJ1NQ110060";
  {
    TIniFile file(DeviceFileName(name));
    file.WriteBool("MAIN", "INIT", true);
    file.WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
    file.WriteInteger("MAIN", "TEMPERATURE_ICON_COLOR", 255);
    file.WriteString("MAIN", "ICON_COLOR_NAME", "clRed");
    file.WriteBool("194", "CHECKED", true);
    // A stale reference value for attribute 5, with no CHECKED key.
    file.WriteInteger("5", "VALUE", 7);
  }
  const std::string before = program.DeviceFileText(name);
  devtest::TInstalledSimulation installed(sim.Str());
  TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
  list.Update();
  ASSERT_EQ(list.Count(), 1);
  auto& device = dynamic_cast<TKDDevice&>(list.Items(0));

  // Taking in a known drive must not rewrite its file at all.
  EXPECT_EQ(program.DeviceFileText(name), before);
  EXPECT_TRUE(device.ShowTemperatureIcon());
  EXPECT_EQ(device.TemperatureIconColor(), 255);
  // Attribute 5 has no CHECKED key here, so its stale value is not watched.
  EXPECT_EQ(int{device.GetState(nullptr)}, int{dsGood});
}

// ResetAttributeHistory rewrites the reference values from the current data. It keeps every
// CHECKED flag already in the file, gives newly reported attributes their defaults, and leaves the
// sections of attributes that are no longer reported as they are.
TEST(KDDeviceReference, ResetKeepsEveryWatchFlagAndSectionsOfAttributesNoLongerReported) {
  TProgramFolder program;
  TTestDevice device;
  device.SetSmart({{.Id = 5, .Raw = 1}, {.Id = 9, .Raw = 100}});
  device.LoadDeviceFile();
  TKDIniFile& file = *device.DevFile();
  // These flags are the opposite of the defaults, so keeping them is visible.
  file.WriteBool("5", "CHECKED", false);
  file.WriteBool("9", "CHECKED", true);
  // Attribute 200 is never reported by the drive.
  file.WriteInteger("200", "VALUE", 42);

  device.SetSmart({{.Id = 5, .Value = 99, .Raw = 2},
                   {.Id = 9, .Raw = 0x123456789ABC},
                   {.Id = 10, .Value = 98},
                   {.Id = 194, .Raw = 35}});
  device.ResetAttributeHistory();

  const std::string text = program.DeviceFileText(device.GetDeviceName());
  EXPECT_EQ(Key(text, "5", "CHECKED"), "0");
  EXPECT_EQ(Key(text, "5", "VALUE"), "99");
  EXPECT_EQ(Key(text, "5", "RAW"), "2");
  EXPECT_EQ(Key(text, "9", "CHECKED"), "1");
  // The 48-bit raw 0x123456789ABC is stored whole in decimal: 0x1234 times 2^32 plus 0x56789ABC
  // gives 20015998343868.
  EXPECT_EQ(Key(text, "9", "RAW"), "20015998343868");
  // Attribute 10 first appears with the reset and gets the default watch flag; attribute 194 is
  // not watched by default.
  EXPECT_EQ(Key(text, "10", "CHECKED"), "1");
  EXPECT_EQ(Key(text, "194", "CHECKED"), "0");
  EXPECT_EQ(Key(text, "200", "VALUE"), "42");
  // The reset adds no CHECKED key to a section it did not create.
  EXPECT_EQ(Key(text, "200", "CHECKED"), std::nullopt);
  // Right after a reset the reference equals the data, so nothing counts as changed.
  EXPECT_FALSE(device.ParametersChanged());
}

TEST(KDDeviceReference, WithoutSmartDataOnlyTheDisplayDefaultsAreWritten) {
  TProgramFolder program;
  TTestDevice device;
  // A temperature log page, but no S.M.A.R.T. data.
  device.AddLogPage(kdtest::LogPage(0x0D, {0x00, 30}));
  device.LoadDeviceFile();
  device.ResetAttributeHistory();
  EXPECT_EQ(ini::SectionNames(program.DeviceFileText(device.GetDeviceName())),
            std::vector<std::string>{"MAIN"});
}

// ---- The health judgement

struct TStateCase {
  const char* Name;
  std::vector<TAttr> Reference;  // the drive when its file was made; empty: no S.M.A.R.T.
  std::vector<TAttr> Current;    // the drive now; empty: no S.M.A.R.T.
  // LOG SENSE answers, added after the file is made.
  std::vector<std::vector<uint8_t>> LogPages;
  std::map<int, std::string> StoredRaw;  // RAW texts put into the file afterwards
  bool B = true, T = true, P = true;     // the three warning switches
  // The state that GetState must return, one of the ds constants.
  uint8_t Expected = 0;
};

// Temperature attribute 194, with the degrees as its raw value.
TAttr Temp(uint8_t celsius) {
  return {.Id = 194, .Raw = celsius};
}
// Attribute 5 with value 100, well above its threshold 36, so only its raw count can matter.
TAttr Realloc(uint64_t raw) {
  return {.Id = 5, .Value = 100, .Threshold = 36, .Raw = raw};
}
// The value is far above its threshold, yet this counts as danger because the drive raises its own
// flag.
const TAttr kFlagged{.Id = 1, .Value = 100, .Threshold = 6, .DriveFlag = true};
// An advisory attribute below its threshold gives a warning, not danger.
const TAttr kBelow{.Id = 3, .Value = 20, .Threshold = 21, .OldAge = true};
// A pre-failure attribute exactly at its threshold already counts as danger.
const TAttr kPreFailureAtThreshold{.Id = 3, .Value = 21, .Threshold = 21};
std::vector<uint8_t> Page0D(uint8_t celsius) {
  return kdtest::LogPage(0x0D, {0x00, celsius});
}
// Informational exceptions: additional sense code, its qualifier, temperature.
std::vector<uint8_t> Page2F(uint8_t asc, uint8_t celsius) {
  return kdtest::LogPage(0x2F, {asc, 0x00, celsius});
}

// The cases bear out this order. Danger or warning from the data beats a watched change, a change
// beats heat, and heat starts at 50 C. B switches off the judgement of the data, T the heat
// warning and P the change warning, and each switch lets the next rule through. SCSI drives are
// judged from log page 2Fh, and a 0Dh temperature alone can still give high temperature.
const std::vector<TStateCase> kStateCases = {
    {"no data at all", {}, {}, {}, {}, true, true, true, dsNotSupported},
    {"no judgement, but hot (SCSI 0Dh)", {}, {}, {Page0D(55)}, {}, true, true, true,
     dsHighTemperature},
    {"SCSI without 2Fh at 30 C", {}, {}, {Page0D(30)}, {}, true, true, true, dsNotSupported},
    {"SCSI 2Fh good", {}, {}, {Page2F(0, 30)}, {}, true, true, true, dsGood},
    {"SCSI 2Fh failure predicted beats hot", {}, {}, {Page2F(0x5D, 60)}, {}, true, true, true,
     dsDanger},
    {"SCSI 2Fh failure predicted, B off", {}, {}, {Page2F(0x5D, 30)}, {}, false, true, true,
     dsGood},
    {"SCSI 2Fh good at 50 C", {}, {}, {Page2F(0, 50)}, {}, true, true, true, dsHighTemperature},
    {"ATA good", {Realloc(0), Temp(30)}, {Realloc(0), Temp(30)}, {}, {}, true, true, true, dsGood},
    {"ATA old-age value below threshold", {kBelow}, {kBelow}, {}, {}, true, true, true,
     dsWarning},
    {"ATA pre-failure value at its threshold", {kPreFailureAtThreshold},
     {kPreFailureAtThreshold}, {}, {}, true, true, true, dsDanger},
    {"ATA flagged by the drive", {kFlagged}, {kFlagged}, {}, {}, true, true, true, dsDanger},
    {"status 2 beats hot and changed", {Realloc(0), kFlagged}, {Realloc(1), kFlagged, Temp(60)},
     {}, {}, true, true, true, dsDanger},
    {"status 1 beats hot", {kBelow}, {kBelow, Temp(60)}, {}, {}, true, true, true, dsWarning},
    {"exactly 50 C", {Temp(50)}, {Temp(50)}, {}, {}, true, true, true, dsHighTemperature},
    {"49 C", {Temp(49)}, {Temp(49)}, {}, {}, true, true, true, dsGood},
    {"hot with T off", {Temp(60)}, {Temp(60)}, {}, {}, true, false, true, dsGood},
    {"reallocated sectors +1", {Realloc(0)}, {Realloc(1)}, {}, {}, true, true, true,
     dsParameterChanged},
    {"reallocated sectors +1, P off", {Realloc(0)}, {Realloc(1)}, {}, {}, true, true, false,
     dsGood},
    {"reallocated sectors +1, P off, hot", {Realloc(0)}, {Realloc(1), Temp(55)}, {}, {}, true,
     true, false, dsHighTemperature},
    {"changed beats hot", {Realloc(0)}, {Realloc(1), Temp(55)}, {}, {}, true, true, true,
     dsParameterChanged},
    {"B off, status 2", {kFlagged}, {kFlagged}, {}, {}, false, true, true, dsGood},
    {"B off, status 2, hot", {kFlagged}, {kFlagged, Temp(70)}, {}, {}, false, true, true,
     dsHighTemperature},
    {"B off, status 2, changed", {kFlagged, Realloc(0)}, {kFlagged, Realloc(3)}, {}, {}, false,
     true, true, dsParameterChanged},
    {"unwatched attribute changed", {{.Id = 9, .Raw = 10}}, {{.Id = 9, .Raw = 11}}, {}, {}, true,
     true, true, dsGood},
    {"watched worst value changed", {{.Id = 10, .Worst = 100}}, {{.Id = 10, .Worst = 99}}, {},
     {}, true, true, true, dsParameterChanged},
    {"attribute first reported after the file was made", {Realloc(0)},
     {Realloc(0), {.Id = 10, .Raw = 3}}, {}, {}, true, true, true, dsGood},
    // RAW: stored whole, and the signed low 32 bits that earlier files hold.
    {"raw wider than 31 bits, unchanged", {Realloc(0x1'0000'0005)}, {Realloc(0x1'0000'0005)}, {},
     {}, true, true, true, dsGood},
    {"raw wider than 31 bits against its old signed form", {Realloc(0)},
     {Realloc(0x1'0000'0005)}, {}, {{5, "5"}}, true, true, true, dsGood},
    {"all-ones raw against its old signed form -1", {Realloc(0)}, {Realloc(0xFFFF'FFFF'FFFF)},
     {}, {{5, "-1"}}, true, true, true, dsGood},
    {"old signed form of another value", {Realloc(0)}, {Realloc(0x1'0000'0006)}, {}, {{5, "5"}},
     true, true, true, dsParameterChanged},
    {"whole stored value differs above 32 bits", {Realloc(0)}, {Realloc(0x1'0000'0005)}, {},
     {{5, "4294967302"}}, true, true, true, dsParameterChanged},
    {"malformed stored raw is no change", {Realloc(0)}, {Realloc(9)}, {}, {{5, "abc"}}, true,
     true, true, dsGood},
};

// Each case gets its own program folder and device, so no file or setting leaks between cases.
TEST(KDDeviceState, FollowsItsPrecedenceRules) {
  for (const TStateCase& c : kStateCases) {
    SCOPED_TRACE(c.Name);
    TProgramFolder program;
    TTestDevice device;
    // The reference is whatever data is present when LoadDeviceFile writes the file.
    if (!c.Reference.empty()) device.SetSmart(c.Reference);
    device.LoadDeviceFile();
    // StoredRaw overwrites the RAW texts of the reference in the form of earlier files: "5" is the
    // signed low 32 bits of 0x1'0000'0005, and "-1" is that of an all-ones 48-bit raw.
    for (const auto& [id, text] : c.StoredRaw)
      device.DevFile()->WriteString(std::to_string(id), "RAW", text);
    if (c.Current.empty()) {
      device.SmartList().Load({}, {});  // all-zero pages: not valid
    } else {
      device.SetSmart(c.Current);
    }
    for (const auto& page : c.LogPages) device.AddLogPage(page);

    // Only the switches that a case turns off are written; a key that is absent counts as on.
    TIniFile settings(SettingsFileName());
    if (!c.B) settings.WriteBool("WARNING SETTINGS", "BAD RODAR WARNING ENABLE", false);
    if (!c.T) settings.WriteBool("WARNING SETTINGS", "TEMPERATURE WARNING ENABLE", false);
    if (!c.P) settings.WriteBool("WARNING SETTINGS", "PARAMETER MONITORING WARNING ENABLE", false);
    EXPECT_EQ(int{device.GetState(&settings)}, int{c.Expected});
    // Without a settings file every switch counts as on.
    if (c.B && c.T && c.P) {
      EXPECT_EQ(int{device.GetState(nullptr)}, int{c.Expected});
    }
  }
}

// What the judgement says, and why.
TEST(KDDeviceVerdict, NamesTheStateAndItsCause) {
  const struct {
    const char* Name;
    std::vector<TAttr> Attributes;
    // False leaves the reading without thresholds.
    bool ThresholdsRead;
    TSmartVerdict Verdict;
    TDriveHealth Health;
    uint8_t State;
    const char* Reason;
    const char* LocalReason;  // with the language below
  } cases[] = {
      {"good", {Realloc(0)}, true, TSmartVerdict::svPassed, TDriveHealth::Good, dsGood, "", ""},
      {"the drive says it is failing", {Realloc(0)}, true, TSmartVerdict::svFailing,
       TDriveHealth::Danger, dsDanger, "in danger: the drive reports that it is failing",
       "LNG_REASON_FAILING"},
      {"pre-failure at its threshold", {kPreFailureAtThreshold}, true, TSmartVerdict::svPassed,
       TDriveHealth::Danger, dsDanger,
       "in danger: LNG_SMART_ATTR3 (3) 21 at or below its threshold 21",
       "LNG_SMART_ATTR3 #3 = 21 <= 21"},
      {"old-age below its threshold", {kBelow}, true, TSmartVerdict::svUnknown,
       TDriveHealth::Warning, dsWarning,
       "in warning: LNG_SMART_ATTR3 (3) 20 at or below its threshold 21",
       "LNG_SMART_ATTR3 #3 = 20 <= 21"},
      {"thresholds unreadable, verdict good", {kBelow}, false, TSmartVerdict::svPassed,
       TDriveHealth::Good, dsGood, "", ""},
      {"thresholds unreadable, no verdict", {kBelow}, false, TSmartVerdict::svUnknown,
       TDriveHealth::NotJudged, dsNotSupported,
       "not judged: the thresholds could not be read and the drive gives no verdict of its own",
       "LNG_REASON_NO_THRESHOLDS"},
      {"too hot", {Temp(55)}, true, TSmartVerdict::svPassed, TDriveHealth::TooHot,
       dsHighTemperature, "too hot: 55 C", "55 degrees"},
  };
  // A language whose overview texts are their keys, but for the two formats.
  const TLanguageText lang = [](const std::string& section, const std::string& key,
                                const std::string&) -> std::string {
    // Texts of other sections, such as attribute names, come back as their keys, hence
    // LNG_SMART_ATTR3 in both reasons.
    if (section != "MAIN DEVICE FRAME") return key;
    if (key == "LNG_REASON_AT_THRESHOLD") return "%s #%d = %d <= %d";
    if (key == "LNG_REASON_TOO_HOT") return "%d degrees";
    return key;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramFolder program;
    TTestDevice device;
    const auto [data, thresholds] = kdtest::SmartPages(c.Attributes);
    // Thresholds start as nullopt and are filled in only when the case says they were read.
    TSmartReading reading{data, std::nullopt, c.Verdict, true};
    if (c.ThresholdsRead) reading.Thresholds = std::span<const uint8_t>(thresholds);
    device.SmartList().Load(reading);
    device.LoadDeviceFile();
    // There are no settings, so every warning switch is on.
    const TDriveVerdict verdict = device.Judge(nullptr, lang);
    EXPECT_EQ(verdict.Health, c.Health);
    EXPECT_EQ(int{verdict.State}, int{c.State});
    EXPECT_EQ(verdict.Reason, c.Reason);
    EXPECT_EQ(verdict.LocalReason, c.LocalReason);
    EXPECT_FALSE(verdict.Standby);
  }
}

// A translation whose format does not fit its arguments gives no local reason (the windows then
// show the English one); it never reaches printf nor throws out of the judgement.
TEST(KDDeviceVerdict, BrokenTranslationLeavesTheLocalReasonEmpty) {
  const TLanguageText lang = [](const std::string&, const std::string& key,
                                const std::string&) -> std::string {
    // A format whose conversions do not match the name and numbers of the threshold reason.
    return key == "LNG_REASON_AT_THRESHOLD" ? "%d %s %n" : key;
  };
  TProgramFolder program;
  TTestDevice device;
  const auto [data, thresholds] = kdtest::SmartPages({kPreFailureAtThreshold});
  device.SmartList().Load(
      TSmartReading{data, std::span<const uint8_t>(thresholds), TSmartVerdict::svPassed, true});
  device.LoadDeviceFile();
  const TDriveVerdict verdict = device.Judge(nullptr, lang);
  EXPECT_EQ(int{verdict.State}, int{dsDanger});
  EXPECT_EQ(verdict.Reason, "in danger: LNG_SMART_ATTR3 (3) 21 at or below its threshold 21");
  // The English reason stays whole; only the local one is dropped.
  EXPECT_EQ(verdict.LocalReason, "");
}

// ---- Drive commands

struct TCommandCase {
  const char* Name;
  // Sends one command to the drive, and may throw.
  void (*Send)(TKDDevice&);
  // The register values that the command must carry.
  uint8_t Features, SectorCount, Command;
  // The first part of the message when the drive refuses.
  const char* Error;
};

const TCommandCase kCommands[] = {
    {"SetAAMLevel", [](TKDDevice& d) { d.SetAAMLevel(0x80); }, 0x42, 0x80, 0xEF,
     "AAM enable error"},
    {"DisableAAM", [](TKDDevice& d) { d.DisableAAM(); }, 0xC2, 0, 0xEF, "AAM disable error"},
    {"SetAPMLevel", [](TKDDevice& d) { d.SetAPMLevel(0xFE); }, 0x05, 0xFE, 0xEF,
     "APM enable error"},
    {"DisableAPM", [](TKDDevice& d) { d.DisableAPM(); }, 0x85, 0, 0xEF, "APM disable error"},
    {"SetStandbyTimer", [](TKDDevice& d) { d.SetStandbyTimer(241); }, 0, 241, 0xE2,
     "Standby command error"},
    {"StandbyImmediate", [](TKDDevice& d) { d.StandbyImmediate(); }, 0, 0, 0xE0,
     "Standby Immediate command error"},
    {"IdleImmediate", [](TKDDevice& d) { d.IdleImmediate(); }, 0, 0, 0xE1,
     "Idle Immediate command error"},
    {"SleepNow", [](TKDDevice& d) { d.SleepNow(); }, 0, 0, 0xE6, "Sleep command error"},
};

TEST(KDDeviceCommands, SendTheirRegisterBlockWithoutData) {
  for (const TCommandCase& c : kCommands) {
    // Both parities of the device number, since its low bit picks the value of the select
    // register.
    for (const int32_t number : {0x200, 0x201}) {
      SCOPED_TRACE(std::string(c.Name) + " device number " + std::to_string(number));
      test::TRecordingFixture io;
      TTestDevice device;
      // The device also offers SCSI pass-through, yet these commands must go out by ATA
      // pass-through.
      device.SetAccessTypes(AccessTypeBit(atATAPassThrough) | AccessTypeBit(atSCSIPassThrough));
      device.SetDeviceNumber(number);
      c.Send(device);
      const test::TRecordedCommand& sent = io.Only();
      EXPECT_EQ(sent.Kind, atATAPassThrough);
      EXPECT_EQ(sent.Direction, ddNone);
      EXPECT_EQ(sent.Size, 0u);
      // Odd device numbers select with 0xB0 and even ones with 0xA0; the three address registers
      // stay zero.
      const uint8_t select = (number & 1) ? 0xB0 : 0xA0;
      EXPECT_EQ(sent.Registers,
                (TATARegisters{c.Features, c.SectorCount, 0, 0, 0, select, c.Command}));
    }
  }
}

TEST(KDDeviceCommands, FailureNamesTheCommandBeforeItsCause) {
  for (const TCommandCase& c : kCommands) {
    SCOPED_TRACE(c.Name);
    test::TRecordingFixture io;
    // One refusal is queued, for the only command sent.
    test::TAnswer refusal;
    refusal.Error = "aborted by the drive";
    io.state->Answers.push_back(refusal);
    TTestDevice device;
    device.SetAccessTypes(AccessTypeBit(atATAPassThrough));
    // The command's own error comes first, then the ATA layer's cause after a semicolon.
    EXPECT_EQ(test::MessageOf([&] { c.Send(device); }),
              std::string(c.Error) + "; ATA command exec error");
  }
  // A drive with no ATA way at all fails the same way, without sending anything.
  test::TRecordingFixture io;
  TTestDevice scsiOnly;
  scsiOnly.SetAccessTypes(AccessTypeBit(atSCSIPassThrough));
  EXPECT_EQ(test::MessageOf([&] { scsiOnly.SleepNow(); }),
            "Sleep command error; ATA command exec error");
  // Nothing was recorded: the failure comes before anything is sent.
  EXPECT_TRUE(io.state->Commands.empty());
}

// ---- Opening: directly, else through the service

class KDDeviceOpen : public test::ChannelTest {
 protected:
  test::TRecordingFixture io;
  TTestDevice device;

  // Writes the text to a file in the fixture's folder and returns its path, for the service to
  // open as the disk.
  std::string WriteDisk(const std::string& text) {
    const std::string path = dir_ + "/disk";
    testfiles::WriteFileText(path, text);
    return path;
  }
};

TEST_F(KDDeviceOpen, TakesTheDirectHandleWithoutAskingTheService) {
  // The direct open succeeds, so no service runs and none is needed.
  EXPECT_EQ(device.OpenHandle("/dev/sdz"), 7);  // the recording carrier's handle
  EXPECT_EQ(io.state->Opened, std::vector<std::string>{"/dev/sdz"});
}

TEST_F(KDDeviceOpen, WhenTheDirectOpenFailsTheServiceHandsTheDescriptorOver) {
  // Direct opens now fail, so the handle must come from the service.
  io.state->OpenError = "Permission denied";
  StartService();
  const std::string path = WriteDisk("whole disk");
  const int fd = device.OpenHandle(path);
  ASSERT_GE(fd, 0);
  // Zero-filled and larger than the ten bytes read, so the result is a terminated string.
  char buffer[16] = {};
  EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 10);
  EXPECT_STREQ(buffer, "whole disk");
  ::close(fd);
}

TEST_F(KDDeviceOpen, OnlyTheServicesOrTheChannelsErrorIsReported) {
  io.state->OpenError = "Permission denied";
  // No service at all: the channel says so at once.
  EXPECT_EQ(test::MessageOf([&] { device.OpenHandle("/dev/sdz"); }),
            "Service connection error; No such file or directory");
  // The counted open passes it on and stays closed.
  EXPECT_EQ(test::MessageOf([&] { device.Open(); }),
            "Service connection error; No such file or directory");
  // A failed counted open does not raise the open count.
  EXPECT_EQ(device.OpenCount(), 0);
  // The service could not open it either: its text.
  StartService();
  // With the service running, its own open error is what the caller sees.
  EXPECT_EQ(test::MessageOf([&] { device.OpenHandle(dir_ + "/missing"); }),
            "Device \"" + dir_ + "/missing\" opening error; No such file or directory");
}

// ---- The text lists take the language file of the moment

TEST(KDDeviceLists, ReadTheCurrentLanguageFileAtEachBuild) {
  TProgramFolder program;
  TTestDevice device;
  device.SetSmart({Realloc(2), Temp(40)});
  // Builds the S.M.A.R.T. lines anew on each call, so a changed language file shows in the next
  // build.
  const auto nameOf5 = [&] {
    const TTaggedLines lines = device.GetSmartLines();
    EXPECT_EQ(lines.size(), 18u);
    return std::string(LineText(lines.at(3)));  // start, status, id, name
  };
  EXPECT_EQ(nameOf5(), "Reallocated Sectors Count");
  // Points the settings at the Russian language file between two builds, without touching the
  // device.
  TIniFile(SettingsFileName())
      .WriteString("LANGUAGE SETTINGS", "LANG_FILE_PATH",
                   std::string(RODAR_SOURCE_DIR) + "/data/Language/Russian/Russian.lng");
  EXPECT_EQ(nameOf5(), "Переназначенные сектора");

  // No log pages were added, so the log-sense list is empty.
  EXPECT_TRUE(device.GetLogSenseLines().empty());
  const TTaggedLines identify = device.GetIdentifyLines();
  // The identify lines carry the model as an item value.
  EXPECT_NE(std::find(identify.begin(), identify.end(), TaggedLine(kinds::kItemValue, "TEST DRIVE")),
            identify.end());
}

}  // namespace
}  // namespace kd
