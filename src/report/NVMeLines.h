// An NVMe drive's Identify data and health log as tagged lines of the identify list (kinds 1, 5,
// 6), for the identify and health pages and the reports. Texts come from section "NVME".
#pragma once

#include <string>

#include "device_model/NVMeData.h"
#include "report/TaggedLines.h"

namespace kd {

// Group "Controller" (model, serial, firmware, version, PCI vendor, IEEE OUI, controller ID,
// namespaces, total capacity, temperature thresholds, self-test support, error log size) and,
// when read, group "Namespace" (NSID, size, capacity and utilisation in blocks, the formatted
// LBA format, capacity in bytes).
TTaggedLines GetNVMeIdentifyLines(const TNVMeData& nvme, const TLanguageText& lang);

// The text of one health value as the health page and the reports show it: numbers whole (128-bit
// counters exactly, however large), temperatures in degrees Celsius ("—" for no reading), data
// units with the bytes they stand for, the critical warning in hex with its bits named.
std::string NVMeHealthValueText(const TNVMeHealthValue& value, const TLanguageText& lang);

// Group "Health log": each value of NVMeHealthValues, the temperature sensors the drive has, and
// the error log's count of entries when it was read.
TTaggedLines GetNVMeHealthLines(const TNVMeData& nvme, const TLanguageText& lang);

// Group "Self-test log": the running test and the last results, newest first.
TTaggedLines GetNVMeSelfTestLines(const TNVMeData& nvme, const TLanguageText& lang);

}  // namespace kd
