#include "monitor/SelfTest.h"

#include <cctype>

#include "device_model/CustomDevice.h"
#include "foundation/KDError.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

constexpr const char* kSection = "SELF_TEST FRAME";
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
  return "Short self-test";
}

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
  return smart.ShortTestMinutes;
}

std::string LastSelfTestName(TKDDevice& device) {
  const std::string fallback = SelfTestName(TSelfTestKind::stShort);
  TKDIniFile* file = device.DevFile();
  if (!file) return fallback;
  return file->ReadString(DeviceFileKeys::SelfTest, DeviceFileKeys::LastSelfTestName, fallback);
}

void StartSelfTest(TKDDevice& device, TSelfTestKind kind) {
  {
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
  if (TKDIniFile* file = device.DevFile()) {
    file->WriteString(DeviceFileKeys::SelfTest, DeviceFileKeys::LastSelfTestName,
                      SelfTestName(kind));
  }
}

void AbortSelfTest(TKDDevice& device) {
  TDeviceOpenGuard open(device);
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
  return status < std::size(kKeys) ? kKeys[status] : kKeys[0];
}

std::string SelfTestStatusText(const TATASMART& smart, const std::string& lastTestName,
                               const TLanguageText& lang) {
  const std::string text = lang(kSection, SelfTestStatusKey(smart.SelfTestStatus), "Error");
  if (smart.SelfTestStatus != kInProgress) return text;
  return FormatLanguageText(text, {lastTestName, int64_t{smart.SelfTestPercentDone}});
}

}  // namespace kd
