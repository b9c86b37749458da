// When a drive's health is worth a desktop notification: a drive whose state gets worse (good ->
// warning or a watched attribute changed, -> too hot, -> danger), a drive that arrives in a bad
// state, and a drive that gets well again; once per change. The states last reported are kept
// (the caller stores them between runs), so a new start reports nothing that was already known.
// Drive states as in TraySummary.h; a drive without a judgement (0) is left alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kd {

enum class THealthNoticeKind { hnWorse, hnArrivedBad, hnRecovered };

struct THealthNotice {
  THealthNoticeKind Kind;
  std::string DeviceName;
  uint8_t State;  // the drive's new state
};

class THealthNotices {
 public:
  // `known`: the states reported before (by drive name), for example in the last run.
  explicit THealthNotices(std::map<std::string, uint8_t> known = {});

  // The notices of one refresh of every drive (name, state). Drives that are gone keep their
  // last state, so a drive that comes back in the same state says nothing.
  std::vector<THealthNotice> Update(const std::vector<std::pair<std::string, uint8_t>>& drives);

  // The states reported so far, for the next run.
  const std::map<std::string, uint8_t>& Known() const { return Known_; }

  // How bad a state is: 0 good, 1 warning or a watched change, 2 too hot, 3 danger; -1 for no
  // judgement or an unknown value.
  static int Severity(uint8_t state);

 private:
  std::map<std::string, uint8_t> Known_;
};

}  // namespace kd
