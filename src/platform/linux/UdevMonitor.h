// Disks coming and going, from udev: a netlink monitor on the "block" subsystem, filtered to
// whole disks, read on a thread of its own that calls back for each disk added or removed.
//
// Where the udev daemon runs, the monitor listens to its processed events (device nodes and
// links exist by then); on a system with sysfs alone it listens to the kernel's own events.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device_access/DeviceSystem.h"
#include "foundation/StopEvent.h"
#include "platform/linux/Sysfs.h"
#include "platform/linux/Udev.h"

namespace kd {

// What one udev event means for the device list: an arrival or removal of a disk that the
// enumeration would list, nothing otherwise (partitions, "change" events, virtual disks).
std::optional<TDeviceChange> ClassifyUevent(std::string_view action, std::string_view devtype,
                                            std::string_view devicePath);

class TUdevMonitor final : public IDeviceChangeMonitor {
 public:
  // `source` is "udev" or "kernel"; empty chooses by whether the udev daemon runs.
  explicit TUdevMonitor(std::string source = {});
  ~TUdevMonitor() override;

  void Start(TDeviceChangeCallback callback) override;
  void Stop() noexcept override;

  // The netlink source in use once started.
  const std::string& Source() const { return FSource; }

 private:
  void Run();

  std::string FSource;
  TDeviceChangeCallback FCallback;
  TUdevPtr FUdev;
  TUdevMonitorPtr FMonitor;
  TStopEvent FStopEvent;  // an eventfd that wakes the thread to end
  std::thread FThread;
};

}  // namespace kd
