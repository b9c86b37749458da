// The names, sizes and time-outs that RODAR and devbroker agree on.
//
// Each of the three channel objects is known by a GUID name. On this system each name becomes
// one POSIX shared-memory object: "/<prefix>{GUID}" (the prefix is empty in a normal install).
// The shared block is a 4096-byte object; each lock is an empty object whose first byte carries
// an open-file-description lock (see Mutex.h). Descriptors travel from the broker to a client
// over a Unix-domain socket whose path is fixed here as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kd {

inline constexpr std::string_view kSharedBlockName =
    "Global\\{C191EC3A-2377-451D-A402-46FE2125A5F4}";
inline constexpr std::string_view kBlockLockName = "Global\\{CC840A27-04F7-4CC4-B639-D53BC3A237F9}";
inline constexpr std::string_view kChannelLockName =
    "Global\\{155BEC47-ABA8-403F-8EEE-26B5A4E4182A}";

inline constexpr uint32_t kSharedBlockSize = 4096;
inline constexpr uint32_t kBlockLockTimeout = 10000;   // ms, every copy into or out of the block
inline constexpr uint32_t kChannelLockTimeout = 5000;  // ms, one client's whole exchange
inline constexpr uint32_t kReplyTimeout = 5000;        // ms a client waits for the reply
inline constexpr uint32_t kReplyPollInterval = 1;      // ms between two looks at the block

// Where the channel's objects live. Tests move them so that parallel runs and an installed
// broker never meet.
struct TChannelPlacement {
  std::string ObjectPrefix;  // put before "{GUID}" in every shared-memory name; no '/'
  std::string SocketPath;    // the broker's Unix-domain socket
};

// The placement of an installed system: no prefix, "/run/devbroker/channel.sock".
TChannelPlacement DefaultChannelPlacement();

// The placement in use by this process.
TChannelPlacement CurrentChannelPlacement();

// Replaces the placement for this process (tests, and the broker's test switch). A prefix that
// holds '/' raises EKDError.
void SetChannelPlacement(const TChannelPlacement& placement);

// The POSIX shared-memory name of a channel object: "Global\{GUID}" -> "/<prefix>{GUID}".
std::string PosixObjectName(std::string_view name);

}  // namespace kd
