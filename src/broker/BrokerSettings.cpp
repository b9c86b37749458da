/*
 * Builds devbroker's settings in three layers, each later one overriding the one before. First
 * come the defaults: the program directory and the channel's default socket path. Next come the
 * FILE_DIRECTORY and MAINTENANCE_GROUP keys of devbroker.conf in that directory. Last come the
 * command-line options. BrokerUsage only supplies the help text and shares no state with the
 * parser.
 */
#include "broker/BrokerSettings.h"

#include "channel/ChannelNames.h"
#include "foundation/IniFile.h"
#include "foundation/KDError.h"

namespace kd {

// The text is a string literal, so the returned pointer stays valid for the whole run and the
// caller never frees it.
const char* BrokerUsage() {
  return "Usage: devbroker [--foreground] [--file-dir DIR] [--socket PATH] [--system-bus ADDRESS]\n"
         "\n"
         "devbroker runs as root and does for RODAR and rodar-report what an ordinary user may\n"
         "not do: it opens whole disks and carries out the commands this system sends them.\n"
         "\n"
         "What it guarantees:\n"
         "  - only the commands of its allow list (identify, S.M.A.R.T., self-tests, power and\n"
         "    acoustic settings, standby, the caching page, READ VERIFY), nothing that writes\n"
         "    data; a user who may not read the disk never receives its contents;\n"
         "  - only whole disks of this system (SCSI and SATA disks, NVMe namespaces), never\n"
         "    partitions, optical drives, loop, zram, ram, dm, md or nbd devices;\n"
         "  - each client on a connection of its own: no user can block, read or forge another\n"
         "    user's requests; limits per user on connections and requests;\n"
         "  - commands that change a drive (self-tests, power and acoustic settings, standby,\n"
         "    the caching page) need polkit's authorisation (org.keldor.devbroker.drive-\n"
         "    maintenance), or without polkit root or the MAINTENANCE_GROUP of devbroker.conf;\n"
         "  - settings files of the program folder are read for anyone, written for root only,\n"
         "    and never through a symbolic link; it refuses to start when a folder there is\n"
         "    writable by group or others.\n"
         "What it does not: the check that a client runs RODAR or rodar-report is no proof of\n"
         "identity (a user controls his own processes); the guarantees above do not rest on it.\n";
}

TBrokerSettings ParseBrokerSettings(const std::vector<std::string>& arguments,
                                    const std::string& programDirectory,
                                    const char* simulationFolder) {
  TBrokerSettings settings;
  settings.ProgramDirectory = programDirectory;
  // The slash lets the file name be appended directly: "/opt/keldor" becomes "/opt/keldor/" and so
  // "/opt/keldor/devbroker.conf". An empty directory stays empty and leaves the name relative.
  if (!settings.ProgramDirectory.empty() && settings.ProgramDirectory.back() != '/') {
    settings.ProgramDirectory += '/';
  }
  settings.SocketPath = DefaultChannelPlacement().SocketPath;
  // A null pointer and an empty value both mean no simulation.
  if (simulationFolder && *simulationFolder) settings.SimulationFolder = simulationFolder;

  TIniFile config(settings.ProgramDirectory + "devbroker.conf");
  settings.FileDirectory = config.ReadString("SERVICE", "FILE_DIRECTORY", "");
  settings.MaintenanceGroup = config.ReadString("SERVICE", "MAINTENANCE_GROUP", "");
  // An empty or missing key falls back to the program directory before the arguments are read, so
  // --file-dir still overrides it.
  if (settings.FileDirectory.empty()) settings.FileDirectory = settings.ProgramDirectory;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // For ["--socket", "/tmp/s"], i moves from 0 to 1 here and the loop's increment ends it at 2,
    // so a value is never read as an option. A trailing "--socket" with no value raises instead.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw EKDError(Format("Missing value of %s", a.c_str()));
      return arguments[++i];
    };
    // A repeated option simply overwrites the earlier value, so the last one wins.
    if (a == "--foreground") {
      settings.Foreground = true;
    } else if (a == "--file-dir") {
      settings.FileDirectory = value();
    } else if (a == "--socket") {
      settings.SocketPath = value();
    } else if (a == "--system-bus") {
      settings.SystemBus = value();
    } else {
      throw EKDError(Format("Unknown argument %s", a.c_str()));
    }
  }
  return settings;
}

}  // namespace kd
