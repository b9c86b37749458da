// What can be said of a drive at a refresh: the judgement that the views, the reports, the JSON
// document and the metrics name.
#pragma once

#include <array>
#include <cstdint>

namespace kd {

// The judgement of a drive as the JSON document and the metrics name it.
enum class TDriveHealth : uint8_t {
  Good,       // healthy
  Warning,    // an advisory attribute at or below its threshold (or the log pages' status 1)
  Danger,     // the drive says it is failing, or a pre-failure attribute failed
  TooHot,     // 50 degrees Celsius or more
  Changed,    // a watched attribute differs from its stored reference
  NotJudged,  // no judgement possible (no data, no thresholds and no verdict, S.M.A.R.T. off)
  Standby,    // the drive is in standby and was never read: nothing to judge yet
  NotRead,    // seen but could not be read (opened, initialised or refreshed)
};

inline constexpr std::array kAllDriveHealths = {
    TDriveHealth::Good,    TDriveHealth::Warning,   TDriveHealth::Danger,  TDriveHealth::TooHot,
    TDriveHealth::Changed, TDriveHealth::NotJudged, TDriveHealth::Standby, TDriveHealth::NotRead};

// "good", "warning", "danger", "too_hot", "changed", "not_judged", "standby", "not_read".
const char* DriveHealthName(TDriveHealth health);

}  // namespace kd
