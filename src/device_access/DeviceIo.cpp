/*
 * Holds the process-wide IDeviceIo under one mutex. It is created on first use from the installed
 * factory, and SetDeviceIo can replace it.
 */
#include "device_access/DeviceIo.h"

#include <mutex>

#include "foundation/KDError.h"

namespace kd {

namespace {

std::mutex g_mutex;
std::unique_ptr<IDeviceIo> g_deviceIo;
TDeviceIoFactory g_factory = nullptr;

}  // namespace

IDeviceIo& DeviceIo() {
  std::lock_guard lock(g_mutex);
  if (!g_deviceIo) {
    // DeviceIo raises while no instance is set and no factory is installed.
    if (!g_factory) throw EKDError("No device access installed");
    g_deviceIo = g_factory();
  }
  return *g_deviceIo;
}

void SetDefaultDeviceIoFactory(TDeviceIoFactory factory) {
  std::lock_guard lock(g_mutex);
  g_factory = factory;
}

// Returns the previous instance, so it stays alive while references obtained from DeviceIo() still
// point at it.
std::unique_ptr<IDeviceIo> SetDeviceIo(std::unique_ptr<IDeviceIo> io) {
  std::lock_guard lock(g_mutex);
  g_deviceIo.swap(io);
  return io;
}

}  // namespace kd
