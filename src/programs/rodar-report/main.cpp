// rodar-report: prints the health report of every disk, or runs a drive's self-test, from the
// command line (cli/ReportCommand.h).
#include <iostream>
#include <string>
#include <vector>

#include "channel/ServiceClient.h"
#include "cli/ReportCommand.h"
#include "programs/wiring/DefaultDevices.h"

int main(int argc, char** argv) {
  kd::InstallDefaultDeviceAccess();
  // Settings and device files that this user may not write fall back to the privileged service.
  kd::InstallChannelIniService();
  return kd::RunReportCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                              std::cerr);
}
