/*
 * Chooses between the simulated drives and the kernel from the RODAR_SIMULATION variable, and
 * installs factories that build the chosen carrier and device system when they are first asked
 * for.
 */
#include "programs/wiring/DefaultDevices.h"

#include <cstdlib>
#include <memory>

#include "channel/BrokerRoutedDeviceIo.h"
#include "device_access/CommandTrace.h"
#include "device_access/DeviceIo.h"
#include "device_access/DeviceSystem.h"
#include "platform/linux/LinuxDeviceIo.h"
#include "platform/linux/LinuxDiscovery.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDeviceSystem.h"

namespace kd {

namespace {

const char* SimulationFolder() {
  const char* folder = std::getenv("RODAR_SIMULATION");
  // An empty value counts as unset, so "RODAR_SIMULATION=" selects the kernel.
  return (folder && *folder) ? folder : nullptr;
}

std::unique_ptr<IDeviceIo> CreateDefaultDeviceIo() {
  const char* folder = SimulationFolder();
  std::unique_ptr<IDeviceIo> io =
      folder ? CreateBrokerRoutedDeviceIo(CreateSimulatedDeviceIo(folder)) : CreateLinuxDeviceIo();
  if (CommandTraceRequested()) {
    // Tracing wraps whichever carrier was chosen, so it sees every command from the outside.
    io = CreateTracingDeviceIo(std::move(io), WriteTraceLineToStandardError);
  }
  return io;
}

std::unique_ptr<IDeviceSystem> CreateDefaultDeviceSystem() {
  if (const char* folder = SimulationFolder()) return CreateSimulatedDeviceSystem(folder);
  return std::make_unique<TLinuxDeviceSystem>();
}

}  // namespace

void InstallDefaultDeviceAccess() {
  // Only function pointers are stored here; nothing is built until a factory is called.
  SetDefaultDeviceIoFactory(&CreateDefaultDeviceIo);
  SetDefaultDeviceSystemFactory(&CreateDefaultDeviceSystem);
}

}  // namespace kd
