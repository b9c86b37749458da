// The arithmetic of the update interval page.
//
// The interval between two device-list updates is kept in seconds ("UPDATE TIME SETTINGS" /
// "TIME_VALUE"). The page edits it twice: as a number typed into an edit, and with a track bar
// whose positions 1 to 50 stand for 30 to 1500 seconds in steps of 30 seconds. The track bar
// follows the edit by whole steps (the typed value div 30); a typed value off the steps or
// beyond 1500 stays as typed. The smallest interval saved is 30 seconds, however small the
// typed value; the largest is what a 32-bit setting holds.
#pragma once

#include <cstdint>

namespace kd {

inline constexpr int32_t UPDATE_INTERVAL_MIN_SECONDS = 30;
inline constexpr int32_t UPDATE_INTERVAL_STEP_SECONDS = 30;
inline constexpr int UPDATE_TRACK_MIN_POSITION = 1;
inline constexpr int UPDATE_TRACK_MAX_POSITION = 50;

// The track bar position that shows `seconds`: seconds div 30, kept within 1..50.
int UpdateTrackPosition(int64_t seconds);

// The seconds a track bar position stands for: position x 30.
int32_t UpdateTrackSeconds(int position);

// The value saved for a typed number of seconds: at least 30, at most INT32_MAX.
int32_t SavedUpdateSeconds(int64_t seconds);

}  // namespace kd
