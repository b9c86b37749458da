// RODAR: the interactive disk-health monitor.
#include "channel/ServiceClient.h"
#include "monitor/qt/RodarEntry.h"

int main(int argc, char** argv) {
  // Settings files that this user may not write fall back to the privileged service.
  kd::InstallChannelIniService();
  return kd::RodarMain(argc, argv);
}
