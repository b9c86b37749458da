// The language files: where they lie, how the current one is opened, and how a view looks up
// one of its texts.
//
// Layout under the program directory: "Language/<name>/<name>.lng" (INI format, UTF-8, one
// section per window, frame or text family, keys beginning with "LNG_"), and optionally
// "Language/<name>/<name>.ico" shown beside the name in the language list. The current language
// is the path stored in the settings file under "LANGUAGE SETTINGS" / "LANG_FILE_PATH"; the
// text "Error" (also what a missing key reads as) means English.
//
// There is no cached state: every view opens the language file anew at each refresh, so a
// language switch (a new path in the settings file followed by the refresh broadcast) or an
// edit of the file on disk takes effect at the next refresh without a restart.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/IniFile.h"
#include "foundation/KDIniFile.h"

namespace kd {

inline constexpr std::string_view LANGUAGE_FOLDER = "Language/";
inline constexpr std::string_view LANGUAGE_FILE_EXTENSION = ".lng";
inline constexpr std::string_view LANGUAGE_ICON_EXTENSION = ".ico";
inline constexpr std::string_view DEFAULT_LANGUAGE = "English";

// The sections of a language file and who reads them.
namespace LanguageSection {
inline constexpr std::string_view HideForm = "HIDE FORM";                 // tray controller
inline constexpr std::string_view MainForm = "MAIN FORM";                 // main window
inline constexpr std::string_view DeviceBarFrame = "DEVICE BAR FRAME";    // device bar item
inline constexpr std::string_view MainDeviceFrame = "MAIN DEVICE FRAME";  // overview page
inline constexpr std::string_view TreeFrame = "TREE FRAME";               // tree page base
inline constexpr std::string_view RodarFrame = "RODAR FRAME";             // S.M.A.R.T. page
inline constexpr std::string_view Rodar = "RODAR";        // attribute names and descriptions
inline constexpr std::string_view Identify = "IDENTIFY";  // identify page, report
inline constexpr std::string_view LogSenseFrame = "LOG SENSE FRAME";  // log page
inline constexpr std::string_view LogSense = "LOG SENSE";  // log parameter names, descriptions
inline constexpr std::string_view WaitForm = "WAIT FORM";
inline constexpr std::string_view SelfTestFrame = "SELF_TEST FRAME";
inline constexpr std::string_view AtaFeaturesFrame = "ATA FEATURES FRAME";
inline constexpr std::string_view ScsiCacheSettingsFrame = "SCSI CACHE SETTINGS FRAME";
inline constexpr std::string_view SurfaceTestForm = "SURFACE TEST FORM";
inline constexpr std::string_view SurfaceTestOptionsForm = "SURFACE TEST OPTIONS FORM";
inline constexpr std::string_view SettingsForm = "SETTINGS FORM";
inline constexpr std::string_view TemperatureMonitoringSettingsFrame =
    "TEMPERATURE MONITORING SETTINGS FRAME";
inline constexpr std::string_view UpdateTimeSettingsFrame = "UPDATE TIME SETTINGS FRAME";
inline constexpr std::string_view SkinSettingsFrame = "SKIN SETTINGS FRAME";
inline constexpr std::string_view ParameterMonitoringFrame = "PARAMETER MONITORING FRAME";
inline constexpr std::string_view StartProgramSettingsFrame = "START PROGRAM SETTINGS FRAME";
inline constexpr std::string_view WarningSettingsFrame = "WARNING SETTINGS FRAME";
inline constexpr std::string_view LanguageSettingsFrame = "LANGUAGE SETTINGS FRAME";
inline constexpr std::string_view Nvme = "NVME";  // NVMe identify, health and self-test texts

inline constexpr std::array<std::string_view, 25> All = {
    HideForm,
    MainForm,
    DeviceBarFrame,
    MainDeviceFrame,
    TreeFrame,
    RodarFrame,
    Rodar,
    Identify,
    LogSenseFrame,
    LogSense,
    WaitForm,
    SelfTestFrame,
    AtaFeaturesFrame,
    ScsiCacheSettingsFrame,
    SurfaceTestForm,
    SurfaceTestOptionsForm,
    SettingsForm,
    TemperatureMonitoringSettingsFrame,
    UpdateTimeSettingsFrame,
    SkinSettingsFrame,
    ParameterMonitoringFrame,
    StartProgramSettingsFrame,
    WarningSettingsFrame,
    LanguageSettingsFrame,
    Nvme,
};
}  // namespace LanguageSection

// What a missing text reads as.
namespace LanguageDefault {
// Every view's own texts: a missing key shows as this word, which makes untranslated texts
// visible.
inline constexpr std::string_view Text = "Error";
// "HIDE FORM" / "LNG_ADVANCED_MODE_ON" and "LNG_ADVANCED_MODE_OFF".
inline constexpr std::string_view AdvancedModeOn = "SCSI advanced mode on";
inline constexpr std::string_view AdvancedModeOff = "SCSI advanced mode off";
// The per-attribute texts of "RODAR".
inline constexpr std::string_view AttributeText = "";
}  // namespace LanguageDefault

// Program directory + "Language/<name>/<name>.lng".
std::string LanguageFileName(std::string_view languageName);

// Program directory + "Language/English/English.lng".
std::string DefaultLanguageFileName();

// The current language file's path: the settings value, or the English file when the value is
// missing or exactly "Error". Any other value is used as it stands, even a relative path or one
// that names no file.
std::string CurrentLanguageFileName();

// A new object on the current language file, owned by the caller; the file is not checked for
// existence (a missing one reads every text as its default).
std::unique_ptr<TKDIniFile> OpenLanguageFile();

// One of a view's texts: ReadString(section, key, "Error").
std::string LangString(TIniFile& language, std::string_view section, std::string_view key);

}  // namespace kd
