// The command trace: with RODAR_TRACE_COMMANDS=1 every command is written to standard error, one
// line each, before it is sent. It wraps whichever IDeviceIo is in use (the kernel or the
// simulated drives), so both show the same trace.
//
//   CDB 12 00 00 00 C0 00        a SCSI command, bridge commands included
//   ATA 3 D0 01 00 4F C2 A0 B0   a direct ATA command: access type, then the 7 register bytes
//   NVME 06 00000000 00000001 00000000 00000000 00000000 00000000 00000000
//                                an NVMe admin command: opcode, NSID, command dwords 10 to 15
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "device_access/DeviceIo.h"

namespace kd {

std::string SCSITraceLine(std::span<const uint8_t> cdb);
std::string ATATraceLine(TDeviceAccessType kind, const TATARegisters& registers);
std::string NVMeTraceLine(const TNVMeCommand& command);

// Receives one trace line (without its line end).
using TTraceSink = std::function<void(std::string_view line)>;

// Writes the line and a line end to standard error in one write.
void WriteTraceLineToStandardError(std::string_view line);

// True when RODAR_TRACE_COMMANDS asks for the trace (set, and neither empty nor "0").
bool CommandTraceRequested();

std::unique_ptr<IDeviceIo> CreateTracingDeviceIo(std::unique_ptr<IDeviceIo> inner, TTraceSink sink);

}  // namespace kd
