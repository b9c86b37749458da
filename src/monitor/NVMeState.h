// The health judgement of an NVMe drive from its health log, on the six states of every drive.
//
//   danger        a critical warning bit 0, 2, 3, 4 or 5 (spare below its threshold, reliability
//                 degraded, read-only, volatile memory backup failed, persistent memory
//                 read-only), or the available spare at or below its non-zero threshold
//   warning       percentage used 100 or more, or media and data integrity errors
//   changed       a watched health value differs from the device file's reference
//   too hot       critical warning bit 1, or the composite temperature at or above the
//                 controller's warning threshold (WCTEMP), or, when it reports none, at or above
//                 the program's high-temperature limit
//   good          none of these
// Each family counts only when its warning switch is on (danger and warning: the bad-drive
// switch); a judgement that is switched off leaves the next one to decide.
#pragma once

#include <cstdint>
#include <string>

#include "device_model/NVMeData.h"
#include "monitor/DeviceState.h"
#include "report/TaggedLines.h"

namespace kd {

struct TNVMeJudgeInput {
  const TNVMeHealth* Health = nullptr;  // not valid or null: no judgement
  uint16_t WarningTemperatureK = 0;     // WCTEMP; 0 when the controller reports none
  int HighTemperatureC = 50;
  bool BadWarning = true;
  bool TemperatureWarning = true;
  bool ParameterWarning = true;
  bool Changed = false;  // a watched value differs from its reference
};

// Why a drive is in danger or warning, as a key of section "NVME" (LNG_NVME_REASON_...), or
// nullptr when nothing is wrong with it (changed and too hot have no reason of their own here).
const char* NVMeReasonKey(const TNVMeHealth& health);

TDeviceState JudgeNVMe(const TNVMeJudgeInput& input);

// How one value of the health log (a key of NVMeHealthValues) stands in the judgement above,
// for the health page's marks: 2 it puts the drive in danger (a danger bit of the critical
// warning, the available spare at or below its non-zero threshold), 1 it puts the drive in
// warning or too hot (the temperature bit or the composite temperature at or above its limit,
// percentage used 100 or more, media errors), 0 otherwise. The warning switches are not asked.
uint8_t NVMeValueStatus(const TNVMeJudgeInput& input, const std::string& key);

// Why an NVMe drive is too hot, as a key of section "NVME": the critical warning's temperature
// bit ("LNG_NVME_REASON_HOT_BIT"), or the composite temperature at or above the controller's
// warning threshold ("LNG_NVME_REASON_HOT", formatted with that threshold in degrees Celsius);
// nullptr when neither (the program's own limit decided, or the drive is not too hot).
const char* NVMeHotReasonKey(const TNVMeJudgeInput& input);

// Why an NVMe drive is in `state`, in the user's language (section "NVME" of `lang`): the
// reason of NVMeReasonKey for warning and danger, of NVMeHotReasonKey for too hot (the warning
// threshold filled in as degrees Celsius). Empty when the state has no reason of its own or the
// translation's format does not fit.
std::string NVMeReasonText(TDeviceState state, const TNVMeJudgeInput& input,
                           const TLanguageText& lang);

}  // namespace kd
