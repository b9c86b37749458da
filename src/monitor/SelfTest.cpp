/*
 * Maps self-test kinds to display names, command-line words and polling times, starts and aborts
 * tests on ATA or NVMe drives, and turns a drive's self-test state into a localized status line.
 * StartSelfTest writes the started test's name into the device file, and LastSelfTestName reads it
 * back as the name shown while a test runs. An NVMe self-test log is first reduced by
 * NVMeSelfTestStatus to the ATA status codes, so both status-text functions share
 * SelfTestStatusKey's table and the in-progress formatting with a name and a percentage.
 */
#include "monitor/SelfTest.h"

#include <algorithm>
#include <cctype>

#include "device_access/Transport.h"
#include "device_model/CustomDevice.h"
#include "foundation/KDError.h"
#include "foundation/LanguageKeys.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

// The language section in which every status key is looked up; built once so each status-text call
// passes the same string.
const std::string kSelfTestSection(lng::kSelfTestFrame);

// Status code of a running test: the last index of the key table in SelfTestStatusKey, and the
// only code whose text gets the name and percentage formatted in.
constexpr uint8_t kInProgress = 10;
}  // namespace

const char* SelfTestName(TSelfTestKind kind) {
  switch (kind) {
    case TSelfTestKind::stShort:
      break;
    case TSelfTestKind::stExtended:
      return "Extended self-test";
    case TSelfTestKind::stConveyance:
      return "Conveyance self-test";
  }
  // Reached for stShort and for any value outside the three enumerators, so the result is never
  // null.
  return "Short self-test";
}

// Exact, case-sensitive match: "Short" or " short" gives nullopt.
std::optional<TSelfTestKind> SelfTestKindFromWord(std::string_view word) {
  if (word == "short") return TSelfTestKind::stShort;
  if (word == "extended") return TSelfTestKind::stExtended;
  if (word == "conveyance") return TSelfTestKind::stConveyance;
  return std::nullopt;
}

int32_t SelfTestMinutes(const TATASMART& smart, TSelfTestKind kind) {
  switch (kind) {
    case TSelfTestKind::stShort:
      break;
    case TSelfTestKind::stExtended:
      return smart.ExtendedTestMinutes;
    case TSelfTestKind::stConveyance:
      return smart.ConveyanceTestMinutes;
  }
  // stShort and any value outside the enumerators both read the short test's time.
  return smart.ShortTestMinutes;
}

int32_t NVMeSelfTestMinutes(const TNVMeIdentifyController& controller, TSelfTestKind kind) {
  // Without self-test support every kind yields 0, the header's "not offered" value.
  if (!controller.SelfTestSupported()) return 0;
  switch (kind) {
    case TSelfTestKind::stShort:
      return 2;
    case TSelfTestKind::stExtended:
      // A stated time of 0 still gives 1, so a supported extended test never looks unavailable; 15
      // stays 15.
      return std::max<int32_t>(1, controller.ExtendedSelfTestMinutes);
    case TSelfTestKind::stConveyance:
      break;
  }
  // Conveyance, and any value outside the enumerators, gives 0 on NVMe.
  return 0;
}

std::string LastSelfTestName(TKDDevice& device) {
  const std::string fallback = SelfTestName(TSelfTestKind::stShort);
  TKDIniFile* file = device.DevFile();
  if (!file) return fallback;
  return file->ReadString(DeviceFileKeys::SelfTest, DeviceFileKeys::LastSelfTestName, fallback);
}

void StartSelfTest(TKDDevice& device, TSelfTestKind kind) {
  if (device.IsNVMe()) {
    // Chosen before the lambda so that any error raised inside, the conveyance refusal included,
    // names the requested kind.
    const char* context = kind == TSelfTestKind::stShort      ? "Short self-test exec error"
                          : kind == TSelfTestKind::stExtended ? "Extended self-test exec error"
                                                              : "Conveyance self-test exec error";
    WithContext(context, [&] {
      // Thrown before the drive is opened, so an unsupported request never touches the device.
      if (kind == TSelfTestKind::stConveyance) throw EKDError("Access type not supported");
      TDeviceOpenGuard open(device);
      device.StartNVMeSelfTest(kind == TSelfTestKind::stShort ? kNVMeSelfTestShort
                                                              : kNVMeSelfTestExtended);
    });
  } else {
    // ATA path: errors from the S.M.A.R.T. calls propagate without an added context.
    TDeviceOpenGuard open(device);
    TATASMART& smart = device.SmartList();
    switch (kind) {
      case TSelfTestKind::stShort:
        smart.StartShortSelfTest();
        break;
      case TSelfTestKind::stExtended:
        smart.StartExtendedSelfTest();
        break;
      case TSelfTestKind::stConveyance:
        smart.StartConveyanceSelfTest();
        break;
    }
  }
  // Reached only when the start did not throw, so a failed start leaves the previously stored name
  // in place.
  if (TKDIniFile* file = device.DevFile()) {
    file->WriteString(DeviceFileKeys::SelfTest, DeviceFileKeys::LastSelfTestName,
                      SelfTestName(kind));
  }
}

