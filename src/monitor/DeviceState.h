// The health judgement of a monitored drive (TKDDevice::GetState), one byte.
#pragma once

#include <cstdint>
#include <string>

#include "report/DriveHealth.h"

namespace kd {

enum TDeviceState : uint8_t {
  dsNotSupported = 0,      // no judgement possible: no S.M.A.R.T. data, no informational exceptions
  dsGood = 1,              // healthy
  dsWarning = 2,           // the drive's overall status is 1 (a value below its threshold)
  dsDanger = 3,            // the drive's overall status is 2 (the drive predicts a failure)
  dsHighTemperature = 4,   // 50 degrees Celsius or more
  dsParameterChanged = 5,  // a watched attribute differs from its stored reference
};

// The overview page's language key of a state ("MAIN DEVICE FRAME"); "" for a value outside 0-5.
const char* DeviceStateLanguageKey(uint8_t state);

// The judgement of one drive (TKDDevice::Judge).
struct TDriveVerdict {
  TDeviceState State = dsNotSupported;  // what the icons and the exit status go by
  TDriveHealth Health = TDriveHealth::NotJudged;
  // The drive is in standby now and was left asleep: State, Health and Reason are those of its
  // last reading (a drive never read has Health Standby).
  bool Standby = false;
  // Why, in English, for people: "in danger: the drive reports that it is failing", "in warning:
  // Spin Up Time (3) 20 at or below its threshold 21", "in standby", ... Empty for a good drive.
  std::string Reason;
  // The same reason in the user's language, for the windows and the tray; empty where there is
  // none (a good drive) or the language's text does not fit its arguments.
  std::string LocalReason;
};

}  // namespace kd
