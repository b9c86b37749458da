// Every text key that the program reads from a language file, as data.
//
// A language file has one section per window, frame or text family; every key starts with
// "LNG_". A key that a shipped language lacks shows as "Error" on screen, so this table is the
// one place where view code takes its section and key names from, and the language-file tests
// check every shipped language against it. A view that starts reading a new key adds it here
// (and to every shipped language) first.
//
// Two sections are open-ended and are built from smaller tables:
// - "RODAR" names the S.M.A.R.T. attributes: "LNG_SMART_ATTR<id>" is the attribute's name and
//   "LNG_SMART_ATTR<id>_CAPTION" its description (both default to empty); an attribute without a
//   name is shown as "LNG_VENDOR_SPECIFIC". kSmartAttributeIds lists the identifiers that the
//   shipped languages name.
// - "LOG SENSE" names the SCSI log parameters: kLogParameterKeys maps a page and a range of
//   parameter codes to a name key; the description key is the name key + "_CAPT". A pair not in
//   the table is "LNG_VENDOR_SPECIFIC" without a description.
//
// Texts that are used as printf formats carry the conversions they must keep, in order (for
// example "%s%d"). A translation that loses, adds or reorders one would make the program format
// garbage or fail, so callers check a text with MatchesPlaceholders before formatting with it.
#pragma once

#include "foundation/LanguageTables.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

struct TLanguageKey {
  std::string_view Key;
  // The printf conversions the text is formatted with, in order ("%s%d"); empty for plain text.
  std::string_view Placeholders = {};
};

struct TLanguageSection {
  std::string_view Name;
  // The section's fixed keys. "RODAR" and "LOG SENSE" add the keys built from
  // kSmartAttributeIds and kLogParameterKeys (see AllLanguageKeys).
  std::span<const TLanguageKey> Keys;
};

// A page and an inclusive range of parameter codes named by one "LOG SENSE" key.
struct TLogParameterKey {
  std::uint8_t Page;
  std::uint16_t FirstParameter;
  std::uint16_t LastParameter;
  std::string_view NameKey;
  // The name is a format with one string argument: the parameter code in upper-case hexadecimal
  // with at least two digits.
  bool Formatted;
};

// One key a complete language file provides, with its section.
struct TLanguageEntry {
  std::string Section;
  std::string Key;
  std::string Placeholders;
};

