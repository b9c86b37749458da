// RODAR: the interactive disk-health monitor.
#include "channel/ServiceClient.h"
#include "programs/RODAR/RodarEntry.h"
#include "programs/wiring/DefaultDevices.h"

int main(int argc, char** argv) {
  kd::InstallDefaultDeviceAccess();
  // Settings files that this user may not write fall back to the privileged service.
  kd::InstallChannelIniService();
  return kd::RodarMain(argc, argv);
}
