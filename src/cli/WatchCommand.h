// rodar-report --watch: keeps the device list up to date as disks come and go, and prints each
// change of its membership ("+ NAME" for a drive added, "- NAME" for a drive gone), until
// interrupted (SIGINT or SIGTERM). The drives present at the start are printed as added. A
// drive that is seen but cannot be read is named on the error stream once per update.
//
// With --json it prints one JSON object per line instead (report/ReportJson.h,
// WatchEventJsonLine): "added" and "removed" as drives come and go, keyed by device node, and
// "state" when a drive's judgement changes; for that the drives are read again every
// --interval seconds (default: the update interval of the settings file). Drives that cannot be
// read take part with the state not_read.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kd {

// The membership change between two lists of drive names, in the order of `after` for the
// added ones and of `before` for the gone ones; a name present several times counts as often.
struct TListChange {
  std::vector<std::string> Added;
  std::vector<std::string> Gone;
};
TListChange CompareDriveNames(const std::vector<std::string>& before,
                              const std::vector<std::string>& after);

struct TWatchOptions {
  bool Json = false;
  int32_t IntervalSeconds = 0;  // 0: the settings file's update interval
};

// The options after "--watch": --json, --interval SECONDS (1 or more, with --json). Raises
// EKDError naming what is wrong.
TWatchOptions ParseWatchArguments(const std::vector<std::string>& arguments);

// Returns the exit status: 0 after an interrupt, 2 when the list or the disk events cannot be
// used at all.
int RunWatchCommand(const TWatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kd
