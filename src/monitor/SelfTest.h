// A drive's S.M.A.R.T. self-tests as the self-test page and the command line run them: which
// test, the name stored in the drive's device file, starting and aborting, and the status line.
#pragma once

#include "foundation/LanguageFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device_model/ATASMART.h"
#include "device_model/NVMeData.h"
#include "report/TaggedLines.h"

namespace kd {

class TKDDevice;

enum class TSelfTestKind : uint8_t { stShort, stExtended, stConveyance };

// "Short self-test", "Extended self-test", "Conveyance self-test": the names the device file
// keeps under "SELF-TEST" / "LAST SELF-TEST NAME".
const char* SelfTestName(TSelfTestKind kind);
// "short", "extended", "conveyance" as the command line spells them; nothing for anything else.
std::optional<TSelfTestKind> SelfTestKindFromWord(std::string_view word);

// The drive's recommended polling time of a test in minutes; 0 means the drive does not offer
// the test.
int32_t SelfTestMinutes(const TATASMART& smart, TSelfTestKind kind);

// An NVMe drive's tests (DEVICE SELF-TEST): the short test takes at most 2 minutes, the
// extended one the controller's stated time (at least 1 minute); there is no conveyance test
// (0), and nothing when the controller runs no self-tests.
int32_t NVMeSelfTestMinutes(const TNVMeIdentifyController& controller, TSelfTestKind kind);

// The name of the last test started on the drive; "Short self-test" when none is stored (or the
// drive has no device file yet).
std::string LastSelfTestName(TKDDevice& device);

// Starts a test: S.M.A.R.T. EXECUTE OFF-LINE IMMEDIATE with subcommand 1, 2 or 3 (an NVMe
// drive: DEVICE SELF-TEST with code 1h or 2h), then the test's name goes into the device file. The caller holds the drive's lock; the drive is opened
// here. Raises the reader's error ("Short self-test exec error", ...) and then stores nothing.
void StartSelfTest(TKDDevice& device, TSelfTestKind kind);
// Aborts the running test (subcommand 127; NVMe: code Fh); raises "Self-test terminate error".
void AbortSelfTest(TKDDevice& device);

// Section "SELF_TEST FRAME" key of a self-test status code (TATASMART::SelfTestStatus).
const char* SelfTestStatusKey(uint8_t status);

// The status line of the self-test page: the text of the status code; for a test in progress
// (10) that text formatted with the last test's name and the percentage done. Raises EKDError
// when a translation's format does not fit those two arguments.
std::string SelfTestStatusText(const TATASMART& smart, const std::string& lastTestName,
                               const TLanguageText& lang);

// The self-test page's status code for an NVMe drive's self-test log: 10 while a test runs,
// else the newest result mapped onto the codes of the ATA self-test status (passed 1, aborted
// 2, reset 3, fatal error 4, a failed segment 5, a failed read with its LBA 8, anything else 0);
// 1 when the log holds no result. `percentDone` receives the running test's completion.
uint8_t NVMeSelfTestStatus(const TNVMeSelfTestLog& log, uint8_t& percentDone);

// The status line of the self-test page for an NVMe drive, like SelfTestStatusText.
std::string NVMeSelfTestStatusText(const TNVMeSelfTestLog& log, const std::string& lastTestName,
                                   const TLanguageText& lang);

}  // namespace kd
