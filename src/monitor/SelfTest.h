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

// The name of the last test started on the drive; "Short self-test" when none is stored (or the
// drive has no device file yet).
std::string LastSelfTestName(TKDDevice& device);

// Starts a test: S.M.A.R.T. EXECUTE OFF-LINE IMMEDIATE with subcommand 1, 2 or 3, then the
// test's name goes into the device file. The caller holds the drive's lock; the drive is opened
// here. Raises the reader's error ("Short self-test exec error", ...) and then stores nothing.
void StartSelfTest(TKDDevice& device, TSelfTestKind kind);
// Aborts the running test (subcommand 127); raises "Self-test terminate error".
void AbortSelfTest(TKDDevice& device);

// Section "SELF_TEST FRAME" key of a self-test status code (TATASMART::SelfTestStatus).
const char* SelfTestStatusKey(uint8_t status);

// The status line of the self-test page: the text of the status code; for a test in progress
// (10) that text formatted with the last test's name and the percentage done. Raises EKDError
// when a translation's format does not fit those two arguments.
std::string SelfTestStatusText(const TATASMART& smart, const std::string& lastTestName,
                               const TLanguageText& lang);

}  // namespace kd
