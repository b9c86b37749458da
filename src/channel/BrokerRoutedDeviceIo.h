// The two roads to devbroker that an ordinary user's RODAR needs on top of a carrier of its own
// (the kernel's, or the simulated drives'); broker/Broker.h explains why they exist:
//   - A proxy handle (a socket the broker handed out instead of a drive's descriptor): every
//     command is carried over it to the broker, which runs it on the drive and returns the
//     status, sense and data. The socket answers like a drive; READ(10) data come back zeroed.
//   - A real descriptor on which the kernel refuses a command for lack of rights (EPERM or
//     EACCES: HDIO_DRIVE_CMD, the vendor bridge CDBs and ATA PASS-THROUGH(16) need
//     CAP_SYS_RAWIO): the command goes to the broker as a command request over the channel,
//     naming the drive by the descriptor's path. Only commands of at most 512 data bytes fit the
//     record; a larger refused command keeps the kernel's error.
// Either way an error is the broker's or the channel's text, and the transport adds its usual
// context around it.
#pragma once

#include <cstdint>
#include <memory>

#include "device_access/DeviceIo.h"

namespace kd {

// Adds the roads to the broker to another implementation (the kernel's, or the simulated
// drives', whose handles a broker serving a simulation folder may replace by proxies).
std::unique_ptr<IDeviceIo> CreateBrokerRoutedDeviceIo(std::unique_ptr<IDeviceIo> inner);

// How long a command over a proxy handle may take before the handle is given up.
inline constexpr uint32_t kProxyCommandTimeout = 60000;  // ms

}  // namespace kd
