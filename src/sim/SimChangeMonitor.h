// Simulated drives coming and going: inotify on the simulation folder.
//
// An entry that appears (a NAME.blob created, written or moved in; a NAME/ folder created or
// moved in, or its drive.ini written later) is an arrival of its disk; an entry that is deleted
// or moved away is a removal. Names beginning with "." (the simulator's state) and other files
// are not drives and raise nothing. The callback gets the disk's instance identifier and runs
// on the monitor's own thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device_access/DeviceSystem.h"
#include "foundation/UniqueFd.h"

namespace kd {

// What one inotify event in the folder (or, with `inEntry`, in an entry's own folder) means:
// nullopt when it is no arrival or removal of a drive.
std::optional<TDeviceChange> ClassifySimFolderEvent(uint32_t mask, std::string_view name,
                                                    bool inEntry);

class TSimChangeMonitor final : public IDeviceChangeMonitor {
 public:
  explicit TSimChangeMonitor(std::string folder);
  ~TSimChangeMonitor() override;

  // Raises EKDError with the system's text when the folder cannot be watched.
  void Start(TDeviceChangeCallback callback) override;
  void Stop() noexcept override;

 private:
  void Run();
  void WatchEntry(const std::string& name);
  void UnwatchEntry(const std::string& name);

  std::string FFolder;
  TDeviceChangeCallback FCallback;
  TUniqueFd FInotify;
  TUniqueFd FStopEvent;
  int FFolderWatch = -1;
  std::map<int, std::string> FEntryWatches;  // watch descriptor -> entry folder name
  std::thread FThread;
};

}  // namespace kd
