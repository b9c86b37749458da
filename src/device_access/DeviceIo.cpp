#include "device_access/DeviceIo.h"

#include <cstdlib>
#include <mutex>

#include "device_access/CommandTrace.h"
#include "platform/linux/LinuxDeviceIo.h"
#include "sim/SimDeviceIo.h"

namespace kd {

namespace {

std::mutex g_mutex;
std::unique_ptr<IDeviceIo> g_deviceIo;

std::unique_ptr<IDeviceIo> CreateDefaultDeviceIo() {
  const char* folder = std::getenv("RODAR_SIMULATION");
  std::unique_ptr<IDeviceIo> io =
      (folder && *folder) ? CreateBrokerRoutedDeviceIo(CreateSimulatedDeviceIo(folder))
                           : CreateLinuxDeviceIo();
  if (CommandTraceRequested()) {
    io = CreateTracingDeviceIo(std::move(io), WriteTraceLineToStandardError);
  }
  return io;
}

}  // namespace

IDeviceIo& DeviceIo() {
  std::lock_guard lock(g_mutex);
  if (!g_deviceIo) g_deviceIo = CreateDefaultDeviceIo();
  return *g_deviceIo;
}

std::unique_ptr<IDeviceIo> SetDeviceIo(std::unique_ptr<IDeviceIo> io) {
  std::lock_guard lock(g_mutex);
  g_deviceIo.swap(io);
  return io;
}

}  // namespace kd
