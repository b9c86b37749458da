// The NVMe admin commands the broker carries out for a requester, in the shape this system
// sends them:
//   IDENTIFY (06h) of a namespace (CNS 00h, a namespace ID) or of the controller (CNS 01h,
//     namespace ID 0), 4096 bytes in;
//   GET LOG PAGE (02h) of the error information (01h, at most 4096 bytes), SMART / health
//     information (02h, at most 512 bytes) and device self-test (06h, at most 564 bytes) logs,
//     read from offset 0, for the controller (namespace ID 0 or FFFFFFFFh);
//   DEVICE SELF-TEST (14h) short (1h), extended (2h) or abort (Fh), no data;
//   GET FEATURES (0Ah) of the temperature threshold (04h), no data.
// Every field the command does not use must be zero. Refused, among everything else: FORMAT
// NVM, SANITIZE, firmware download and commit, SET FEATURES, namespace management and
// attachment, security send and receive, vendor opcodes, every I/O command.
#pragma once

#include <cstdint>

#include "device_access/TransportTypes.h"

namespace kd {

// The direction and size of an allowed NVMe admin command.
struct TNVMeRule {
  TDataDirection Direction = ddNone;
  uint32_t Size = 0;
};

// Checks one NVMe admin command with the direction and data length of its request (the
// command's own transfer size, at most the 512 bytes a request record states). Raises
// EKDError "Command not allowed (NVMe <opcode>h[, <why>])" for a refused one.
TNVMeRule CheckNVMeCommand(const TNVMeCommand& command, TDataDirection direction,
                           uint32_t dataLength);

}  // namespace kd
