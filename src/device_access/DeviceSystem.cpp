/*
 * Keeps the one process-wide IDeviceSystem behind a single mutex. DeviceSystem() builds it lazily
 * from the installed factory, and SetDeviceSystem swaps a replacement in and hands the old one
 * back.
 */
#include "device_access/DeviceSystem.h"

#include <mutex>

#include "foundation/KDError.h"

namespace kd {

namespace {

std::mutex gSystemMutex;
std::unique_ptr<IDeviceSystem> gSystem;
TDeviceSystemFactory gFactory = nullptr;

}  // namespace

IDeviceSystem& DeviceSystem() {
  std::lock_guard lock(gSystemMutex);
  if (!gSystem) {
    // This is raised on every call until a factory is installed, and nothing is stored.
    if (!gFactory) throw EKDError("No device system installed");
    gSystem = gFactory();
  }
  return *gSystem;
}

void SetDefaultDeviceSystemFactory(TDeviceSystemFactory factory) {
  std::lock_guard lock(gSystemMutex);
  gFactory = factory;
}

std::unique_ptr<IDeviceSystem> SetDeviceSystem(std::unique_ptr<IDeviceSystem> system) {
  std::lock_guard lock(gSystemMutex);
  std::swap(gSystem, system);
  return system;
}

}  // namespace kd
