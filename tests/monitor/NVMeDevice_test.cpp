// NVMe drives as monitored drives: the verdict on the six states, on the health log alone and on
// simulated drives read through the whole road; the watched health values against the device
// file's reference; the self-tests on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../device_model/DeviceListSimFolder.h"
#include "../sim/NVMeTestDrive.h"
#include "KDDeviceTestSupport.h"
#include "device_access/CommandTrace.h"
#include "device_model/DeviceList.h"
#include "foundation/IniFile.h"
#include "foundation/KDError.h"
#include "foundation/IniText.h"
#include "foundation/SettingsKeys.h"
#include "monitor/KDDevice.h"
#include "monitor/NVMeState.h"
#include "monitor/SelfTest.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDeviceSystem.h"

namespace kd {
namespace {

using namespace nvmetest;
using kdtest::TProgramFolder;

// Builds the raw health page for h, decodes it and then forces Valid to true whatever decoding
// set, so each case is judged as a log that was read.
TNVMeHealth Decoded(const THealth& h) {
  TNVMeHealth health = DecodeNVMeHealth(Health(h));
  health.Valid = true;
  return health;
}

// The table walks each critical-warning bit, then the spare, wear, media-error and temperature
// edges, then how the states rank against each other; a WarningTemperatureK of 0 is a drive
// without WCTEMP.
TEST(NVMeVerdict, TheHealthLogOnTheSixStates) {
  struct TCase {
    const char* Name;
    THealth Health;
    uint16_t WarningTemperatureK;
    TDeviceState State;
  };
  // Edges read off the rows: a spare equal to its threshold is already danger, but a threshold of
  // 0 never trips; used 100 is the first worn value; 353 K against WCTEMP 353 is hot, so reaching
  // the threshold counts; without WCTEMP 323 K (50 C) is hot and 322 K is not; 0 K and 65535 K
  // count as no reading. The two mixed rows show that danger outranks warning and warning outranks
  // too hot.
  const TCase cases[] = {
      {"healthy, 37 C", {}, 0, dsGood},
      {"bit 0: spare below threshold", {.CriticalWarning = 0x01}, 0, dsDanger},
      {"bit 1: temperature", {.CriticalWarning = 0x02}, 0, dsHighTemperature},
      {"bit 2: reliability degraded", {.CriticalWarning = 0x04}, 0, dsDanger},
      {"bit 3: read-only", {.CriticalWarning = 0x08}, 0, dsDanger},
      {"bit 4: volatile backup failed", {.CriticalWarning = 0x10}, 0, dsDanger},
      {"bit 5: persistent memory read-only", {.CriticalWarning = 0x20}, 0, dsDanger},
      {"bits 6-7 are reserved", {.CriticalWarning = 0xC0}, 0, dsGood},
      {"spare above threshold", {.Spare = 11, .SpareThreshold = 10}, 0, dsGood},
      {"spare at threshold", {.Spare = 10, .SpareThreshold = 10}, 0, dsDanger},
      {"spare below threshold", {.Spare = 3, .SpareThreshold = 10}, 0, dsDanger},
      {"spare 0 with threshold 0", {.Spare = 0, .SpareThreshold = 0}, 0, dsGood},
      {"used 99", {.Used = 99}, 0, dsGood},
      {"used 100", {.Used = 100}, 0, dsWarning},
      {"used 255", {.Used = 255}, 0, dsWarning},
      {"media errors", {.MediaErrors = 1}, 0, dsWarning},
      {"danger before warning", {.CriticalWarning = 0x04, .Used = 120}, 0, dsDanger},
      {"warning before too hot", {.CriticalWarning = 0x02, .Used = 100}, 0, dsWarning},
      {"55 C below WCTEMP 80 C", {.TemperatureK = 328}, 353, dsGood},
      {"80 C at WCTEMP", {.TemperatureK = 353}, 353, dsHighTemperature},
      {"50 C without WCTEMP", {.TemperatureK = 323}, 0, dsHighTemperature},
      {"49 C without WCTEMP", {.TemperatureK = 322}, 0, dsGood},
      {"no reading (0 K)", {.TemperatureK = 0}, 0, dsGood},
      {"no reading (65535 K)", {.TemperatureK = 0xFFFF}, 353, dsGood},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TNVMeHealth health = Decoded(c.Health);
    TNVMeJudgeInput in;
    in.Health = &health;
    in.WarningTemperatureK = c.WarningTemperatureK;
    // Cast to int so a failing row prints the number of each state.
    EXPECT_EQ(int{JudgeNVMe(in)}, int{c.State});
  }
}

TEST(NVMeVerdict, TheWarningSwitchesTurnTheirFamilyOff) {
  const TNVMeHealth danger = Decoded({.CriticalWarning = 0x04, .TemperatureK = 360});
  const TNVMeHealth hot = Decoded({.TemperatureK = 360});
  struct TCase {
    const char* Name;
    const TNVMeHealth* Health;
    bool Bad, Temperature, Parameter, Changed;
    TDeviceState State;
  };
  // Switch order is bad drive, temperature, parameter, changed. With the bad-drive switch off the
  // danger log no longer decides: without a change its 360 K reading gives too hot, and with a
  // change the changed state wins over too hot. A change with the parameter switch off, or heat
  // with the temperature switch off, leaves the drive good. A null log gives not supported
  // whatever the switches say.
  const TCase cases[] = {
      {"all on", &danger, true, true, true, true, dsDanger},
      {"bad-drive switch off: too hot decides", &danger, false, true, true, false,
       dsHighTemperature},
      {"bad-drive switch off: changed decides", &danger, false, true, true, true,
       dsParameterChanged},
      {"changed but its switch off", &hot, true, false, false, true, dsGood},
      {"too hot but its switch off", &hot, true, false, true, false, dsGood},
      {"no health log", nullptr, true, true, true, false, dsNotSupported},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // WarningTemperatureK is 0 here, so the 360 K reading is judged without a drive threshold.
    TNVMeJudgeInput in{c.Health, 0, 50, c.Bad, c.Temperature, c.Parameter, c.Changed};
    EXPECT_EQ(int{JudgeNVMe(in)}, int{c.State});
  }
}

// The health page's mark of each value and the overview's reason for "too hot" follow the
// verdict above.
TEST(NVMeVerdict, EachValueIsMarkedByWhatItDoesToTheVerdict) {
  struct TCase {
    const char* Name;
    THealth Health;
    uint16_t WarningTemperatureK;
    const char* Key;
    uint8_t Status;
    const char* HotReason;
  };
  // Status 2 marks a value that leads to danger, 1 one that leads to warning or too hot, and 0 the
  // rest, matching the verdict table. Every row also checks the hot reason: the bit reason when
  // the temperature bit is set, the threshold reason when WCTEMP was reached, none otherwise.
  const TCase cases[] = {
      {"healthy", {}, 0, "CRITICAL_WARNING", 0, nullptr},
      {"reliability bit", {.CriticalWarning = 0x04}, 0, "CRITICAL_WARNING", 2, nullptr},
      {"temperature bit",
       {.CriticalWarning = 0x02},
       0,
       "CRITICAL_WARNING",
       1,
       "LNG_NVME_REASON_HOT_BIT"},
      {"spare at its threshold",
       {.Spare = 10, .SpareThreshold = 10},
       0,
       "AVAILABLE_SPARE",
       2,
       nullptr},
      {"spare 0 with threshold 0",
       {.Spare = 0, .SpareThreshold = 0},
       0,
       "AVAILABLE_SPARE",
       0,
       nullptr},
      {"used 99", {.Used = 99}, 0, "PERCENTAGE_USED", 0, nullptr},
      {"used 100", {.Used = 100}, 0, "PERCENTAGE_USED", 1, nullptr},
      {"media errors", {.MediaErrors = 1}, 0, "MEDIA_ERRORS", 1, nullptr},
      {"error log entries are only watched",
       {.ErrorLogEntries = 9},
       0,
       "ERROR_LOG_ENTRIES",
       0,
       nullptr},
      {"72 C at WCTEMP 70 C", {.TemperatureK = 345}, 343, "TEMPERATURE", 1, "LNG_NVME_REASON_HOT"},
      {"55 C below WCTEMP 70 C", {.TemperatureK = 328}, 343, "TEMPERATURE", 0, nullptr},
      // Without WCTEMP the program's limit decides, and the overview names no threshold.
      {"50 C without WCTEMP", {.TemperatureK = 323}, 0, "TEMPERATURE", 1, nullptr},
      {"no reading", {.TemperatureK = 0}, 0, "TEMPERATURE", 0, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TNVMeHealth health = Decoded(c.Health);
    TNVMeJudgeInput in;
    in.Health = &health;
    in.WarningTemperatureK = c.WarningTemperatureK;
    EXPECT_EQ(int{NVMeValueStatus(in, c.Key)}, int{c.Status});
    const char* reason = NVMeHotReasonKey(in);
    // Null on either side is compared as the empty string, so a nullptr row expects no reason at
    // all.
    EXPECT_STREQ(reason ? reason : "", c.HotReason ? c.HotReason : "");
  }
}

// The reason the tray and the notifications give, in the language file's words: the key of the
// state's own reason, the hot threshold filled in, nothing where the state has no reason or the
// translation's format does not fit.
TEST(NVMeVerdict, TheReasonTextComesFromTheLanguage) {
  struct TCase {
    const char* Name;
    THealth Health;
    uint16_t WarningTemperatureK;
    TDeviceState State;
    const char* HotFormat;  // the language's LNG_NVME_REASON_HOT
    std::string Text;
  };
  // For WCTEMP 343 K the filled-in threshold is 70, that is 343 − 273, taken from the drive's
  // threshold and not from the 345 K reading (72 C). A format with %s where a number belongs gives
  // an empty text rather than a wrongly filled one.
  const TCase cases[] = {
      {"reliability bit",
       {.CriticalWarning = 0x04},
       0,
       dsDanger,
       "",
       "ru:LNG_NVME_REASON_RELIABILITY"},
      {"spare at threshold",
       {.Spare = 5, .SpareThreshold = 5},
       0,
       dsDanger,
       "",
       "ru:LNG_NVME_REASON_SPARE"},
      {"worn out", {.Used = 100}, 0, dsWarning, "", "ru:LNG_NVME_REASON_WORN_OUT"},
      {"temperature bit",
       {.CriticalWarning = 0x02},
       0,
       dsHighTemperature,
       "",
       "ru:LNG_NVME_REASON_HOT_BIT"},
      {"at WCTEMP 70 C",
       {.TemperatureK = 345},
       343,
       dsHighTemperature,
       "ru-hot %d C",
       "ru-hot 70 C"},
      {"a format that does not fit",
       {.TemperatureK = 345},
       343,
       dsHighTemperature,
       "ru-hot %s",
       ""},
      // The program's own limit decided: no threshold of the drive to name.
      {"50 C without WCTEMP", {.TemperatureK = 323}, 0, dsHighTemperature, "ru-hot %d", ""},
      {"changed has no reason here", {.MediaErrors = 1}, 0, dsParameterChanged, "", ""},
      {"good", {}, 0, dsGood, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every key comes back as "ru:" plus the key, except LNG_NVME_REASON_HOT, which gives the
    // row's format; each lookup must also name the NVME section.
    const TLanguageText lang = [&](const std::string& section, const std::string& key,
                                   const std::string&) {
      EXPECT_EQ(section, "NVME");
      return key == "LNG_NVME_REASON_HOT" ? std::string(c.HotFormat) : "ru:" + key;
    };
    const TNVMeHealth health = Decoded(c.Health);
    TNVMeJudgeInput in;
    in.Health = &health;
    in.WarningTemperatureK = c.WarningTemperatureK;
    EXPECT_EQ(NVMeReasonText(c.State, in, lang), c.Text);
  }
  // A default input has a null health pointer, and the language function is null too; the result
  // must still be an empty text.
  EXPECT_EQ(NVMeReasonText(dsDanger, TNVMeJudgeInput{}, nullptr), "") << "no health log";
}

// ---- Simulated NVMe drives through the device list.

class NVMeDrives : public ::testing::Test {
 protected:
  // Update reads whatever simulation is installed at that moment, so callers install one first;
  // the cast holds because the list was built with the TKDDevice factory.
  TKDDevice& Only(TDeviceList& list) {
    list.Update();
    EXPECT_EQ(list.Count(), 1);
    return dynamic_cast<TKDDevice&>(list.Items(0));
  }
  TProgramFolder program;
  simtest::TTempFolder sim;
};

TEST_F(NVMeDrives, ReadThroughTheDeviceObjectAndJudged) {
  struct TCase {
    const char* Name;
    THealth Health;
    uint16_t WarningTemperatureK;
    TDeviceState State;
  };
  const TCase cases[] = {
      {"healthy", {}, 0, dsGood},
      {"critical warning bit 2", {.CriticalWarning = 0x04}, 0, dsDanger},
      {"spare at threshold", {.Spare = 5, .SpareThreshold = 5}, 0, dsDanger},
      {"worn out", {.Used = 101}, 0, dsWarning},
      {"warm but below WCTEMP", {.TemperatureK = 333}, 348, dsGood},
      {"at WCTEMP", {.TemperatureK = 348}, 348, dsHighTemperature},
  };
  // Each case installs its own simulation folder and builds a fresh list in it, so each drive is
  // read through the same steps the program uses.
  int drive = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    simtest::TTempFolder folder;
    // A serial of its own per case: each drive gets a fresh device file.
    WriteDrive(folder.Path(), "nvme",
               {.Serial = "S-" + std::to_string(++drive), .WarningTemperatureK = c.WarningTemperatureK},
               c.Health);
    devtest::TInstalledSimulation installed(folder.Str());
    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    TKDDevice& device = Only(list);
    // The lock is held for all the getters below.
    TDeviceLockGuard lock(device);
    EXPECT_EQ(device.GetBusTypeName(), "NVMe");
    EXPECT_EQ(device.GetAccessTypesText(), "NVMe ADMIN");
    EXPECT_EQ(device.GetModel(), "TEST NVME DRIVE");
    // These values are the same in every row; only the temperature and the state depend on the
    // case.
    EXPECT_EQ(device.GetSectorCount(), 2'000'000u);
    EXPECT_EQ(device.GetBlockSize(), 512u);
    EXPECT_EQ(device.NVMe().Nsid, 1u);
    // Kelvin to Celsius by subtracting 273: 348 K reads 75, and the healthy default reads 37, as
    // the first table's row name says.
    EXPECT_EQ(device.GetTemperature(), c.Health.TemperatureK - 273);
    EXPECT_EQ(device.GetPowerOnHours(), 1000);
    EXPECT_EQ(int{device.GetState(nullptr)}, int{c.State});
  }
}

TEST_F(NVMeDrives, WatchedHealthValuesAgainstTheStoredReference) {
  // Only ErrorLogEntries differs from the default log, so the stored reference holds 4.
  WriteDrive(sim.Path(), "nvme", {}, {.ErrorLogEntries = 4});
  const std::string name = "TEST NVME DRIVE SN0001";
  {
    devtest::TInstalledSimulation installed(sim.Str());
    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    TKDDevice& device = Only(list);
    const std::string text = program.DeviceFileText(name);
    // The reference: every value whole, four of them watched.
    EXPECT_EQ(ini::FindValue(text, "NVME ERROR_LOG_ENTRIES", "VALUE"), "4");
    EXPECT_EQ(ini::FindValue(text, "NVME ERROR_LOG_ENTRIES", "CHECKED"), "1");
    EXPECT_EQ(ini::FindValue(text, "NVME CRITICAL_WARNING", "CHECKED"), "1");
    EXPECT_EQ(ini::FindValue(text, "NVME AVAILABLE_SPARE", "CHECKED"), "1");
    EXPECT_EQ(ini::FindValue(text, "NVME MEDIA_ERRORS", "CHECKED"), "1");
    EXPECT_EQ(ini::FindValue(text, "NVME POWER_ON_HOURS", "CHECKED"), "0");
    TDeviceLockGuard lock(device);
    EXPECT_EQ(int{device.GetState(nullptr)}, int{dsGood});
  }
  // The drive logs two more errors, and runs for another hour (not watched).
  simtest::WriteBytes(sim.Path() / "nvme" / "nvme_log_02.bin",
                      Health({.PowerOnHours = 1001, .ErrorLogEntries = 6}));
  // A fresh simulation and list read the rewritten log: 6 against the stored 4 gives the changed
  // state.
  devtest::TInstalledSimulation installed(sim.Str());
  TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
  TKDDevice& device = Only(list);
  TDeviceLockGuard lock(device);
  EXPECT_EQ(int{device.GetState(nullptr)}, int{dsParameterChanged});
  // The parameter switch of the settings turns it off; storing the reference ends it.
  TIniFile settings((program.Path() + "/off.ini"));
  settings.WriteBool(Settings::ParameterMonitoringWarningEnable.Section,
                     Settings::ParameterMonitoringWarningEnable.Key, false);
  EXPECT_EQ(int{device.GetState(&settings)}, int{dsGood});
  device.ResetAttributeHistory();
  // After the reset the stored reference is 6, so the state is good even without the settings that
  // turned the switch off.
  EXPECT_EQ(int{device.GetState(nullptr)}, int{dsGood});
  EXPECT_EQ(ini::FindValue(program.DeviceFileText(name), "NVME ERROR_LOG_ENTRIES", "VALUE"), "6");
}

// The self-tests on the wire: the trace of what goes to the controller, the simulated
// controller's progress over time, the abort, and the status line.
TEST_F(NVMeDrives, SelfTestsStartRunAbortAndReport) {
  // The medium section makes blocks 1500000 to 1500010 unreadable; the extended test later reports
  // the first of them.
  WriteDrive(sim.Path(), "nvme", {.ExtendedMinutes = 10}, {}, "[MEDIUM]\nBAD=1500000-1500010\n");
  // Simulated clock in milliseconds, as 10 * 60'000 for the ten-minute test shows. The simulator
  // reads it through the first callback below, so each "now +=" moves the drive's time forward
  // without waiting; the second callback does nothing.
  int64_t now = 1'700'000'000'000;
  std::vector<std::string> trace;
  TScopedDeviceSystem system(CreateSimulatedDeviceSystem(sim.Str()));
  // Every command sent to the device passes through the tracing layer and lands in trace as one
  // line.
  TScopedDeviceIo io(CreateTracingDeviceIo(
      CreateSimulatedDeviceIo(sim.Str(), TSimEnvironment{[&] { return now; }, [](uint64_t) {}}),
      [&](std::string_view line) { trace.emplace_back(line); }));
  {
    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    TKDDevice& device = Only(list);
    TDeviceLockGuard lock(device);
    // Only the in-progress key maps to a format, name then percent; every other key comes back as
    // itself, so finished states compare against their keys.
    TLanguageText lang = [](const std::string&, const std::string& key, const std::string&) {
      return key == "LNG_TEST_STATUS_IN_PROGRESS" ? std::string("%s: %d%%") : key;
    };
    // Each call opens the device, rereads the logs and formats the newest self-test entry, so the
    // text follows the clock at the moment of the call.
    auto status = [&] {
      TDeviceOpenGuard open(device);
      device.ReadNVMeLogs();
      return NVMeSelfTestStatusText(device.NVMe().SelfTestLog, LastSelfTestName(device), lang);
    };
    EXPECT_EQ(status(), "LNG_TEST_STATUS_COMPLETED");  // nothing run yet

    trace.clear();
    StartSelfTest(device, TSelfTestKind::stShort);
    // Clearing the trace first leaves exactly one line: starting the test sends a single command.
    EXPECT_EQ(trace, std::vector<std::string>{"NVME 14 FFFFFFFF 00000001 00000000 00000000 "
                                              "00000000 00000000 00000000"});
    // One simulated minute into the short test reads 50%; after another 61 seconds, 121 in all, it
    // has ended.
    now += 60'000;
    EXPECT_EQ(status(), "Short self-test: 50%");
    // A second test while one runs is refused by the controller (1/1Dh).
    try {
      StartSelfTest(device, TSelfTestKind::stExtended);
      ADD_FAILURE() << "started a second test";
    } catch (const EKDError& e) {
      EXPECT_STREQ(e.what(),
                   "Extended self-test exec error; NVMe self-test start error; NVMe command "
                   "error (status 1/1D)");
    }
    now += 61'000;
    EXPECT_EQ(status(), "LNG_TEST_STATUS_COMPLETED");

    // An extended run is aborted one minute in.
    StartSelfTest(device, TSelfTestKind::stExtended);
    now += 60'000;
    trace.clear();
    AbortSelfTest(device);
    // The abort line differs from the short start only in its third field, 0000000F instead of
    // 00000001.
    EXPECT_EQ(trace.at(0), "NVME 14 FFFFFFFF 0000000F 00000000 00000000 00000000 00000000 00000000");
    EXPECT_EQ(status(), "LNG_TEST_STATUS_ABORTED_BY_HOST");

    // The extended test meets the unreadable blocks three quarters of the way through.
    StartSelfTest(device, TSelfTestKind::stExtended);
    now += 10 * 60'000;
    EXPECT_EQ(status(), "LNG_TEST_STATUS_READING_ERROR");
    // The refused second start added no entry, so the log holds three: the failed extended run,
    // the aborted one and the passed short test.
    const auto& results = device.NVMe().SelfTestLog.Results;
    ASSERT_EQ(results.size(), 3u);  // newest first
    EXPECT_EQ(results[0].Code, 2);
    // The failing LBA is the first block of the unreadable range.
    EXPECT_EQ(results[0].FailingLBA, 1'500'000u);
    EXPECT_EQ(results[1].Result, 1);  // aborted
    EXPECT_EQ(results[2].Result, 0);  // the short test passed
    EXPECT_EQ(LastSelfTestName(device), "Extended self-test");
    // No test is running now, so this throw comes from the conveyance kind itself.
    EXPECT_THROW(StartSelfTest(device, TSelfTestKind::stConveyance), EKDError);
  }
}

}  // namespace
}  // namespace kd
