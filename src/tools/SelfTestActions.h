// What the self-test page does with its drive, without the widgets: what it shows after a
// refresh, and the run/abort and update buttons. Every operation finds the drive by its display
// name in the program's device list, taking the list's lock and then the drive's, and releases
// them in reverse order also when a command raises; the drive's open count is restored the same
// way. A drive that is gone is not an error: the page keeps what it shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/SelfTest.h"
#include "report/TaggedLines.h"

namespace kd {

class TDeviceList;

// The page's texts and states for one drive, from its last refresh.
struct TSelfTestPageData {
  // Indexed by TSelfTestKind: a test is offered when its polling time is not 0.
  std::array<bool, 3> Offered{};
  // "LNG_SHORT_TEST_CAPTION" ... formatted with the polling time in minutes.
  std::array<std::string, 3> Descriptions;
  // The status line (the last test's name and percentage while one runs).
  std::string StatusText;
  // A test is running: the run button aborts it.
  bool InProgress = false;
  // The choice to check: the last test started, when the drive offers it.
  std::optional<TSelfTestKind> Checked;
  // An NVMe drive: DEVICE SELF-TEST, no conveyance test, and the results of its self-test log.
  bool NVMe = false;
  // The newest results first, each its test's name, the power-on hours when it ran and its
  // result ("Short self-test", "4000", "completed without errors").
  std::vector<std::array<std::string, 3>> Results;
};

// Reads the page's data from the drive's last refresh (no command is sent). Nothing when the
// drive is gone or has no valid S.M.A.R.T. data (an NVMe drive: no Identify Controller data).
// Raises when a translation's format does not fit its arguments.
std::optional<TSelfTestPageData> ReadSelfTestPage(TDeviceList* list, const std::string& deviceName,
                                                  const TLanguageText& lang);

enum class TSelfTestRunResult : uint8_t { srNotFound, srNothingChosen, srStarted, srAborted };

// The run button. When the last refresh saw a test in progress (an NVMe drive: its self-test
// log's current operation), the running test is aborted
// (whatever is chosen); otherwise the chosen test is started and named in the device file. The
// drive is not refreshed here. Raises the drive's refusal ("Short self-test exec error; ...",
// "Self-test terminate error") after the locks and the open count are restored; the device file
// is then left alone.
TSelfTestRunResult RunOrAbortSelfTest(TDeviceList* list, const std::string& deviceName,
                                      std::optional<TSelfTestKind> chosen);

// The update button: opens the drive, re-reads IDENTIFY and the S.M.A.R.T. data (with the
// self-test status; an NVMe drive: its identify data and logs) and closes it. False when the drive
// is gone.
bool RefreshDrive(TDeviceList* list, const std::string& deviceName);

}  // namespace kd
