// The kernel's carriers: block device nodes opened read-write, SCSI commands and ATA PASS-THROUGH
// over SG_IO, and the HDIO ATA ioctls.
#pragma once

#include <memory>

#include "device_access/DeviceIo.h"

namespace kd {

// A failing system call raises ESystemCallError (errno kept, message = the system's text).
std::unique_ptr<IDeviceIo> CreateLinuxDeviceIo();

}  // namespace kd
