// What RODAR and devbroker agree on besides the records: where the broker's socket lies and
// how long a client waits.
#pragma once

#include <cstdint>
#include <string>

namespace kd {

inline constexpr uint32_t kReplyTimeout = 5000;  // ms a client waits for a reply

// Where the channel lives. Tests move it so that parallel runs and an installed broker never
// meet.
struct TChannelPlacement {
  std::string SocketPath;  // the broker's Unix-domain socket
};

// The placement of an installed system: "/run/devbroker/channel.sock".
TChannelPlacement DefaultChannelPlacement();

// The placement in use by this process.
TChannelPlacement CurrentChannelPlacement();

// Replaces the placement for this process (tests, and the broker's --socket switch).
void SetChannelPlacement(const TChannelPlacement& placement);

}  // namespace kd
