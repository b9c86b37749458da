/*
 * Keeps the process's channel placement in a function-local static, first set to the installed
 * default, and reads or replaces it under one mutex; readers get a copy.
 */
#include "channel/ChannelNames.h"

#include <mutex>

namespace kd {
namespace {

std::mutex& PlacementMutex() {
  static std::mutex m;
  return m;
}

TChannelPlacement& Placement() {
  static TChannelPlacement placement = DefaultChannelPlacement();
  return placement;
}

}  // namespace

TChannelPlacement DefaultChannelPlacement() {
  return {"/run/devbroker/channel.sock"};
}

TChannelPlacement CurrentChannelPlacement() {
  std::lock_guard lock(PlacementMutex());
  return Placement();
}

void SetChannelPlacement(const TChannelPlacement& placement) {
  std::lock_guard lock(PlacementMutex());
  Placement() = placement;
}

}  // namespace kd
