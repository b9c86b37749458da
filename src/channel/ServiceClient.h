// RODAR's side of the requests to devbroker: what a settings file, a drive or a refused
// command falls back to when the program may not do the thing itself.
//
// Each exchange opens a connection of its own to the broker's socket (BrokerSocket.h), sends
// its request record and reads the reply record, and reports the service's error text,
// "Illegal service reply" for a reply of the wrong kind, or the channel's own errors
// ("Service connection error; <system text>" when no broker listens, "Data transfer time limit
// exceeded" when it does not answer within 5000 ms).
#pragma once

#include <memory>
#include <string>

#include "channel/ChannelRecords.h"
#include "foundation/IniService.h"

namespace kd {

// Reads and writes one INI value through the service.
class TChannelIniService : public IIniService {
 public:
  std::string ReadString(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override;
  void WriteString(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) override;
};

// Makes every settings file of this process fall back to the service.
void InstallChannelIniService();

// Asks the service to open a device path for this process (the fallback of a device's
// OpenHandle); returns the descriptor, owned by the caller and closed like any other. It is the
// drive itself when this process could have opened it (root, the disk group), otherwise a proxy
// handle that carries commands to the service (ProxyChannel.h); the device I/O treats both
// alike. "Device opening error" when the service answered without a descriptor.
int RequestDeviceHandle(const std::string& path);

// Has the service carry out one command on a whole disk (ProcessId is filled in here): the
// road of a command that the kernel refused on a descriptor this process holds.
TCommandReply RequestCommand(TCommandRequest request);

}  // namespace kd
