// The device I/O of the simulated drives: IDeviceIo over a simulation folder.
//
// A drive's device path is its entry's path, <folder>/NAME.blob or <folder>/NAME. Open()
// opens that entry read-only and returns the real file descriptor, so a handle behaves like a
// real one: Close() is close(), it can be passed to another process, and an entry that has
// vanished fails to open with the system's error. Commands find their drive again from the
// descriptor's device and inode numbers. The drive's data is loaded once per entry version and
// kept in memory; only the small state record is read and written per command.
#pragma once

#include <memory>
#include <string>

#include "device_access/DeviceIo.h"
#include "sim/SimDevice.h"

namespace kd {

std::unique_ptr<IDeviceIo> CreateSimulatedDeviceIo(const std::string& folder);

// The same with another clock and way of waiting (tests, benchmarks).
std::unique_ptr<IDeviceIo> CreateSimulatedDeviceIo(const std::string& folder,
                                                   TSimEnvironment environment);

}  // namespace kd
