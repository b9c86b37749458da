/*
 * Builds, reads, writes and removes the user's desktop autostart entry. AutostartEntryText
 * assembles the entry around DesktopExecValue's twice-escaped Exec value, and WriteAutostartEntry
 * creates the folder and writes that text as a whole file. AutostartExecOf parses an entry back to
 * its Exec value, which ReadAutostartExec uses for a file. Write and delete failures are raised as
 * EKDError with a fixed context prefix.
 */
#include "settings/AutostartEntry.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "foundation/KDError.h"
#include "monitor/ProgramInstance.h"

namespace kd {
namespace {

constexpr std::string_view kWriteError = "Autostart entry write error";
constexpr std::string_view kDeleteError = "Autostart entry delete error";
constexpr std::string_view kGroup = "[Desktop Entry]";

// Strips spaces, tabs and carriage returns, so CRLF files parse too; an all-blank text gives an
// empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Every byte below 0x20 counts, tab included, and so does DEL.
bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

[[noreturn]] void RaiseWrite(std::string_view reason) {
  throw EKDError(ContextMessage(kWriteError, reason));
}

}  // namespace

std::string UserAutostartEntryPath() {
  for (const std::string& path : AutostartEntryPaths()) {
    // rfind at position 0 is a prefix test, so the first path outside SYSTEM_AUTOSTART_FOLDER
    // wins; "" when every path is a system one.
    if (path.rfind(SYSTEM_AUTOSTART_FOLDER, 0) != 0) return path;
  }
  return {};
}

// For /a$b%c the first pass gives "/a\$b%%c" in quotes, and the second doubles the backslash to
// "/a\\$b%%c".
std::string DesktopExecValue(std::string_view programPath) {
  // First the quoting of an Exec argument ...
  std::string quoted = "\"";
  for (const char c : programPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // ... then the string escapes of the file, which a reader undoes first.
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string AutostartEntryText(std::string_view programPath) {
  if (programPath.empty()) RaiseWrite("the program's path is unknown");
  if (HasControlCharacter(programPath)) {
    RaiseWrite("the program's path holds a control character");
  }
  std::string text;
  text += kGroup;
  text += "\nType=Application\nName=Keldor\nExec=";
  text += DesktopExecValue(programPath);
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

// Keys outside "[Desktop Entry]", comment lines and lines without '=' are ignored. A later Exec or
// Hidden overrides an earlier one. The Exec value is returned still escaped.
std::string AutostartExecOf(std::string_view entryText) {
  bool inGroup = false;
  std::string exec;
  bool hidden = false;
  while (!entryText.empty()) {
    const size_t end = entryText.find('\n');
    const std::string_view line = entryText.substr(0, end);
    // A last line without a line feed is taken whole, which ends the loop.
    entryText.remove_prefix(end == std::string_view::npos ? entryText.size() : end + 1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      inGroup = trimmed == kGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(trimmed.substr(0, equals));
    const std::string_view value = Trim(trimmed.substr(equals + 1));
    if (key == "Exec") exec = value;
    if (key == "Hidden") hidden = value == "true";
  }
  return hidden ? std::string() : exec;
}

std::string ReadAutostartExec(const std::string& entryPath) {
  std::string text;
  bool missing = false;
  // A read error and a missing file both give "".
  if (ReadWholeFile(entryPath, text, missing) != 0 || missing) return {};
  return AutostartExecOf(text);
}

void WriteAutostartEntry(const std::string& entryPath, std::string_view programPath) {
  if (entryPath.empty()) RaiseWrite("no configuration folder (neither XDG_CONFIG_HOME nor HOME)");
  const std::string text = AutostartEntryText(programPath);
  std::error_code error;
  // The error_code overload does not throw, and folders that already exist are no error.
  std::filesystem::create_directories(std::filesystem::path(entryPath).parent_path(), error);
  if (error) RaiseWrite(error.message());
  // The callback ignores the current contents, so the file is replaced with the new text.
  const int result = UpdateWholeFile(entryPath, [&](std::string_view) { return text; });
  if (result != 0) RaiseWrite(SystemErrorText(result));
}

void DeleteAutostartEntry(const std::string& entryPath) {
  if (entryPath.empty()) return;
  if (::unlink(entryPath.c_str()) == 0) return;
  const int error = errno;
  // ENOENT and ENOTDIR mean there is no entry to remove, so they count as success.
  if (error == ENOENT || error == ENOTDIR) return;
  throw EKDError(ContextMessage(kDeleteError, SystemErrorText(error)));
}

}  // namespace kd
