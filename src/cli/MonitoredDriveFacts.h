// The values of one monitored drive for the JSON document and the metrics of rodar-report: each
// section of TDriveFacts filled from what the drive object holds, by one function per section.
#pragma once

#include <optional>
#include <string>

#include "monitor/DeviceState.h"
#include "monitor/KDDevice.h"
#include "report/ReportFacts.h"

namespace kd {

// The cause of a verdict without the state word in front ("in danger: ", "too hot: ", ...): the
// JSON document, the metrics and the watch events name the state apart.
std::string VerdictCause(const TDriveVerdict& verdict);

// Each attribute's stored reference, watched switch and change, from the drive's device file.
void AddReferenceFacts(TDriveFacts& facts, TKDDevice& device);

// The NVMe health values of the drive; none for a drive that has no NVMe health log.
std::optional<TNvmeHealthFacts> NvmeHealthFacts(const TKDDevice& device);

// Every section of a drive that was read and judged. The caller holds the drive's lock.
TDriveFacts MonitoredDriveFacts(TKDDevice& device, TDriveHealth health, const std::string& reason,
                                const TLanguageText& lang);

// A drive that was seen but not read.
TDriveFacts UnreadDriveFacts(const std::string& node, const std::string& name,
                             const std::string& reason);

}  // namespace kd
