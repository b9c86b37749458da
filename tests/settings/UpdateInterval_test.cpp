/*
 * Tests how the update interval in seconds maps to track bar positions 1 to 50 in 30-second steps,
 * and to the saved value.
 */
#include "settings/UpdateInterval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kd {
namespace {

// Positions use whole 30-second steps, so 89 s gives 2 and 1529 s gives 50. Anything below 30 s
// clamps to 1 and anything above the top step to 50.
TEST(UpdateInterval, TrackBarFollowsTheSecondsByWholeStepsWithinItsRange) {
  struct TCase {
    int64_t Seconds;
    int Position;
  } cases[] = {{60, 2}, {30, 1}, {89, 2}, {1500, 50}, {1529, 50},
               {10, 1}, {0, 1},  {-5, 1}, {3000, 50}, {int64_t{1} << 40, 50}};
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateTrackPosition(c.Seconds), c.Position) << c.Seconds;
  }
}

TEST(UpdateInterval, TrackPositionsStandForStepsOfThirtySeconds) {
  struct TCase {
    int Position;
    int32_t Seconds;
  } cases[] = {{1, 30}, {2, 60}, {50, 1500}, {0, 30}, {51, 1500}};
  for (const auto& c : cases) EXPECT_EQ(UpdateTrackSeconds(c.Position), c.Seconds) << c.Position;
}

// Typed values below 30 become 30, and values too large for int32 are capped at its maximum.
TEST(UpdateInterval, SavedSecondsAreAtLeastThirtyAndFitTheSetting) {
  struct TCase {
    int64_t Typed;
    int32_t Saved;
  } cases[] = {{10, 30},       {0, 30},
               {-1, 30},       {30, 30},
               {45, 45},       {1500, 1500},
               {86400, 86400}, {int64_t{9999999999}, std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) EXPECT_EQ(SavedUpdateSeconds(c.Typed), c.Saved) << c.Typed;
}

}  // namespace
}  // namespace kd
