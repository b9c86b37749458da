#include "broker/BrokerSettings.h"

#include "channel/ChannelNames.h"
#include "foundation/IniFile.h"
#include "foundation/KDError.h"

namespace kd {

const char* BrokerUsage() {
  return "Usage: devbroker [--foreground] [--file-dir DIR] [--socket PATH] "
         "[--object-prefix PREFIX]\n";
}

TBrokerSettings ParseBrokerSettings(const std::vector<std::string>& arguments,
                                    const std::string& programDirectory,
                                    const char* simulationFolder) {
  TBrokerSettings settings;
  settings.ProgramDirectory = programDirectory;
  if (!settings.ProgramDirectory.empty() && settings.ProgramDirectory.back() != '/') {
    settings.ProgramDirectory += '/';
  }
  settings.SocketPath = DefaultChannelPlacement().SocketPath;
  if (simulationFolder && *simulationFolder) settings.SimulationFolder = simulationFolder;

  TIniFile config(settings.ProgramDirectory + "devbroker.conf");
  settings.FileDirectory = config.ReadString("SERVICE", "FILE_DIRECTORY", "");
  if (settings.FileDirectory.empty()) settings.FileDirectory = settings.ProgramDirectory;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw EKDError(Format("Missing value of %s", a.c_str()));
      return arguments[++i];
    };
    if (a == "--foreground") {
      settings.Foreground = true;
    } else if (a == "--file-dir") {
      settings.FileDirectory = value();
    } else if (a == "--socket") {
      settings.SocketPath = value();
    } else if (a == "--object-prefix") {
      settings.ObjectPrefix = value();
    } else {
      throw EKDError(Format("Unknown argument %s", a.c_str()));
    }
  }
  return settings;
}

}  // namespace kd
