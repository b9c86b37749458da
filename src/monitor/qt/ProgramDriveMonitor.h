// The tray controller's drive monitor in the running program: the device list of the monitored
// drives and the system's disk arrival and removal notifications.
#pragma once

#include <memory>
#include <vector>

#include "monitor/TraySummary.h"

namespace kd {

class TDeviceList;
class TKDIniFile;

std::unique_ptr<IDriveMonitor> CreateProgramDriveMonitor();

// What the tray shows of each monitored drive (TKDDevice) of `list`, in list order, read under
// the list's lock and each drive's lock; `settings` holds the warning switches.
std::vector<TDriveSnapshot> SnapshotDrives(TDeviceList& list, TKDIniFile& settings);

}  // namespace kd
