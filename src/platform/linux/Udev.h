// Owning types for libudev handles, and lookups in the udev database.
//
// The database (/run/udev/data) exists only where the udev daemon runs; a minimal system or a
// test rig has sysfs alone, so everything read from here is optional.
#pragma once

#include <libudev.h>

#include <memory>
#include <optional>
#include <string>

namespace kd {

struct TUdevDeleter {
  void operator()(udev* p) const noexcept { udev_unref(p); }
  void operator()(udev_device* p) const noexcept { udev_device_unref(p); }
  void operator()(udev_monitor* p) const noexcept { udev_monitor_unref(p); }
};

using TUdevPtr = std::unique_ptr<udev, TUdevDeleter>;
using TUdevDevicePtr = std::unique_ptr<udev_device, TUdevDeleter>;
using TUdevMonitorPtr = std::unique_ptr<udev_monitor, TUdevDeleter>;

// A new libudev context; raises EKDError when none can be had.
TUdevPtr NewUdev();

// True when the udev daemon runs (its control socket exists), so that its database and its
// processed events ("udev" netlink source) are there.
bool UdevDaemonRunning();

// A property of a device from the udev database (ID_SERIAL_SHORT, ID_FS_LABEL, ...), for a
// device path under the real /sys; nullopt when there is no database, no such device or no
// such property.
std::optional<std::string> UdevDatabaseProperty(const std::string& devicePath,
                                                const std::string& key);

}  // namespace kd
