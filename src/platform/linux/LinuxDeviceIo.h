// The kernel's carriers: block device nodes opened read-write, SCSI commands and ATA PASS-THROUGH
// over SG_IO, and the HDIO ATA ioctls; and the two roads to devbroker that an ordinary user's
// RODAR needs on top of them (channel/BrokerRoutedDeviceIo.h).
#pragma once

#include <memory>

#include "channel/BrokerRoutedDeviceIo.h"
#include "device_access/DeviceIo.h"

namespace kd {

// The kernel's carriers with both roads to the broker: what RODAR uses.
std::unique_ptr<IDeviceIo> CreateLinuxDeviceIo();

// The kernel's carriers alone: what devbroker itself uses. A failing system call raises
// ESystemCallError (errno kept, message = the system's text).
std::unique_ptr<IDeviceIo> CreateKernelDeviceIo();

}  // namespace kd
