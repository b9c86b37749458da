#include "device_access/DeviceSystem.h"

#include <mutex>

#include "platform/linux/LinuxDiscovery.h"

namespace kd {

namespace {

std::mutex gSystemMutex;
std::unique_ptr<IDeviceSystem> gSystem;

}  // namespace

// The kernel's devices until a test or the simulated drives install another implementation.
IDeviceSystem& DeviceSystem() {
  std::lock_guard lock(gSystemMutex);
  if (!gSystem) gSystem = std::make_unique<TLinuxDeviceSystem>();
  return *gSystem;
}

std::unique_ptr<IDeviceSystem> SetDeviceSystem(std::unique_ptr<IDeviceSystem> system) {
  std::lock_guard lock(gSystemMutex);
  std::swap(gSystem, system);
  return system;
}

}  // namespace kd
