// Starting the program with the user's session: an XDG autostart entry "Keldor.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), which the
// desktop reads at log-in and runs the program from.
//
// The entry counts as present when it is a desktop entry whose Exec line is not empty and that
// is not marked Hidden (a desktop's own start-up settings hide an entry to switch it off).
//
// The program's path is written into the Exec line as one quoted argument, escaped as the
// desktop entry format wants it: inside the quotes '"', '`', '$' and '\' take a backslash, '%'
// is doubled (it would start a field code), and then every backslash is doubled once more for
// the string escapes of the file. A path with a control character (a line break would start a
// new key) cannot be written and is refused.
#pragma once

#include <string>
#include <string_view>

namespace kd {

// This user's entry, or "" when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string UserAutostartEntryPath();

// The Exec value that runs `programPath` with no argument.
std::string DesktopExecValue(std::string_view programPath);

// The whole entry for `programPath`. Raises EKDError when the path cannot be written.
std::string AutostartEntryText(std::string_view programPath);

// The Exec value of the "[Desktop Entry]" group of an entry's text, or "" when it has none or
// is Hidden. Never raises.
std::string AutostartExecOf(std::string_view entryText);

// The same for the entry file; "" also when the file is missing or cannot be read.
std::string ReadAutostartExec(const std::string& entryPath);

// Writes the entry (creating the folders on the way), replacing the file as a whole. Raises
// EKDError "Autostart entry write error; <reason>".
void WriteAutostartEntry(const std::string& entryPath, std::string_view programPath);

// Removes the entry; a missing entry is no error. Raises EKDError
// "Autostart entry delete error; <reason>".
void DeleteAutostartEntry(const std::string& entryPath);

}  // namespace kd
