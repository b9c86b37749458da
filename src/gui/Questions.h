// The warning question of the pages ("store the current values as reference?", "overwrite the
// file?"): a message box with the buttons No and OK, No being the default and the answer of Esc.
// Tests install an answer instead.
#pragma once

#include <functional>
#include <string>

namespace kd {

// True when the user answers OK.
bool AskWarning(const std::string& text);
void SetWarningQuestion(std::function<bool(const std::string&)> answer);

}  // namespace kd
