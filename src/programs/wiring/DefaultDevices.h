// The composition root of device access, shared by the three programs (and the test programs):
// which carrier and which device system serve DeviceIo() and DeviceSystem().
#pragma once

namespace kd {

// Installs the default factories: the simulated drives of the folder named by RODAR_SIMULATION
// when that variable is set (their handles routed to the broker like the kernel's), the kernel
// otherwise; commands are traced to standard error when RODAR_TRACE_COMMANDS asks for it.
void InstallDefaultDeviceAccess();

}  // namespace kd
