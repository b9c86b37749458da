/*
 * Turns a drive's last refresh into the self-test page's data, and carries out the page's
 * run/abort and update buttons. Each public function finds the drive by name through
 * WithLockedDevice and does its work inside the callback. ReadSelfTestPage only reads cached
 * S.M.A.R.T. or NVMe data. RunOrAbortSelfTest and RefreshDrive also hold the drive open through
 * TDeviceOpenGuard for the length of the callback. NVMe drives go through their own reader, which
 * also fills the results list; ATA drives are read inline. The in-progress test in
 * RunOrAbortSelfTest matches the one used for the page data, so the button's label and its action
 * agree.
 */
#include "tools/SelfTestActions.h"

#include "device_model/DeviceList.h"
#include "foundation/LanguageKeys.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

const std::string kSelfTestActionsSection(lng::kSelfTestFrame);

// The ATA self-test status value this code treats as a test in progress; both the page data and
// the run button compare against it.
constexpr uint8_t kInProgress = 10;

// kKinds, kCaptionKeys and kNVMeCaptionKeys run in parallel: index i of each belongs to the same
// test, and the same index addresses Offered and Descriptions.
constexpr TSelfTestKind kKinds[] = {TSelfTestKind::stShort, TSelfTestKind::stExtended,
                                    TSelfTestKind::stConveyance};
constexpr const char* kCaptionKeys[] = {"LNG_SHORT_TEST_CAPTION", "LNG_EXTENDED_TEST_CAPTION",
                                        "LNG_CONVEYANCE_TEST_CAPTION"};
// An empty key skips the description, so the third slot's text stays empty for NVMe drives.
constexpr const char* kNVMeCaptionKeys[] = {"LNG_NVME_SHORT_TEST_CAPTION",
                                            "LNG_NVME_EXTENDED_TEST_CAPTION", ""};

// Results listed of an NVMe drive's self-test log (it keeps the last 20).
constexpr size_t kListedResults = 20;

TSelfTestPageData ReadNVMeSelfTestPage(TKDDevice& device, const TLanguageText& lang) {
  const TNVMeData& nvme = device.NVMe();
  TSelfTestPageData data;
  data.NVMe = true;
  const std::string lastName = LastSelfTestName(device);
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    // A time of 0 means the controller does not offer that kind; the same number fills the
    // caption's placeholder.
    const int32_t minutes = NVMeSelfTestMinutes(nvme.Controller, kKinds[i]);
    data.Offered[i] = minutes != 0;
    if (*kNVMeCaptionKeys[i]) {
      data.Descriptions[i] = FormatLanguageText(
          lang(kSelfTestActionsSection, kNVMeCaptionKeys[i], "Error"), {int64_t{minutes}});
    }
    if (data.Offered[i] && lastName == SelfTestName(kKinds[i])) data.Checked = kKinds[i];
  }
  // Without a valid log the page still gets its choices and captions, but no status, no progress
  // and no results.
  if (!nvme.SelfTestLogValid) return data;
  const TNVMeSelfTestLog& log = nvme.SelfTestLog;
  data.StatusText = NVMeSelfTestStatusText(log, lastName, lang);
  data.InProgress = log.CurrentOperation != 0;
  // The running test is named as the page's choices name it, in the page's language.
  if (data.InProgress) {
    // Only operation 2 is named as the extended test; any other nonzero operation is shown as the
    // short one.
    const char* choice = log.CurrentOperation == 2 ? "LNG_EXTENDED_TEST" : "LNG_SHORT_TEST";
    data.StatusText = FormatLanguageText(
        lang(kSelfTestActionsSection, "LNG_TEST_STATUS_IN_PROGRESS", "Error"),
        {lang(kSelfTestActionsSection, choice, "Error"), int64_t{log.CurrentCompletion}});
  }
  for (const TNVMeSelfTestResult& r : log.Results) {
    // Stops at kListedResults entries, however many the log holds.
    if (data.Results.size() == kListedResults) break;
    const char* name = r.Code == 1   ? "LNG_NVME_TEST_SHORT"
                       : r.Code == 2 ? "LNG_NVME_TEST_EXTENDED"
                                     : "LNG_NVME_TEST_VENDOR";
    // Result codes above 10 share one key: a result of 12 reads "LNG_NVME_RESULT_10", while a
    // result of 3 reads "LNG_NVME_RESULT_3".
    std::string result =
        lang("NVME", "LNG_NVME_RESULT_" + std::to_string(r.Result < 10 ? r.Result : 10), "Error");
    // When the entry carries a failing LBA, it is appended to the result text, for example ", LBA
    // 4096".
    if (r.FailingLBA) result += ", LBA " + std::to_string(*r.FailingLBA);
    data.Results.push_back({lang("NVME", name, "Error"), std::to_string(r.PowerOnHours), result});
  }
  return data;
}

