/*
 * Compares each refresh's drive states with the last ones kept in Known_ and yields notices.
 * Severity ranks the states, and Update records every judged drive's new state whether or not it
 * produced a notice.
 */
#include "monitor/HealthNotices.h"

#include <utility>

namespace kd {

THealthNotices::THealthNotices(std::map<std::string, uint8_t> known) : Known_(std::move(known)) {}

int THealthNotices::Severity(uint8_t state) {
  switch (state) {
    case 1:
      return 0;
    case 2:
    case 5:
      return 1;
    case 4:
      return 2;
    case 3:
      return 3;
    default:
      return -1;
  }
}

std::vector<THealthNotice> THealthNotices::Update(
    const std::vector<std::pair<std::string, uint8_t>>& drives) {
  std::vector<THealthNotice> notices;
  for (const auto& [name, state] : drives) {
    const int severity = Severity(state);
    // States without a severity (0, or above 5) are skipped and not recorded, so the drive keeps
    // its earlier state.
    if (severity < 0) continue;
    const auto known = Known_.find(name);
    if (known == Known_.end()) {
      // A new drive in good state gives no notice but is recorded.
      if (severity > 0) notices.push_back({THealthNoticeKind::hnArrivedBad, name, state});
    } else if (known->second != state) {
      const int before = Severity(known->second);
      // Recovery needs a return to good (1) from a worse state; 4 -> 2 gives nothing, and so does
      // 2 <-> 5 at equal severity.
      if (severity == 0 && before > 0) {
        notices.push_back({THealthNoticeKind::hnRecovered, name, state});
      } else if (severity > before) {
        notices.push_back({THealthNoticeKind::hnWorse, name, state});
      }
    }
    Known_[name] = state;
  }
  return notices;
}

}  // namespace kd
