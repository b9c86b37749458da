/*
 * Tests THealthNotices, which turns the state of each named drive at each refresh into notices:
 * worse, arrived bad, or recovered, each carrying the new state. Update takes the current states
 * and returns that refresh's notices. Known hands the remembered states to the constructor of the
 * next run, so nothing that was already reported repeats.
 */
#include "monitor/HealthNotices.h"

#include <gtest/gtest.h>

namespace kd {
namespace {

// Drive states as small numbers; the cases show warning and changed treated as the same severity,
// and kNone as no judgement at all.
constexpr uint8_t kNone = 0, kGood = 1, kWarning = 2, kDanger = 3, kHot = 4, kChanged = 5;

// Joins the notices as name, a colon, the kind and the state number, separated by commas; no
// notices gives an empty string.
std::string Kinds(const std::vector<THealthNotice>& notices) {
  std::string text;
  for (const THealthNotice& n : notices) {
    if (!text.empty()) text += ",";
    text += n.DeviceName + ":";
    switch (n.Kind) {
      case THealthNoticeKind::hnWorse:
        text += "worse";
        break;
      case THealthNoticeKind::hnArrivedBad:
        text += "arrived";
        break;
      case THealthNoticeKind::hnRecovered:
        text += "recovered";
        break;
    }
    text += std::to_string(n.State);
  }
  return text;
}

TEST(HealthNotices, OneNoticePerChangeThatMatters) {
  const struct {
    const char* Name;
    std::vector<uint8_t> States;  // the drive's state at each refresh
    std::vector<std::string> Expected;
  } cases[] = {
      {"good stays quiet", {kGood, kGood}, {"", ""}},
      {"good to warning to danger", {kGood, kWarning, kWarning, kDanger}, {"", "d:worse2", "", "d:worse3"}},
      {"good to too hot and back", {kGood, kHot, kGood}, {"", "d:worse4", "d:recovered1"}},
      {"watched change counts as worse", {kGood, kChanged}, {"", "d:worse5"}},
      {"arrives in danger", {kDanger, kDanger}, {"d:arrived3", ""}},
      {"arrives good, no notice", {kGood}, {""}},
      {"better but not well is quiet", {kDanger, kWarning, kGood}, {"d:arrived3", "", "d:recovered1"}},
      {"same severity, other state", {kWarning, kChanged}, {"d:arrived2", ""}},
      {"no judgement is ignored", {kNone, kDanger, kNone, kDanger}, {"", "d:arrived3", "", ""}},
  };
  // Every case starts a new THealthNotices, so the first state of each case is the drive's
  // arrival.
  for (const auto& c : cases) {
    THealthNotices notices;
    for (size_t i = 0; i < c.States.size(); ++i) {
      EXPECT_EQ(Kinds(notices.Update({{"d", c.States[i]}})), c.Expected[i]) << c.Name << " #" << i;
    }
  }
}

TEST(HealthNotices, StatesKnownFromTheLastRunAreNotReportedAgain) {
  THealthNotices first;
  first.Update({{"a", kGood}, {"b", kDanger}});
  // The next run starts from what the first one reported.
  THealthNotices next(first.Known());
  EXPECT_EQ(Kinds(next.Update({{"a", kGood}, {"b", kDanger}, {"c", kHot}})), "c:arrived4");
  // A drive that went away and comes back unchanged says nothing; a changed one does.
  EXPECT_EQ(Kinds(next.Update({{"a", kGood}})), "");
  // b was absent from the previous update, yet it is still compared with its remembered danger
  // state, so its return to good is reported as recovered.
  EXPECT_EQ(Kinds(next.Update({{"a", kWarning}, {"b", kGood}})), "a:worse2,b:recovered1");
}

}  // namespace
}  // namespace kd