namespace lng {

// Section names (the one list is in LanguageTables.h).
inline constexpr std::string_view kHideForm = LanguageSection::HideForm;
inline constexpr std::string_view kMainForm = LanguageSection::MainForm;
inline constexpr std::string_view kDeviceBarFrame = LanguageSection::DeviceBarFrame;
inline constexpr std::string_view kMainDeviceFrame = LanguageSection::MainDeviceFrame;
inline constexpr std::string_view kTreeFrame = LanguageSection::TreeFrame;
inline constexpr std::string_view kSmartFrame = LanguageSection::RodarFrame;
inline constexpr std::string_view kSmartAttributes = LanguageSection::Rodar;
inline constexpr std::string_view kIdentify = LanguageSection::Identify;
inline constexpr std::string_view kLogSenseFrame = LanguageSection::LogSenseFrame;
inline constexpr std::string_view kLogSense = LanguageSection::LogSense;
inline constexpr std::string_view kWaitForm = LanguageSection::WaitForm;
inline constexpr std::string_view kSelfTestFrame = LanguageSection::SelfTestFrame;
inline constexpr std::string_view kAtaFeaturesFrame = LanguageSection::AtaFeaturesFrame;
inline constexpr std::string_view kScsiCacheSettingsFrame = LanguageSection::ScsiCacheSettingsFrame;
inline constexpr std::string_view kSurfaceTestForm = LanguageSection::SurfaceTestForm;
inline constexpr std::string_view kSurfaceTestOptionsForm = LanguageSection::SurfaceTestOptionsForm;
inline constexpr std::string_view kSettingsForm = LanguageSection::SettingsForm;
inline constexpr std::string_view kTemperatureMonitoringSettingsFrame = LanguageSection::TemperatureMonitoringSettingsFrame;
inline constexpr std::string_view kUpdateTimeSettingsFrame = LanguageSection::UpdateTimeSettingsFrame;
inline constexpr std::string_view kSkinSettingsFrame = LanguageSection::SkinSettingsFrame;
inline constexpr std::string_view kParameterMonitoringFrame = LanguageSection::ParameterMonitoringFrame;
inline constexpr std::string_view kStartProgramSettingsFrame = LanguageSection::StartProgramSettingsFrame;
inline constexpr std::string_view kWarningSettingsFrame = LanguageSection::WarningSettingsFrame;
inline constexpr std::string_view kLanguageSettingsFrame = LanguageSection::LanguageSettingsFrame;
inline constexpr std::string_view kNvme = LanguageSection::Nvme;

// The name shown for an attribute or a log parameter that has no name of its own ("RODAR" and
// "LOG SENSE").
inline constexpr std::string_view kVendorSpecific = "LNG_VENDOR_SPECIFIC";

namespace detail {

// Tray controller: tray menu and the hot-key messages. The two advanced-mode texts are read with
// English defaults instead of "Error".
inline constexpr TLanguageKey kHideFormKeys[] = {
    {"LNG_SHOW_MAIN_FORM"},
    {"LNG_CLOSE"},
    {"LNG_ADVANCED_MODE_ON"},
    {"LNG_ADVANCED_MODE_OFF"},
    {"LNG_ADVANCED_MODE"},
    {"LNG_NOTICE_WORSE"},
    {"LNG_NOTICE_ARRIVED"},
    {"LNG_NOTICE_RECOVERED"},
    {"LNG_NOTICE_STATE_1"},
    {"LNG_NOTICE_STATE_2"},
    {"LNG_NOTICE_STATE_3"},
    {"LNG_NOTICE_STATE_4"},
    {"LNG_NOTICE_STATE_5"},
};

// Main window: the status-bar names of the five top buttons and the device bar's menu item.
inline constexpr TLanguageKey kMainFormKeys[] = {
    {"LNG_SETTINGS"},  {"LNG_ABOUT"},       {"LNG_MINIMIZE"},
    {"LNG_SHOW_HELP"}, {"LNG_SAVE_REPORT"}, {"LNG_UPDATE_DEVICE_LIST"},
};

// Page buttons of an opened device bar item.
inline constexpr TLanguageKey kDeviceBarFrameKeys[] = {
    {"LNG_IDENTIFY_DEVICE"},  {"LNG_SMART_DEVICE"}, {"LNG_SELF_TEST"},    {"LNG_FEATURES"},
    {"LNG_DEVICE_LOG_SENSE"}, {"LNG_CACHING_CFG"},  {"LNG_SURFACE_TEST"}, {"LNG_NVME_HEALTH"},
};

// Overview page: labels, the health verdicts and the plural forms of the lifetime text. The
// plural form of n is 3 when n mod 100 is 10..20, else 1 when n mod 10 is 1, else 2 when n mod 10
// is 2..4, else 3.
inline constexpr TLanguageKey kMainDeviceFrameKeys[] = {
    {"LNG_GENERAL_INFO"},
    {"LNG_MODEL"},
    {"LNG_SERIAL_NUMBER"},
    {"LNG_FIRMWARE"},
    {"LNG_CAPACITY"},
    {"LNG_GIGABYTE"},
    {"LNG_LOGICAL_DRIVES"},
    {"LNG_CURRENT_INFO"},
    {"LNG_TEMPERATURE"},
    {"LNG_NOT_AVAILABLE"},
    {"LNG_LIFETIME"},
    {"LNG_DEVICE_STATUS"},
    {"LNG_DEVICE_STATUS_NOT_SUPPORTED"},
    {"LNG_DEVICE_STATUS_GOOD"},
    {"LNG_DEVICE_STATUS_WARNING"},
    {"LNG_DEVICE_STATUS_DANGER"},
    {"LNG_DEVICE_STATUS_HIGH_TEMPERATURE"},
    {"LNG_DEVICE_STATUS_PARAMETER_CHANGED"},
    {"LNG_DEVICE_IN_STANDBY"},
    {"LNG_DEVICE_STANDBY_NOT_READ"},
    // Why a drive is in its state (the overview, the tray hint and the desktop notification).
    {"LNG_REASON_FAILING"},
    {"LNG_REASON_PREDICTS"},
    {"LNG_REASON_DEGRADED"},
    {"LNG_REASON_AT_THRESHOLD", "%s%d%d%d"},
    {"LNG_REASON_FLAGGED", "%s%d%d"},
    {"LNG_REASON_TOO_HOT", "%d"},
    {"LNG_REASON_CHANGED"},
    {"LNG_REASON_SMART_OFF"},
    {"LNG_REASON_NO_THRESHOLDS"},
    {"LNG_YEARS1"},
    {"LNG_YEARS2"},
    {"LNG_YEARS3"},
    {"LNG_DAYS1"},
    {"LNG_DAYS2"},
    {"LNG_DAYS3"},
    {"LNG_HOURS1"},
    {"LNG_HOURS2"},
    {"LNG_HOURS3"},
};

// Menu of every tree page.
inline constexpr TLanguageKey kTreeFrameKeys[] = {
    {"LNG_COLLAPSE_ALL"},
    {"LNG_SAVE"},
};

// S.M.A.R.T. page: column captions, the hint of the name column, the reference command and its
// question.
inline constexpr TLanguageKey kSmartFrameKeys[] = {
    {"LNG_UPDATE_DEVICE_FILE"}, {"LNG_UPDATE_DEVICE_FILE_CONFIRM"},
    {"LNG_PARAMETER_NAME"},     {"LNG_VALUE"},
    {"LNG_THRESHOLD"},          {"LNG_VALUE_THRESH"},
    {"LNG_DOUBLE_CLICK_SHOW"},  {"LNG_WORST"},
    {"LNG_RAW"},
};

inline constexpr TLanguageKey kSmartAttributeFixedKeys[] = {
    {kVendorSpecific},
};

// Identify page and report: group headings, item names and the words put after values.
inline constexpr TLanguageKey kIdentifyKeys[] = {
    // Group headings.
    {"LNG_COMMON_CONFIG"},
    {"LNG_ADDITIONAL_INFO"},
    {"LNG_VOLUME_INFORMATION"},
    {"LNG_FEATURES"},
    {"LNG_CURRENT_LOGICAL_PARAMS"},
    {"LNG_AVAILABLE_DMA_MODES"},
    {"LNG_AVAILABLE_UDMA_MODES"},
    {"LNG_SUPPORTED_EXT_PIO_MODES"},
    {"LNG_SUPPORTED_ATA_STANDARTS"},
    {"LNG_SATA_CAPABILITIES"},
    {"LNG_ACOUSTIC_MANAGEMENT"},
    {"LNG_SUPPORTED_COMMAND_SETS"},
    {"LNG_ENABLED_COMMAND_SETS"},
    {"LNG_SECURITY_SYSTEM"},
    // General configuration.
    {"LNG_ATA_DEVICE"},
    {"LNG_ATAPI_DEVICE"},
    {"LNG_REMOTABLE_DISK"},
    {"LNG_FIXED_DISK"},
    {"LNG_MODEL_NAME"},
    {"LNG_SERIAL_NUMBER"},
    {"LNG_FIRMWARE"},
    {"LNG_CAPACITY"},
    {"LNG_DEVICE_INTERFACE"},
    {"LNG_DATA_BUS_TYPE"},
    {"LNG_DEVICE_ACCESS_METHOD"},
    // Additional information.
    {"LNG_CYLINDERS"},
    {"LNG_HEADS"},
    {"LNG_RPM"},
    {"LNG_PHYSICAL_SEC_SIZE"},
    {"LNG_NUM_CACHE_SEGMENTS"},
    {"LNG_CACHE_SEGMENT_SIZE"},
    {"LNG_NON_CACHE_SEGMENT_SIZE"},
    {"LNG_LOGICAL_CYLINDERS"},
    {"LNG_LOGICAL_HEADS"},
    {"LNG_LOGICAL_SPT"},
    {"LNG_RW_LONG_BYTES"},
    {"LNG_MAX_MULTIPLE_BLOCK"},
    {"LNG_BUFFER_SIZE"},
    // Volumes.
    {"LNG_DRIVE"},
    {"LNG_VOLUME_NAME"},
    {"LNG_NONAME_VOLUME"},
    {"LNG_FILE_SYSTEM"},
    {"LNG_VOLUME_SERIAL_NUMBER"},
    {"LNG_DRIVE_CAPACITY"},
    {"LNG_FREE_SPACE"},
    {"LNG_CLUSTERS_AMNT"},
    {"LNG_FREE_CLUSTERS_AMNT"},
    {"LNG_SECTORS_PER_CLUSTER"},
    {"LNG_BYTES_PER_SECTOR"},
    // ATA features.
    {"LNG_STOP_TIMER_STANDART"},
    {"LNG_STOP_TIMER_VENDOR"},
    {"LNG_IORDY_SUPPORTED"},
    {"LNG_IORDY_CAN_SUPPORTED"},
    {"LNG_IORDY_CAN_DISABLED"},
    {"LNG_LBA_SUPPORTED"},
    {"LNG_DMA_SUPPORTED"},
    // Current logical parameters.
    {"LNG_LOGICAL_TRACKS_PER_ZONE"},
    {"LNG_LOGICAL_SEC_PER_ZONE"},
    {"LNG_SPT"},
    {"LNG_CHS_CAPACITY"},
    {"LNG_LBA_CAPACITY"},
    {"LNG_LBA48_CAPACITY"},
    {"LNG_CURR_BLOCK_SIZE"},
    // Transfer modes.
    {"LNG_ACTIVE_DMA_MODE"},
    {"LNG_MULTIWORD_DMA_MIN_TIME"},
    {"LNG_MULTIWORD_DMA_RECOM_TIME"},
    {"LNG_ACTIVE_UDMA_MODE"},
    {"LNG_PIO_TIME_WITHOUT"},
    {"LNG_PIO_TIME_WITH_IORDY"},
    // Acoustic management.
    {"LNG_ACOUSTIC_MANAGEMENT_CURR"},
    {"LNG_ACOUSTIC_MANAGEMENT_VEND"},
    // Command sets.
    {"LNG_LBA48"},
    // Security.
    {"LNG_PASSWORD_SET"},
    {"LNG_DRIVE_LOCKED"},
    {"LNG_DRIVE_FROZEN"},
    {"LNG_PASS_COUNT_EXPIRED"},
    {"LNG_SECURITY_LEVEL"},
    {"LNG_HIGH"},
    {"LNG_MAXIMUM"},
    {"LNG_MASTER_CODE"},
    {"LNG_MASTER_CODE_NOT_SET"},
    {"LNG_SUPPORT_SECURITY_ERASE"},
    {"LNG_SECURITY_ERASE_TIME"},
    {"LNG_ENHANCED_ERASE_TIME"},
    {"LNG_SECURITY_SYSTEM_NOT_SUPP"},
    {"LNG_YES"},
    {"LNG_NO"},
    // Units.
    {"LNG_GIGABYTE"},
    {"LNG_MEGABYTE"},
    {"LNG_BYTES"},
    {"LNG_RPM_UNIT"},
};

inline constexpr TLanguageKey kLogSenseFrameKeys[] = {
    {"LNG_PARAMETER_NAME"}, {"LNG_DOUBLE_CLICK_SHOW"}, {"LNG_PAGE"},
    {"LNG_PARAMETER_CODE"}, {"LNG_VALUE"},             {"LNG_RAW"},
};

inline constexpr TLanguageKey kLogSenseFixedKeys[] = {
    {kVendorSpecific},
};

inline constexpr TLanguageKey kWaitFormKeys[] = {
    {"LNG_PLEASE_WAIT"},
};

// Self-test page. "LNG_TEST_STATUS_IN_PROGRESS" gets the name of the running test and the percent
// done; the three test descriptions get the drive's recommended polling time in minutes.
inline constexpr TLanguageKey kSelfTestFrameKeys[] = {
    {"LNG_SHORT_TEST"},
    {"LNG_EXTENDED_TEST"},
    {"LNG_CONVEYANCE_TEST"},
    {"LNG_AVAILABLE_TESTS"},
    {"LNG_TEST_DESCRIPTION"},
    {"LNG_LAST_TEST_STATUS"},
    {"LNG_UPDATE"},
    {"LNG_RUN_TEST"},
    {"LNG_ABORT_TEST"},
    {"LNG_TEST_STATUS_COMPLETED"},
    {"LNG_TEST_STATUS_ABORTED_BY_HOST"},
    {"LNG_TEST_STATUS_ABORTED_BY_RESET"},
    {"LNG_TEST_STATUS_FATAL_ERROR"},
    {"LNG_TEST_STATUS_ELEMENT_ERROR"},
    {"LNG_TEST_STATUS_ELECTRICAL_ERROR"},
    {"LNG_TEST_STATUS_SERVO_ERROR"},
    {"LNG_TEST_STATUS_READING_ERROR"},
    {"LNG_TEST_STATUS_UNKNOW_ERROR"},
    {"LNG_TEST_STATUS_IN_PROGRESS", "%s%d"},
    {"LNG_TEST_STATUS_UNKNOW"},
    {"LNG_SHORT_TEST_CAPTION", "%d"},
    {"LNG_EXTENDED_TEST_CAPTION", "%d"},
    {"LNG_CONVEYANCE_TEST_CAPTION", "%d"},
    // An NVMe drive's tests, and its self-test log's newest results.
    {"LNG_NVME_SHORT_TEST_CAPTION", "%d"},
    {"LNG_NVME_EXTENDED_TEST_CAPTION", "%d"},
    {"LNG_LAST_RESULTS"},
    {"LNG_RESULT_TEST"},
    {"LNG_RESULT_HOURS"},
    {"LNG_RESULT_RESULT"},
};

// ATA features page. The standby timer text is a number followed by "LNG_SECOND" (multiples of 5
// seconds), "LNG_MINUTES" (multiples of 30 minutes), "LNG_MINUTES2" (only after "21") or
// "LNG_HOURS" (only after "8 - 12").
inline constexpr TLanguageKey kAtaFeaturesFrameKeys[] = {
    {"LNG_AAM_SUPPORTED"},
    {"LNG_AAM_NOT_SUPPORTED"},
    {"LNG_AAM_DEFAULT_VALUE"},
    {"LNG_AAM_CURRENT_VALUE"},
    {"LNG_APM_SUPPORTED"},
    {"LNG_APM_NOT_SUPPORTED"},
    {"LNG_APM_CURRENT_VALUE"},
    {"LNG_SET"},
    {"LNG_ENABLE"},
    {"LNG_DISABLE"},
    {"LNG_START_STOP_SPINDLE"},
    {"LNG_SPIN_UP"},
    {"LNG_SPIN_DOWN_BY_STANDBY_IMMEDIATE"},
    {"LNG_SPIN_DOWN_BY_IDLE_IMMEDIATE"},
    {"LNG_SPIN_DOWN_BY_SLEEP"},
    {"LNG_STANDBY_MODE_SUPPORTED"},
    {"LNG_STANDBY_MODE_NOT_SUPPORTED"},
    {"LNG_RESET"},
    {"LNG_SET_TIMER_TO"},
    {"LNG_SECOND"},
    {"LNG_MINUTES"},
    {"LNG_MINUTES2"},
    {"LNG_HOURS"},
};

inline constexpr TLanguageKey kScsiCacheSettingsFrameKeys[] = {
    {"LNG_READ_CACHE_ENABLE"},
    {"LNG_WRITE_CACHE_ENABLE"},
    {"LNG_SAVE_TO"},
    {"LNG_TO_RAM"},
    {"LNG_TO_HDD"},
    {"LNG_SAVE"},
};

inline constexpr TLanguageKey kSurfaceTestFormKeys[] = {
    {"LNG_AVERAGE"},  {"LNG_MAXIMUM"},   {"LNG_MINIMUM"},       {"LNG_DIAGRAM"},
    {"LNG_TIMING_MAP"}, {"LNG_WHOLE_RUN"}, {"LNG_FAILED_BLOCKS"},
};

// Surface test options. The operation and order item texts also title the chart series of a run.
inline constexpr TLanguageKey kSurfaceTestOptionsFormKeys[] = {
    {"LNG_SCANNING_PARAM"},
    {"LNG_OK_BUTTON_CAPTION"},
    {"LNG_CANCEL_BUTTON_CAPTION"},
    {"LNG_OPERATION_TYPE"},
    {"LNG_READ_OPERATION"},
    {"LNG_VERIFY_OPERATION"},
    {"LNG_SCAN_DESTINATION"},
    {"LNG_DIRECT_DESTINATION"},
    {"LNG_REVERSE_DESTINATION"},
    {"LNG_BUTTERFLY_DESTINATION"},
    {"LNG_RANDOM_DESTINATION"},
    {"LNG_START_LBA"},
    {"LNG_END_LBA"},
};

// Settings dialog: caption, page titles and buttons.
inline constexpr TLanguageKey kSettingsFormKeys[] = {
    {"LNG_SETTINGS"},
    {"LNG_TEMPERATURE_ICON"},
    {"LNG_UPDATE_TIME"},
    {"LNG_SKIN_SELECT"},
    {"LNG_PARAMETER_MONITORING"},
    {"LNG_WARNING_SETTINGS"},
    {"LNG_LANGUAGE_SETTINGS"},
    {"LNG_STARTUP_PROGRAM"},
    {"LNG_OK"},
    {"LNG_APPLY"},
    {"LNG_CANCEL"},
};

inline constexpr TLanguageKey kTemperatureMonitoringSettingsFrameKeys[] = {
    {"LNG_TEMPERATURE_MONITORING_FRAME_CAPTION"},
    {"LNG_DEVICE"},
    {"LNG_ICON_COLOR"},
    // The colour list's names, by identifier ("clMoneyGreen" -> "LNG_COLOR_MONEYGREEN").
    {"LNG_COLOR_BLACK"},
    {"LNG_COLOR_MAROON"},
    {"LNG_COLOR_GREEN"},
    {"LNG_COLOR_OLIVE"},
    {"LNG_COLOR_NAVY"},
    {"LNG_COLOR_PURPLE"},
    {"LNG_COLOR_TEAL"},
    {"LNG_COLOR_GRAY"},
    {"LNG_COLOR_SILVER"},
    {"LNG_COLOR_RED"},
    {"LNG_COLOR_LIME"},
    {"LNG_COLOR_YELLOW"},
    {"LNG_COLOR_BLUE"},
    {"LNG_COLOR_FUCHSIA"},
    {"LNG_COLOR_AQUA"},
    {"LNG_COLOR_WHITE"},
    {"LNG_COLOR_MONEYGREEN"},
    {"LNG_COLOR_SKYBLUE"},
    {"LNG_COLOR_CREAM"},
    {"LNG_COLOR_MEDGRAY"},
};

inline constexpr TLanguageKey kUpdateTimeSettingsFrameKeys[] = {
    {"LNG_UPDATE_TIME_SETTINGS_FRAME_CAPTION"},
    {"LNG_SECOND"},
    {"LNG_READ_IN_STANDBY"},
};

inline constexpr TLanguageKey kSkinSettingsFrameKeys[] = {
    {"LNG_USE_SKIN"},
    {"LNG_CURRENT_SKIN"},
    {"LNG_DISABLE_SKINS"},
};

// Watched attributes page; LNG_FILE_REWRITED and LNG_FILES_REWRITED are the questions before
// one or all devices' stored values are rewritten, LNG_RESET_DEVICE the hint of a drive's own
// reset button.
inline constexpr TLanguageKey kParameterMonitoringFrameKeys[] = {
    {"LNG_PARAMETER_CHECKING"},
    {"LNG_RESET"},
    {"LNG_FILE_REWRITED"},
    {"LNG_FILES_REWRITED"},
    {"LNG_RESET_DEVICE"},
};

inline constexpr TLanguageKey kStartProgramSettingsFrameKeys[] = {
    {"LNG_START_PROGRAM_PARAMETERS"},
    {"LNG_RUN_AT_WINDOWS"},
};

inline constexpr TLanguageKey kWarningSettingsFrameKeys[] = {
    {"LNG_WARNING_SETTINGS_CAPTION"},
    {"LNG_SMART_BAD_WARNING_ENABLE"},
    {"LNG_TEMPERATURE_WARNING_ENABLE"},
    {"LNG_PARAM_MONITOR_WARNING_ENABLE"},
    {"LNG_DESKTOP_NOTIFICATIONS_ENABLE"},
};

inline constexpr TLanguageKey kLanguageSettingsFrameKeys[] = {
    {"LNG_AVAILABLE_LANGUAGE"},
};

// NVMe drives: identify groups, health log values, warning bits, verdict reasons, self-test log.
inline constexpr TLanguageKey kNvmeKeys[] = {
    {"LNG_NVME_CONTROLLER"},
    {"LNG_NVME_NAMESPACE"},
    {"LNG_NVME_MODEL"},
    {"LNG_NVME_SERIAL"},
    {"LNG_NVME_FIRMWARE"},
    {"LNG_NVME_VERSION"},
    {"LNG_NVME_PCI_VENDOR"},
    {"LNG_NVME_IEEE_OUI"},
    {"LNG_NVME_CONTROLLER_ID"},
    {"LNG_NVME_NAMESPACES"},
    {"LNG_NVME_TOTAL_CAPACITY"},
    {"LNG_NVME_WCTEMP"},
    {"LNG_NVME_CCTEMP"},
    {"LNG_NVME_SELF_TEST_SUPPORT"},
    {"LNG_NVME_EXTENDED_TEST_TIME"},
    {"LNG_NVME_ERROR_LOG_SIZE"},
    {"LNG_NVME_YES"},
    {"LNG_NVME_NO"},
    {"LNG_NVME_NSID"},
    {"LNG_NVME_NSZE"},
    {"LNG_NVME_NCAP"},
    {"LNG_NVME_NUSE"},
    {"LNG_NVME_LBA_FORMAT"},
    {"LNG_NVME_CAPACITY"},
    {"LNG_NVME_HEALTH_LOG"},
    {"LNG_NVME_CRITICAL_WARNING"},
    {"LNG_NVME_TEMPERATURE"},
    {"LNG_NVME_AVAILABLE_SPARE"},
    {"LNG_NVME_SPARE_THRESHOLD"},
    {"LNG_NVME_PERCENTAGE_USED"},
    {"LNG_NVME_DATA_UNITS_READ"},
    {"LNG_NVME_DATA_UNITS_WRITTEN"},
    {"LNG_NVME_HOST_READS"},
    {"LNG_NVME_HOST_WRITES"},
    {"LNG_NVME_BUSY_TIME"},
    {"LNG_NVME_POWER_CYCLES"},
    {"LNG_NVME_POWER_ON_HOURS"},
    {"LNG_NVME_UNSAFE_SHUTDOWNS"},
    {"LNG_NVME_MEDIA_ERRORS"},
    {"LNG_NVME_ERROR_LOG_ENTRIES"},
    {"LNG_NVME_WARNING_TEMP_TIME"},
    {"LNG_NVME_CRITICAL_TEMP_TIME"},
    {"LNG_NVME_SENSOR", "%d"},
    {"LNG_NVME_ERROR_LOG_COUNT"},
    {"LNG_NVME_WARNING_SPARE"},
    {"LNG_NVME_WARNING_TEMPERATURE"},
    {"LNG_NVME_WARNING_RELIABILITY"},
    {"LNG_NVME_WARNING_READ_ONLY"},
    {"LNG_NVME_WARNING_BACKUP"},
    {"LNG_NVME_WARNING_PMR"},
    {"LNG_NVME_REASON_SPARE"},
    {"LNG_NVME_REASON_RELIABILITY"},
    {"LNG_NVME_REASON_READ_ONLY"},
    {"LNG_NVME_REASON_BACKUP"},
    {"LNG_NVME_REASON_PMR"},
    {"LNG_NVME_REASON_MEDIA_ERRORS"},
    {"LNG_NVME_REASON_WORN_OUT"},
    {"LNG_NVME_SELF_TEST_LOG"},
    {"LNG_NVME_TEST_SHORT"},
    {"LNG_NVME_TEST_EXTENDED"},
    {"LNG_NVME_TEST_VENDOR"},
    {"LNG_NVME_TEST_RUNNING"},
    {"LNG_NVME_RESULT_0"},
    {"LNG_NVME_RESULT_1"},
    {"LNG_NVME_RESULT_2"},
    {"LNG_NVME_RESULT_3"},
    {"LNG_NVME_RESULT_4"},
    {"LNG_NVME_RESULT_5"},
    {"LNG_NVME_RESULT_6"},
    {"LNG_NVME_RESULT_7"},
    {"LNG_NVME_RESULT_8"},
    {"LNG_NVME_RESULT_9"},
    {"LNG_NVME_RESULT_10"},
    // The health log page: columns, the reference question, byte units, the overview's reasons
    // and what each value means (LNG_NVME_<value key>_CAPTION).
    {"LNG_NVME_COLUMN_NAME"},
    {"LNG_NVME_COLUMN_VALUE"},
    {"LNG_NVME_COLUMN_NUMBER"},
    {"LNG_NVME_STORE_REFERENCE_CONFIRM"},
    {"LNG_NVME_TERABYTE"},
    {"LNG_NVME_GIGABYTE"},
    {"LNG_NVME_STATUS_CHANGED"},
    {"LNG_NVME_REASON_HOT", "%d"},
    {"LNG_NVME_REASON_HOT_BIT"},
    {"LNG_NVME_CRITICAL_WARNING_CAPTION"},
    {"LNG_NVME_TEMPERATURE_CAPTION"},
    {"LNG_NVME_AVAILABLE_SPARE_CAPTION"},
    {"LNG_NVME_SPARE_THRESHOLD_CAPTION"},
    {"LNG_NVME_PERCENTAGE_USED_CAPTION"},
    {"LNG_NVME_DATA_UNITS_READ_CAPTION"},
    {"LNG_NVME_DATA_UNITS_WRITTEN_CAPTION"},
    {"LNG_NVME_HOST_READS_CAPTION"},
    {"LNG_NVME_HOST_WRITES_CAPTION"},
    {"LNG_NVME_BUSY_TIME_CAPTION"},
    {"LNG_NVME_POWER_CYCLES_CAPTION"},
    {"LNG_NVME_POWER_ON_HOURS_CAPTION"},
    {"LNG_NVME_UNSAFE_SHUTDOWNS_CAPTION"},
    {"LNG_NVME_MEDIA_ERRORS_CAPTION"},
    {"LNG_NVME_ERROR_LOG_ENTRIES_CAPTION"},
    {"LNG_NVME_WARNING_TEMP_TIME_CAPTION"},
    {"LNG_NVME_CRITICAL_TEMP_TIME_CAPTION"},
    {"LNG_NVME_SENSOR_CAPTION"},
};

}  // namespace detail

// Every section, in the order the shipped language files list them.
inline constexpr TLanguageSection kSections[] = {
    {kHideForm, detail::kHideFormKeys},
    {kMainForm, detail::kMainFormKeys},
    {kDeviceBarFrame, detail::kDeviceBarFrameKeys},
    {kMainDeviceFrame, detail::kMainDeviceFrameKeys},
    {kTreeFrame, detail::kTreeFrameKeys},
    {kSmartFrame, detail::kSmartFrameKeys},
    {kSmartAttributes, detail::kSmartAttributeFixedKeys},
    {kIdentify, detail::kIdentifyKeys},
    {kLogSenseFrame, detail::kLogSenseFrameKeys},
    {kLogSense, detail::kLogSenseFixedKeys},
    {kWaitForm, detail::kWaitFormKeys},
    {kSelfTestFrame, detail::kSelfTestFrameKeys},
    {kAtaFeaturesFrame, detail::kAtaFeaturesFrameKeys},
    {kScsiCacheSettingsFrame, detail::kScsiCacheSettingsFrameKeys},
    {kSurfaceTestForm, detail::kSurfaceTestFormKeys},
    {kSurfaceTestOptionsForm, detail::kSurfaceTestOptionsFormKeys},
    {kSettingsForm, detail::kSettingsFormKeys},
    {kTemperatureMonitoringSettingsFrame, detail::kTemperatureMonitoringSettingsFrameKeys},
    {kUpdateTimeSettingsFrame, detail::kUpdateTimeSettingsFrameKeys},
    {kSkinSettingsFrame, detail::kSkinSettingsFrameKeys},
    {kParameterMonitoringFrame, detail::kParameterMonitoringFrameKeys},
    {kStartProgramSettingsFrame, detail::kStartProgramSettingsFrameKeys},
    {kWarningSettingsFrame, detail::kWarningSettingsFrameKeys},
    {kLanguageSettingsFrame, detail::kLanguageSettingsFrameKeys},
    {kNvme, detail::kNvmeKeys},
};

// The S.M.A.R.T. attribute identifiers that every shipped language names and describes.
inline constexpr int kSmartAttributeIds[] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  22,  170, 171, 172, 173, 174,
    175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193,
    194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 220, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 240, 241, 242, 250, 254,
};

