#include "tools/SelfTestActions.h"

#include "device_model/DeviceList.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

constexpr const char* kSection = "SELF_TEST FRAME";
constexpr uint8_t kInProgress = 10;

constexpr TSelfTestKind kKinds[] = {TSelfTestKind::stShort, TSelfTestKind::stExtended,
                                    TSelfTestKind::stConveyance};
constexpr const char* kCaptionKeys[] = {"LNG_SHORT_TEST_CAPTION", "LNG_EXTENDED_TEST_CAPTION",
                                        "LNG_CONVEYANCE_TEST_CAPTION"};

}  // namespace

std::optional<TSelfTestPageData> ReadSelfTestPage(TDeviceList* list, const std::string& deviceName,
                                                  const TLanguageText& lang) {
  std::optional<TSelfTestPageData> result;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    const TATASMART& smart = device.SmartList();
    if (!smart.Valid) return;
    TSelfTestPageData data;
    const std::string lastName = LastSelfTestName(device);
    for (size_t i = 0; i < std::size(kKinds); ++i) {
      const int32_t minutes = SelfTestMinutes(smart, kKinds[i]);
      data.Offered[i] = minutes != 0;
      data.Descriptions[i] =
          FormatLanguageText(lang(kSection, kCaptionKeys[i], "Error"), {int64_t{minutes}});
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
  TSelfTestRunResult result = TSelfTestRunResult::srNotFound;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    // The status of the last refresh decides; the drive is not asked again.
    if (device.SmartList().SelfTestStatus == kInProgress) {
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
  return WithLockedDevice<TKDDevice>(list, deviceName, [](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    device.Refresh();
  });
}

}  // namespace kd