void AbortSelfTest(TKDDevice& device) {
  // Unlike StartSelfTest, the drive is opened before the NVMe/ATA branch, so both paths run under
  // the same guard.
  TDeviceOpenGuard open(device);
  if (device.IsNVMe()) {
    WithContext("Self-test terminate error", [&] { device.StartNVMeSelfTest(kNVMeSelfTestAbort); });
    return;
  }
  device.SmartList().AbortSelfTest();
}

const char* SelfTestStatusKey(uint8_t status) {
  static constexpr const char* kKeys[] = {
      "LNG_TEST_STATUS_UNKNOW",           "LNG_TEST_STATUS_COMPLETED",
      "LNG_TEST_STATUS_ABORTED_BY_HOST",  "LNG_TEST_STATUS_ABORTED_BY_RESET",
      "LNG_TEST_STATUS_FATAL_ERROR",      "LNG_TEST_STATUS_ELEMENT_ERROR",
      "LNG_TEST_STATUS_ELECTRICAL_ERROR", "LNG_TEST_STATUS_SERVO_ERROR",
      "LNG_TEST_STATUS_READING_ERROR",    "LNG_TEST_STATUS_UNKNOW_ERROR",
      "LNG_TEST_STATUS_IN_PROGRESS"};
  // Codes past the table map to key 0; for example 11 or 255 give "LNG_TEST_STATUS_UNKNOW".
  return status < std::size(kKeys) ? kKeys[status] : kKeys[0];
}

std::string SelfTestStatusText(const TATASMART& smart, const std::string& lastTestName,
                               const TLanguageText& lang) {
  // "Error" is the text used when the language has no entry for the key.
  const std::string text = lang(kSelfTestSection, SelfTestStatusKey(smart.SelfTestStatus), "Error");
  if (smart.SelfTestStatus != kInProgress) return text;
  // Arguments in order: the test's name, then the percentage done as a 64-bit integer.
  return FormatLanguageText(text, {lastTestName, int64_t{smart.SelfTestPercentDone}});
}

uint8_t NVMeSelfTestStatus(const TNVMeSelfTestLog& log, uint8_t& percentDone) {
  // Cleared first so the caller never keeps a stale percentage when no test runs.
  percentDone = 0;
  // A nonzero current operation counts as a running test, whatever the log's results say.
  if (log.CurrentOperation != 0) {
    percentDone = log.CurrentCompletion;
    return kInProgress;
  }
  // An empty log reads as passed (1).
  if (log.Results.empty()) return 1;
  // The first entry is the one treated as the newest.
  const TNVMeSelfTestResult& newest = log.Results.front();
  switch (newest.Result) {
    case 0x0:
      return 1;
    case 0x1:
    case 0x3:
    case 0x4:
    case 0x9:
      return 2;
    case 0x2:
      return 3;
    case 0x5:
      return 4;
    case 0x6:
      return 5;
    case 0x7:
      // Code 0x7 reports a failed read (8) only when a failing LBA is recorded; with LBA 0 it
      // falls back to a failed segment (5).
      return newest.FailingLBA ? 8 : 5;
    default:
      // Unlisted result codes give 0, whose key is the unknown status.
      return 0;
  }
}

std::string NVMeSelfTestStatusText(const TNVMeSelfTestLog& log, const std::string& lastTestName,
                                   const TLanguageText& lang) {
  uint8_t percent = 0;
  const uint8_t status = NVMeSelfTestStatus(log, percent);
  const std::string text = lang(kSelfTestSection, SelfTestStatusKey(status), "Error");
  if (status != kInProgress) return text;
  // The running test's own name: another program may have started it.
  const char* running = log.CurrentOperation == 2 ? SelfTestName(TSelfTestKind::stExtended)
                        : log.CurrentOperation == 1 ? SelfTestName(TSelfTestKind::stShort)
                                                    : nullptr;
  // Operation codes other than 1 and 2 fall back to the stored last test name.
  return FormatLanguageText(text, {std::string(running ? running : lastTestName), int64_t{percent}});
}

}  // namespace kd
