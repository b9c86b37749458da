/*
 * Checks SummarizeDriveStates against a table of per-drive state bytes. The summary takes the tray
 * state of the worst drive. AlarmIndex points at the first drive in that worst state, or is -1
 * when no drive raises an alarm.
 */
#include <gtest/gtest.h>

#include <vector>

#include "monitor/TraySummary.h"

namespace kd {
namespace {

TEST(TraySummary, TheWorstDriveDecidesAndTheFirstOfThemIsTheAlarm) {
  using enum TTrayState;
  // In these cases 1 is good, 2, 4 and 5 are warnings, and 3 is danger; 0 and unknown bytes such
  // as 9 count as not judged, and drives that are only not judged still summarize as good.
  struct TCase {
    const char* Title;
    std::vector<uint8_t> States;
    TTrayState Expected;
    int AlarmIndex;
  } cases[] = {
      {"no drives", {}, tsNone, -1},
      {"one good drive", {1}, tsGood, -1},
      {"no judgement beside a good drive", {0, 1}, tsGood, -1},
      {"only drives without judgement", {0, 0}, tsGood, -1},
      {"warning then danger", {2, 3}, tsDanger, 1},
      {"danger then warning", {3, 2}, tsDanger, 0},
      {"too hot", {1, 4}, tsWarning, 1},
      {"changed attribute", {5, 1}, tsWarning, 0},
      {"first of several warnings", {1, 4, 2, 5}, tsWarning, 1},
      {"first of two in danger", {2, 3, 1, 3}, tsDanger, 1},
      {"unknown value counts as not judged", {9, 1}, tsGood, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    const TTraySummary summary = SummarizeDriveStates(c.States);
    EXPECT_EQ(summary.State, c.Expected);
    EXPECT_EQ(summary.AlarmIndex, c.AlarmIndex);
  }
}

}  // namespace
}  // namespace kd
