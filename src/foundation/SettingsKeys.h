// Every key of the settings file "Keldor.ini", with the value a reader uses when it is missing.
// (Whether the program starts with the session is not kept here but in the autostart entry.)
#pragma once

#include <cstdint>
#include <string_view>

namespace kd {

struct TSettingsKey {
  std::string_view Section;
  std::string_view Key;
};

namespace Settings {

// Text: name of the active skin; "Classic" means skins off.
inline constexpr TSettingsKey CurrentSkin{"SKIN SETTINGS", "CURRENT SKIN"};
inline constexpr std::string_view CurrentSkinDefault = "Office2007 Black (internal)";
inline constexpr std::string_view ClassicSkin = "Classic";

// Boolean: the main window has never been shown (written false once it has).
inline constexpr TSettingsKey FirstRun{"FIRST RUN SETTINGS", "FIRST RUN"};
inline constexpr bool FirstRunDefault = true;

// Integer, seconds: interval of the periodic device-list update.
inline constexpr TSettingsKey TimeValue{"UPDATE TIME SETTINGS", "TIME_VALUE"};
inline constexpr int32_t TimeValueDefault = 60;

// Boolean: the update reads drives that are in standby too (which spins them up); off, such a
// drive keeps its last data and shows "in standby".
inline constexpr TSettingsKey ReadInStandby{"UPDATE TIME SETTINGS", "READ IN STANDBY"};
inline constexpr bool ReadInStandbyDefault = false;

// Text, full path: the language file in use; "Error" means none chosen (English applies).
inline constexpr TSettingsKey LangFilePath{"LANGUAGE SETTINGS", "LANG_FILE_PATH"};
inline constexpr std::string_view LangFilePathDefault = "Error";

// Booleans: which judgements count in a drive's health state.
inline constexpr TSettingsKey BadRodarWarningEnable{"WARNING SETTINGS", "BAD RODAR WARNING ENABLE"};
inline constexpr bool BadRodarWarningEnableDefault = true;
inline constexpr TSettingsKey TemperatureWarningEnable{"WARNING SETTINGS",
                                                       "TEMPERATURE WARNING ENABLE"};
inline constexpr bool TemperatureWarningEnableDefault = true;
inline constexpr TSettingsKey ParameterMonitoringWarningEnable{
    "WARNING SETTINGS", "PARAMETER MONITORING WARNING ENABLE"};
inline constexpr bool ParameterMonitoringWarningEnableDefault = true;
// A desktop notification when a drive's health gets worse, a drive arrives in poor health, or
// a drive recovers.
inline constexpr TSettingsKey DesktopNotificationsEnable{"WARNING SETTINGS",
                                                         "DESKTOP NOTIFICATIONS ENABLE"};
inline constexpr bool DesktopNotificationsEnableDefault = true;
// The health state of each drive that the notifications last reported (by display name), so
// that a new start reports no state already known.
inline constexpr std::string_view NotifiedStatesSection = "NOTIFIED STATES";

// Integers, pixels: the main window's left and top edges; when missing, the window is centred.
inline constexpr TSettingsKey MainFormLeft{"MAIN FORM SETTINGS", "LEFT POSITION"};
inline constexpr TSettingsKey MainFormTop{"MAIN FORM SETTINGS", "TOP POSITION"};

// The default of LEFT POSITION / TOP POSITION: (screen extent - window extent) div 2.
constexpr int32_t CentredPosition(int32_t screenExtent, int32_t windowExtent) {
  return (screenExtent - windowExtent) / 2;
}

}  // namespace Settings
}  // namespace kd
