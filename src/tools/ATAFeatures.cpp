/*
 * Implements the ATA features operations on top of WithLockedDevice: each runs its command on the
 * locked drive inside a TDeviceOpenGuard, and the read and the change turn the drive's IDENTIFY
 * data into a TATAFeaturesState through FeaturesFromIdentify. Only a change refreshes the drive
 * before reading its state back; the spindle and timer commands return just whether the drive was
 * found.
 */
#include "tools/ATAFeatures.h"

#include "device_model/DeviceList.h"
#include "device_model/IdentifyDevice.h"
#include "foundation/KDError.h"
#include "foundation/LanguageKeys.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

const std::string kFeaturesSection(lng::kAtaFeaturesFrame);

constexpr uint16_t kSpinUpSectors = 100;

}  // namespace

TATAFeaturesState FeaturesFromIdentify(const TIdentifyDevice& identify) {
  TATAFeaturesState s;
  s.SupportsAAM = identify.SupportsAAM();
  // A supported but switched-off feature counts as inactive, so its levels below fall back to
  // kMaxFeatureLevel (254), the same as an unsupported one.
  s.AAMActive = s.SupportsAAM && identify.AAMEnabled();
  s.AAMLevel = s.AAMActive ? identify.CurrentAAMValue() : kMaxFeatureLevel;
  s.AAMRecommended = s.AAMActive ? identify.RecommendedAAMValue() : kMaxFeatureLevel;
  s.SupportsAPM = identify.SupportsAPM();
  s.APMActive = s.SupportsAPM && identify.APMEnabled();
  // Word 91 carries the level in its low byte; drives set vendor bits above it.
  s.APMLevel = s.APMActive ? (identify.CurrentAPMLevel() & 0xFF) : kMaxFeatureLevel;
  s.SupportsPowerManagement = identify.SupportsPowerManagement();
  return s;
}

std::optional<TATAFeaturesState> ReadATAFeatures(TDeviceList* list, const std::string& deviceName) {
  std::optional<TATAFeaturesState> result;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    if (device.Identify().Valid) result = FeaturesFromIdentify(device.Identify());
  });
  return result;
}

std::optional<TATAFeaturesState> ChangeATAFeature(TDeviceList* list, const std::string& deviceName,
                                                  TFeatureChange change, int level) {
  // Checked before any lock is taken, so a bad level such as 300 throws "Invalid level 300"
  // without touching the drive; the Disable changes ignore the level.
  if ((change == TFeatureChange::fcSetAAM || change == TFeatureChange::fcSetAPM) &&
      (level < 0 || level > 0xFF)) {
    throw EKDError(Format("Invalid level %d", level));
  }
  std::optional<TATAFeaturesState> result;
  WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    {
      TDeviceOpenGuard open(device);
      switch (change) {
        case TFeatureChange::fcSetAAM:
          device.SetAAMLevel(static_cast<uint8_t>(level));
          break;
        case TFeatureChange::fcDisableAAM:
          device.DisableAAM();
          break;
        case TFeatureChange::fcSetAPM:
          device.SetAPMLevel(static_cast<uint8_t>(level));
          break;
        case TFeatureChange::fcDisableAPM:
          device.DisableAPM();
          break;
      }
      // Refresh re-reads IDENTIFY, so the state below shows what the drive accepted rather than
      // what was asked.
      device.Refresh();
    }
    if (device.Identify().Valid) result = FeaturesFromIdentify(device.Identify());
  });
  return result;
}

bool RunSpindleCommand(TDeviceList* list, const std::string& deviceName, int tag) {
  // Returns WithLockedDevice's result, false when the drive is not in the list and nothing is
  // sent.
  return WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    switch (tag) {
      case stStandby:
        device.StandbyImmediate();
        break;
      case stIdle:
        device.IdleImmediate();
        break;
      case stSleep:
        device.SleepNow();
        break;
      default:
        // Any access of the medium spins the drive up; VERIFY moves no data.
        device.VerifySectors(kSpinUpSectors, 0);
        break;
    }
  });
}

bool SetStandbyTimer(TDeviceList* list, const std::string& deviceName, uint8_t value) {
  return WithLockedDevice<TKDDevice>(list, deviceName, [&](TKDDevice& device) {
    TDeviceOpenGuard open(device);
    device.SetStandbyTimer(value);
  });
}

std::string StandbyTimerText(uint8_t value, const TLanguageText& lang) {
  auto word = [&](const char* key) { return lang(kFeaturesSection, key, "Error"); };
  // Worked values: 12 gives "60" seconds, 245 gives "150" minutes; "Disabled" and the numbers are
  // not translated, only the unit words.
  if (value == 0) return "Disabled";
  if (value <= 240) return std::to_string(value * 5) + " " + word("LNG_SECOND");
  if (value <= 251) return std::to_string((value - 240) * 30) + " " + word("LNG_MINUTES");
  if (value == 252) return "21 " + word("LNG_MINUTES2");
  if (value == 253) return "8 - 12 " + word("LNG_HOURS");
  // 254 and 255 fall through to an empty string.
  return {};
}

}  // namespace kd