// Same test as InProgress in ReadNVMeSelfTestPage: a valid log whose current operation is not 0.
bool NVMeTestRunning(TKDDevice& device) {
  return device.NVMe().SelfTestLogValid && device.NVMe().SelfTestLog.CurrentOperation != 0;
}

}  // namespace

std::optional<TSelfTestPageData> ReadSelfTestPage(TDeviceList* list, const std::string& deviceName,
                                                  const TLanguageText& lang) {
  // Stays empty when the drive is not found, or when the drive's data is not valid.
  std::optional<TSelfTestPageData> result;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    if (device.IsNVMe()) {
      // An NVMe drive never falls through to the ATA path, even when its NVMe data is not valid.
      if (device.NVMe().Valid) result = ReadNVMeSelfTestPage(device, lang);
      return;
    }
    const TATASMART& smart = device.SmartList();
    if (!smart.Valid) return;
    TSelfTestPageData data;
    const std::string lastName = LastSelfTestName(device);
    for (size_t i = 0; i < std::size(kKinds); ++i) {
      const int32_t minutes = SelfTestMinutes(smart, kKinds[i]);
      data.Offered[i] = minutes != 0;
      data.Descriptions[i] = FormatLanguageText(
          lang(kSelfTestActionsSection, kCaptionKeys[i], "Error"), {int64_t{minutes}});
      // The name comparison is exact: a name in another case names no test.
      if (data.Offered[i] && lastName == SelfTestName(kKinds[i])) data.Checked = kKinds[i];
    }
    data.StatusText = SelfTestStatusText(smart, lastName, lang);
    data.InProgress = smart.SelfTestStatus == kInProgress;
    result = std::move(data);
  });
  return result;
}

TSelfTestRunResult RunOrAbortSelfTest(TDeviceList* list, const std::string& deviceName,
                                      std::optional<TSelfTestKind> chosen) {
  // Kept when WithLockedDevice finds no drive and the callback does not set it.
  TSelfTestRunResult result = TSelfTestRunResult::srNotFound;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    // The status of the last refresh decides; the drive is not asked again.
    const bool running = device.IsNVMe() ? NVMeTestRunning(device)
                                         : device.SmartList().SelfTestStatus == kInProgress;
    // A running test is aborted even when a choice is checked; the choice only matters when
    // nothing runs.
    if (running) {
      AbortSelfTest(device);
      result = TSelfTestRunResult::srAborted;
    } else if (chosen) {
      StartSelfTest(device, *chosen);
      result = TSelfTestRunResult::srStarted;
    } else {
      result = TSelfTestRunResult::srNothingChosen;
    }
  });
  return result;
}

bool RefreshDrive(TDeviceList* list, const std::string& deviceName) {
  // The result is WithLockedDevice's, which the page uses to tell whether the drive was found.
  return WithLockedDevice<TKDDevice>(list, deviceName, [](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    device.Refresh();
  });
}

}  // namespace kd
