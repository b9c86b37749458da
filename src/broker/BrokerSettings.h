// devbroker's settings: the command line, and the file "devbroker.conf" beside the program.
//
//   devbroker [--foreground] [--file-dir DIR] [--socket PATH] [--system-bus ADDRESS]
//
//   --foreground          stay attached to the terminal and copy the log to standard error
//                         (systemd runs the service this way); without it the program detaches
//                         into the background
//   --file-dir DIR        the directory whose INI files the service reads for RODAR (and
//                         writes for root's programs)
//   --socket PATH         the Unix-domain socket that clients connect to
//   --system-bus ADDRESS  the D-Bus address where polkit is asked (default: the system bus)
//
// devbroker.conf (INI; every key optional, the command line wins):
//   [SERVICE]
//   FILE_DIRECTORY=/opt/keldor
//   MAINTENANCE_GROUP=       where no polkit runs: the group whose members may change drives
//                            (self-tests, power and acoustic settings), besides root
//
// Defaults: the file directory is the directory that holds devbroker, the socket
// /run/devbroker/channel.sock, no maintenance group. With RODAR_SIMULATION=<folder> in the
// environment the service opens the simulated drives of that folder and no device node.
#pragma once

#include <string>
#include <vector>

namespace kd {

struct TBrokerSettings {
  bool Foreground = false;
  std::string FileDirectory;
  std::string SocketPath;
  std::string SystemBus;         // empty: the system bus
  std::string MaintenanceGroup;  // empty: none
  std::string SimulationFolder;  // empty: the kernel's disks
  std::string ProgramDirectory;  // where devbroker, RODAR and rodar-report lie (with "/")
};

// Builds the settings from the arguments (without the program name), the configuration file
// in `programDirectory` and the environment value of RODAR_SIMULATION (null when unset).
// Raises EKDError with a usage message for an unknown or incomplete argument.
TBrokerSettings ParseBrokerSettings(const std::vector<std::string>& arguments,
                                    const std::string& programDirectory,
                                    const char* simulationFolder);

// The text printed for --help and after a usage error.
const char* BrokerUsage();

}  // namespace kd
