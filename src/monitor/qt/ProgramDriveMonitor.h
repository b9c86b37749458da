// The tray controller's drive monitor in the running program: the device list of the monitored
// drives and the system's disk arrival and removal notifications.
#pragma once

#include <memory>

#include "monitor/TraySummary.h"

namespace kd {

std::unique_ptr<IDriveMonitor> CreateProgramDriveMonitor();

}  // namespace kd