// Named SCSI log parameters. Looked up first match first, so a single code of a page comes
// before the range that covers the rest of that page.
inline constexpr TLogParameterKey kLogParameterKeys[] = {
    {0x02, 0, 0, "LNG_WRITE_ERR_REC_WOUT_DELAY", false},
    {0x02, 1, 1, "LNG_CNT_LBA_WITH_WRITE_FAULT_ERR", false},
    {0x02, 2, 2, "LNG_CNT_LBA_WITH_ID_TYPE_WRITE_ERR", false},
    {0x02, 3, 3, "LNG_TOTAL_WRITE_ERR_RECOVER", false},
    {0x02, 4, 4, "LNG_TIMES_RECOVER_INV_FOR_WRITE_ERR", false},
    {0x02, 5, 5, "LNG_TOTAL_BYTES_WRITTEN", false},
    {0x02, 6, 6, "LNG_CNT_LBA_WITH_HARD_WRITE_ERR", false},
    {0x03, 0, 0, "LNG_READ_ERR_REC_WOUT_DELAY", false},
    {0x03, 1, 1, "LNG_CNT_LBA_WITH_READ_FAULT_ERR", false},
    {0x03, 2, 2, "LNG_CNT_LBA_WITH_ID_TYPE_READ_ERR", false},
    {0x03, 3, 3, "LNG_TOTAL_READ_ERR_RECOVER", false},
    {0x03, 4, 4, "LNG_TIMES_RECOVER_INV_FOR_READ_ERR", false},
    {0x03, 5, 5, "LNG_TOTAL_BYTES_READ", false},
    {0x03, 6, 6, "LNG_CNT_LBA_WITH_HARD_READ_ERR", false},
    {0x05, 0, 0, "LNG_VERIFY_ERR_REC_WOUT_DELAY", false},
    {0x05, 1, 1, "LNG_CNT_LBA_WITH_VERIFY_FAULT_ERR", false},
    {0x05, 2, 2, "LNG_CNT_LBA_WITH_ID_TYPE_VERIFY_ERR", false},
    {0x05, 3, 3, "LNG_TOTAL_VERIFY_ERR_RECOVER", false},
    {0x05, 4, 4, "LNG_TIMES_RECOVER_INV_FOR_VERIFY_ERR", false},
    {0x05, 5, 5, "LNG_TOTAL_BYTES_VERIFY", false},
    {0x05, 6, 6, "LNG_CNT_LBA_WITH_HARD_VERIFY_ERR", false},
    {0x06, 0, 0, "LNG_NON_MEDIUM_ERROR_COUNT", false},
    {0x0D, 0, 0, "LNG_TEMPERATURE", false},
    {0x0D, 1, 1, "LNG_REFERENCE_TEMPERATURE", false},
    {0x0E, 1, 1, "LNG_DATE_OF_MANUFACTURE", false},
    {0x0E, 2, 2, "LNG_ACCOUNTING_DATE", false},
    {0x0E, 3, 3, "LNG_SPEC_CYCLE_CNT_OVER_LIFETIME", false},
    {0x0E, 4, 4, "LNG_ACCUMULATED_START_STOP_CYCLES", false},
    {0x0F, 0x0000, 0xFFFF, "LNG_APPLICATION_CLIENT_LOG_PARAM", true},
    {0x10, 1, 1, "LNG_SELF_TEST_RESULTS_LOG_PARAM", false},
    {0x15, 0, 0, "LNG_BACKG_SCAN_STATUS_PARAMS", false},
    {0x15, 1, 2048, "LNG_MEDIUM_SCAN_PARAMETER", true},
    {0x18, 1, 1, "LNG_PROTOCOL_SPECIFIC_PORT_LOG", false},
    {0x2F, 0, 0, "LNG_INFOR_EXCEPTIONS_GEN_PARAM_DATA", false},
    {0x2F, 1, 0xFFFF, "LNG_INFOR_EXCEPTIONS_LOG_PARAM", true},
    {0x37, 0, 0, "LNG_BLOCKS_SENT_TO_INITIATOR", false},
    {0x37, 1, 1, "LNG_BLOCKS_RECEIVED_FROM_INITIATOR", false},
    {0x37, 2, 2, "LNG_BLOCKS_RD_FR_CASHE_TO_INITIATOR", false},
    {0x37, 3, 3, "LNG_IO_CMD_WITH_SIZE_SMALL_SEG_SIZE", false},
    {0x37, 4, 4, "LNG_IO_CMD_WITH_SIZE_LARGER_SEG_SIZE", false},
    {0x3E, 0, 0, "LNG_POWER_ON_MINUTES_COUNT", false},
    {0x3E, 8, 8, "LNG_REM_MINUTES_UNTIL_NEXT_INT_TEST", false},
};

