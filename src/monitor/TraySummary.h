// The summary of all drives that the notification-area icon shows, and what the tray controller
// needs to know of each drive at a refresh.
//
// Drive states (the health judgement of a monitored drive): 0 no judgement possible, 1 good,
// 2 warning, 3 danger, 4 too hot, 5 a watched attribute changed.
//
// The worst drive decides: any drive in danger gives the danger summary; else any drive in
// warning, too hot or changed gives the warning summary; else, with at least one drive, the
// good summary (drives without a judgement count as good); with no drive at all, "none". The
// alarm drive is the first drive in list order with the deciding state, so that clicking the
// icon opens the drive that needs attention most.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kd {

// The summary icon's states.
enum class TTrayState : int {
  tsGood = 0,     // check mark, steady
  tsWarning = 1,  // blinks every 500 ms
  tsDanger = 2,   // blinks every 250 ms
  tsNone = 3,     // plain disk, steady (no drives)
};

struct TTraySummary {
  TTrayState State = TTrayState::tsNone;
  // Index of the alarm drive in the list, or -1 (good and none).
  int AlarmIndex = -1;
};

TTraySummary SummarizeDriveStates(std::span<const uint8_t> states);

// What the tray controller reads of one drive, under the drive's lock, at a refresh.
struct TDriveSnapshot {
  // Identifies the drive object (its address); a temperature icon stays bound to it.
  const void* Binding = nullptr;
  std::string DeviceName;
  uint8_t State = 0;
  // Degrees Celsius; 0 when the drive reports none.
  int Temperature = 0;
  bool ShowTemperatureIcon = false;
  // Windows colour value 0x00BBGGRR.
  int32_t TemperatureIconColor = 0;
  // The drive was left in standby at the last update (never read yet: StandbyNotRead).
  bool Standby = false;
  bool StandbyNotRead = false;
  // Why the drive is not good, as TKDDevice::Judge says it; empty for a good drive.
  std::string Reason;
  // The same reason in the user's language (TDriveVerdict::LocalReason); empty where there is
  // none. The tray hint and the desktop notification prefer it.
  std::string LocalReason;
};

// What the tray controller owns besides its windows: the device list, kept up to date by the
// update thread, and the way to read it.
class IDeviceListUpdate;
class IDriveMonitor {
 public:
  virtual ~IDriveMonitor() = default;
  // The list's update operations, for the update thread.
  virtual IDeviceListUpdate& Updater() = 0;
  // Every drive in list order, read under the list lock and each drive's lock. `settings` is
  // the settings file (the warning switches of the health judgement).
  virtual std::vector<TDriveSnapshot> Snapshot(class TKDIniFile& settings) = 0;
  // The device list for the views (may be null when there is none).
  virtual class TDeviceList* List() = 0;
  // Calls `changed` (on any thread) whenever a disk arrives or goes, until StopWatching. A
  // failure to watch is not an error: the periodic updates remain.
  virtual void WatchChanges(std::function<void()> changed) = 0;
  virtual void StopWatching() = 0;
};

}  // namespace kd
