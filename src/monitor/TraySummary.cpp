#include "monitor/TraySummary.h"

namespace kd {
namespace {

// Severity of a drive state for the summary: 2 danger, 1 warning, too hot or changed, 0 good or
// not judged. Unknown values count as not judged.
int Severity(uint8_t state) {
  switch (state) {
    case 3:
      return 2;
    case 2:
    case 4:
    case 5:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

TTraySummary SummarizeDriveStates(std::span<const uint8_t> states) {
  TTraySummary summary;
  if (states.empty()) return summary;
  int worst = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const int severity = Severity(states[i]);
    if (severity > worst) {
      worst = severity;
      summary.AlarmIndex = static_cast<int>(i);
    }
  }
  summary.State = worst == 2   ? TTrayState::tsDanger
                  : worst == 1 ? TTrayState::tsWarning
                               : TTrayState::tsGood;
  return summary;
}

}  // namespace kd