// The placeholders of a format log parameter name.
inline constexpr std::string_view kLogParameterPlaceholders = "%s";

// The key itself, when `section` holds `key`; used where a view names a key, so that a key the
// table does not know fails to compile:
//   Language->ReadString(std::string(lng::kMainForm), std::string(lng::Key(lng::kMainForm,
//   "LNG_ABOUT")), "Error")
consteval std::string_view Key(std::string_view section, std::string_view key) {
  for (const TLanguageSection& s : kSections) {
    if (s.Name != section) continue;
    for (const TLanguageKey& k : s.Keys) {
      if (k.Key == key) return k.Key;
    }
  }
  throw "language key not in the table (src/foundation/LanguageKeys.h)";
}

}  // namespace lng

// The section of that name, or nullptr.
const TLanguageSection* FindLanguageSection(std::string_view name);

// "LNG_SMART_ATTR194" and "LNG_SMART_ATTR194_CAPTION" for id 194: name and description of an
// attribute.
std::string SmartAttributeNameKey(int id);
std::string SmartAttributeCaptionKey(int id);

// The entry naming a log parameter, or nullptr when it is vendor specific.
const TLogParameterKey* FindLogParameterKey(int page, int parameter);

// The description key of a log parameter: the name key + "_CAPT".
std::string LogParameterCaptionKey(const TLogParameterKey& entry);

// Every key that a complete language file provides, section by section in the order of
// lng::kSections, including the attribute and log parameter keys. Keys shared by several log
// parameter entries appear once.
std::vector<TLanguageEntry> AllLanguageKeys();

// The printf conversions of `text`, in order, each as "%" plus its length modifier and conversion
// letter ("%s", "%d", "%lld"; flags, width and precision dropped; "%%" is no conversion). Empty
// std::optional when the text holds a "%" that does not start a conversion the program can
// format safely ("%n", "%*d", a lone "%", an unknown letter).
std::optional<std::string> PrintfConversions(std::string_view text);

// True when `text` formats with exactly the conversions of `placeholders` (compared after
// PrintfConversions of both).
bool MatchesPlaceholders(std::string_view text, std::string_view placeholders);

}  // namespace kd
