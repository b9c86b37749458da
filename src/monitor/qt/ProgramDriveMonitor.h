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

// What the tray shows of each monitored drive (TKDDevice) of `list`, in list order, each read
// under its drive's lock (the list's lock is held only to copy the membership); `settings` holds
// the warning switches. A drive that another thread holds for a command longer than a moment
// keeps what `previous` (the last snapshot) said of it.
std::vector<TDriveSnapshot> SnapshotDrives(TDeviceList& list, TKDIniFile& settings,
                                           const std::vector<TDriveSnapshot>& previous = {});

}  // namespace kd
