#include "channel/ChannelNames.h"

#include <mutex>

#include "foundation/KDError.h"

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
  return {"", "/run/devbroker/channel.sock"};
}

TChannelPlacement CurrentChannelPlacement() {
  std::lock_guard lock(PlacementMutex());
  return Placement();
}

void SetChannelPlacement(const TChannelPlacement& placement) {
  if (placement.ObjectPrefix.find('/') != std::string::npos) {
    throw EKDError("Channel object prefix may not hold '/'");
  }
  std::lock_guard lock(PlacementMutex());
  Placement() = placement;
}

std::string PosixObjectName(std::string_view name) {
  // Only the part after the namespace ("Global\") names the object.
  const auto slash = name.rfind('\\');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return "/" + CurrentChannelPlacement().ObjectPrefix + std::string(name);
}

}  // namespace kd
