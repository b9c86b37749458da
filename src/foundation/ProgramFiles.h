// Where the program's files lie, and the functions that open the settings and device files.
// Everything lives beside the running executable:
//   <program directory>Keldor.ini            the settings file (SettingsKeys.h)
//   <program directory>Devices/<name>.dev    one device file per drive
//   <program directory>Language/...          the language files (LanguageTables.h)
// None of the openers checks that the file or its folder exists; a missing file reads as an
// empty one until it is first written.
#pragma once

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

std::string SettingsFileName();

// Program directory + "Devices/" + the device name + ".dev". A device name may hold "/" (and,
// from a hostile drive, NUL), which a file name cannot: each becomes "_", so the name always
// stays one file inside the Devices folder.
std::string DeviceFileName(std::string_view deviceName);

// New objects owned by the caller.
std::unique_ptr<TKDIniFile> OpenSettingsFile();
std::unique_ptr<TKDIniFile> OpenDeviceFile(std::string_view deviceName);

}  // namespace kd
