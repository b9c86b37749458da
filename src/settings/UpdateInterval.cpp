/*
 * Converts the update interval between typed seconds, track bar positions and the stored value,
 * clamping each into its range.
 */
#include "settings/UpdateInterval.h"

#include <algorithm>
#include <limits>

namespace kd {

int UpdateTrackPosition(int64_t seconds) {
  // Integer division drops the remainder: 95 seconds gives position 3, while 10 gives 0, which is
  // raised to 1, and 2000 gives 66, which is kept at 50.
  const int64_t position = seconds / UPDATE_INTERVAL_STEP_SECONDS;
  return static_cast<int>(
      std::clamp<int64_t>(position, UPDATE_TRACK_MIN_POSITION, UPDATE_TRACK_MAX_POSITION));
}

int32_t UpdateTrackSeconds(int position) {
  return static_cast<int32_t>(
             std::clamp(position, UPDATE_TRACK_MIN_POSITION, UPDATE_TRACK_MAX_POSITION)) *
         UPDATE_INTERVAL_STEP_SECONDS;
}

int32_t SavedUpdateSeconds(int64_t seconds) {
  return static_cast<int32_t>(std::clamp<int64_t>(seconds, UPDATE_INTERVAL_MIN_SECONDS,
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace kd
