#include "device_access/DeviceSystem.h"

#include <cstdlib>
#include <mutex>

#include "platform/linux/LinuxDiscovery.h"
#include "sim/SimDeviceSystem.h"

namespace kd {

namespace {

std::mutex gSystemMutex;
std::unique_ptr<IDeviceSystem> gSystem;

std::unique_ptr<IDeviceSystem> CreateDefaultDeviceSystem() {
  const char* folder = std::getenv("RODAR_SIMULATION");
  if (folder && *folder) return CreateSimulatedDeviceSystem(folder);
  return std::make_unique<TLinuxDeviceSystem>();
}

}  // namespace

// The simulated drives when RODAR_SIMULATION names a folder, the kernel's devices otherwise,
// until a test installs another implementation.
IDeviceSystem& DeviceSystem() {
  std::lock_guard lock(gSystemMutex);
  if (!gSystem) gSystem = CreateDefaultDeviceSystem();
  return *gSystem;
}

std::unique_ptr<IDeviceSystem> SetDeviceSystem(std::unique_ptr<IDeviceSystem> system) {
  std::lock_guard lock(gSystemMutex);
  std::swap(gSystem, system);
  return system;
}

}  // namespace kd
