// Where the program's files lie, and the functions that open the settings and device files.
//
// The program folder (beside the running executable) holds what every user reads:
//   <program directory>Language/...          the language files (LanguageTables.h)
//   <program directory>Keldor.ini            the system's default settings
//   <program directory>Devices/<name>.dev    the system's default device files
// Each user's own settings and device files lie in the settings directory:
//   - root, and any user who may write the program folder (a portable copy in his own folder):
//     the program folder itself;
//   - every other user: $XDG_CONFIG_HOME/keldor/ (without XDG_CONFIG_HOME: ~/.config/keldor/),
//     made private to the user (0700, with Devices/) when first used. A settings file that the
//     user does not have yet starts as a copy of the default one (mode 0600); so does a device
//     file when the program folder has one for that drive. A user without a usable home (system
//     users) keeps the program folder, read through devbroker where he may not read it.
// None of the openers checks that the file exists; a missing file reads as an empty one until it
// is first written.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "foundation/KDIniFile.h"

namespace kd {

inline constexpr std::string_view SETTINGS_FILE_NAME = "Keldor.ini";
inline constexpr std::string_view DEVICES_FOLDER = "Devices/";
inline constexpr std::string_view DEVICE_FILE_EXTENSION = ".dev";

// The folder of the running executable (/proc/self/exe) with a trailing "/".
std::string ProgramDirectory();

// Makes ProgramDirectory() return `directory` (a trailing "/" is added when missing); an empty
// text goes back to the executable's folder. For tests.
void SetProgramDirectoryForTesting(std::string directory);

// The settings directory of this process's user (with "/"), prepared on first use (above).
std::string SettingsDirectory();

// The choice, as a pure function: the per-user folder, or "" for the program folder.
// `programFolderWritable`: whether this user may write the program folder.
std::string PerUserSettingsDirectory(uid_t euid, bool programFolderWritable,
                                     const char* xdgConfigHome, const char* home);

// Makes `directory` (with "/") the private settings directory seeded from `programDirectory`:
// creates it and its Devices/ folder (0700) when missing, and copies the default settings
// file when the user has none. Errors are ignored: a folder that cannot be made behaves as an
// empty one and the first write reports it.
void PrepareSettingsDirectory(const std::string& directory, const std::string& programDirectory);

std::string SettingsFileName();

// Settings directory + "Devices/" + the device name + ".dev". A device name may hold "/" (and,
// from a hostile drive, NUL), which a file name cannot: each becomes "_", so the name always
// stays one file inside the Devices folder.
std::string DeviceFileName(std::string_view deviceName);

// New objects owned by the caller.
std::unique_ptr<TKDIniFile> OpenSettingsFile();
std::unique_ptr<TKDIniFile> OpenDeviceFile(std::string_view deviceName);

}  // namespace kd
