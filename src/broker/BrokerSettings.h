// devbroker's settings: the command line, and the file "devbroker.conf" beside the program.
//
//   devbroker [--foreground] [--file-dir DIR] [--socket PATH] [--object-prefix PREFIX]
//
//   --foreground       stay attached to the terminal and copy the log to standard error
//                      (systemd runs the service this way); without it the program detaches
//                      into the background
//   --file-dir DIR     the directory whose INI files the service reads and writes for RODAR
//   --socket PATH      the Unix-domain socket that carries descriptors to the requesters
//   --object-prefix P  put before the names of the shared block and locks (side-by-side test
//                      instances; RODAR must use the same)
//
// devbroker.conf (INI; every key optional, the command line wins):
//   [SERVICE]
//   FILE_DIRECTORY=/opt/keldor
//
// Defaults: the file directory is the directory that holds devbroker, the socket
// /run/devbroker/channel.sock, no prefix. With RODAR_SIMULATION=<folder> in the environment the
// service opens the simulated drives of that folder and no device node.
#pragma once

#include <string>
#include <vector>

namespace kd {

struct TBrokerSettings {
  bool Foreground = false;
  std::string FileDirectory;
  std::string SocketPath;
  std::string ObjectPrefix;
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
