/*
 * Creates libudev contexts and reads single properties from the udev database, handing back owning
 * handles or optionals so that callers never unref anything themselves.
 */
#include "platform/linux/Udev.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/KDError.h"

namespace kd {

TUdevPtr NewUdev() {
  TUdevPtr context(udev_new());
  // When udev_new fails and errno is 0, ENOMEM is raised instead, so the raised error never
  // carries code 0.
  if (!context) RaiseSystemError(errno ? errno : ENOMEM);
  return context;
}

bool UdevDaemonRunning() {
  return ::access("/run/udev/control", F_OK) == 0;
}

std::optional<std::string> UdevDatabaseProperty(const std::string& devicePath,
                                                const std::string& key) {
  // Checked before any context is made, so a system without the udev database returns nullopt at
  // once.
  if (::access("/run/udev/data", F_OK) != 0) return std::nullopt;
  TUdevPtr context(udev_new());
  if (!context) return std::nullopt;
  // The device path begins at "/devices/", so prefixing "/sys" gives the real sysfs path; an empty
  // property value is treated as absent below.
  const std::string syspath = "/sys" + devicePath;
  TUdevDevicePtr device(udev_device_new_from_syspath(context.get(), syspath.c_str()));
  if (!device) return std::nullopt;
  const char* value = udev_device_get_property_value(device.get(), key.c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace kd
