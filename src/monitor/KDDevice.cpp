/*
 * Keeps each monitored drive's device file, judges the drive's health, sends non-data ATA power
 * and acoustic commands, and builds the views' tagged-line lists. Initialize and Refresh set up
 * the device file: a new file gets display defaults plus a reference copy of the current ATA
 * attribute and NVMe health values. That reference is written in one whole-file update, or key by
 * key through the file object when that update fails. ParametersChanged and ChangedNVMeValues
 * compare live values with the reference, and GetState combines that result with the drive status,
 * log sense data and temperature into one state. Judge turns that state into English and localized
 * reasons, and the line lists and report sources read the drive data held in FSmartList, FLogSense
 * and FNVMe.
 */
#include "monitor/KDDevice.h"

#include <algorithm>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "channel/ServiceClient.h"
#include "device_model/SMARTRawValue.h"
#include "foundation/AtomicFile.h"
#include "foundation/IniText.h"
#include "foundation/KDError.h"
#include "foundation/LanguageFormat.h"
#include "foundation/LanguageKeys.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"
#include "monitor/LanguageSnapshot.h"
#include "monitor/NVMeState.h"
#include "report/IdentifyLines.h"
#include "report/LogSenseLines.h"
#include "report/NVMeLines.h"
#include "report/SmartLines.h"

namespace kd {

namespace {

namespace keys = DeviceFileKeys;

// ATA commands and SET FEATURES subcommands of the drive commands.
constexpr uint8_t kSetFeatures = 0xEF;
constexpr uint8_t kStandby = 0xE2;
constexpr uint8_t kStandbyImmediate = 0xE0;
constexpr uint8_t kIdleImmediate = 0xE1;
constexpr uint8_t kSleep = 0xE6;
constexpr uint8_t kEnableAAM = 0x42;
constexpr uint8_t kDisableAAM = 0xC2;
constexpr uint8_t kEnableAPM = 0x05;
constexpr uint8_t kDisableAPM = 0x85;

// The informational exceptions log page and its one parameter that carries the drive's verdict.
constexpr int kInformationalExceptionsPage = 0x2F;

// Temperature in degrees Celsius at or above which GetState reports dsHighTemperature; it is also
// passed to the NVMe judgement as HighTemperatureC.
constexpr int kHighTemperature = 50;

// The overall S.M.A.R.T. status 0, 1, 2 as a state; any other value: no judgement.
TDeviceState SmartStatusState(uint8_t status) {
  // Used for both the ATA status and the log sense status; GetState only passes a log sense status
  // of 2 or less.
  switch (status) {
    case 0:
      return dsGood;
    case 1:
      return dsWarning;
    case 2:
      return dsDanger;
    default:
      return dsNotSupported;
  }
}

// Written by both the whole-file path and the key-by-key path, so both give a new file the same
// icon color.
constexpr const char* kDefaultIconColorName = "clBlack";

// The device file's text with the display defaults that a new drive gets.
std::string WithDisplayDefaults(std::string text) {
  // Each default is set whether or not the key already exists; this is only reached while INIT is
  // unset.
  text = ini::SetValue(text, keys::Main, keys::Init, "1");
  text = ini::SetValue(text, keys::Main, keys::ShowTemperatureIcon, "0");
  text = ini::SetValue(text, keys::Main, keys::TemperatureIconColor, "0");
  return ini::SetValue(text, keys::Main, keys::IconColorName, kDefaultIconColorName);
}

// The device file's text with the current attribute values as the reference. A section written
// for the first time gets CHECKED; an existing one keeps it. Nothing without valid data.
std::string WithReference(std::string text, const TATASMART& smart) {
  if (!smart.Valid) return text;
  for (const TSMARTAttribute& a : smart.Attributes()) {
    // Sections are named by the decimal attribute id, so attribute 5 goes to [5].
    const std::string section = std::to_string(a.Id);
    if (!ini::HasSection(text, section)) {
      // CHECKED is written only for a new section, so a user's choice to watch or ignore an
      // attribute survives every reference reset.
      text = ini::SetValue(text, section, keys::Checked, WatchedByDefault(a.Id) ? "1" : "0");
    }
    text = ini::SetValue(text, section, keys::Value, std::to_string(a.Value));
    text = ini::SetValue(text, section, keys::Threshold, std::to_string(a.Threshold));
    text = ini::SetValue(text, section, keys::Worst, std::to_string(a.Worst));
    text =
        ini::SetValue(text, section, keys::Raw, TSMARTRawValue::FromAttribute(a.Raw).StoredText());
  }
  return text;
}

// The device file's section of an NVMe health value.
std::string NVMeSection(const TNVMeHealthValue& v) {
  // A value whose key is K lives in the section "NVME K", apart from the numeric attribute
  // sections.
  return std::string("NVME ") + v.Key;
}

// The device file's text with the current NVMe health values as the reference, kept like the
// attribute reference: CHECKED when the section is new, VALUE the whole value in decimal.
std::string WithNVMeReference(std::string text, const TNVMeHealth& health) {
  if (!health.Valid) return text;
  for (const TNVMeHealthValue& v : NVMeHealthValues(health)) {
    const std::string section = NVMeSection(v);
    if (!ini::HasSection(text, section)) {
      text = ini::SetValue(text, section, keys::Checked, v.WatchedByDefault ? "1" : "0");
    }
    // The 128-bit value is stored as decimal text, and ChangedNVMeValues parses it back with
    // TUInt128::FromDecimal.
    text = ini::SetValue(text, section, keys::Value, v.Value.ToDecimal());
  }
  return text;
}

bool ReadSwitch(TIniFile* settings, const TSettingsKey& key, bool defaultValue) {
  // With no settings object every switch reads true, whatever defaultValue is; with one, a missing
  // key yields defaultValue.
  return settings ? settings->ReadBool(key.Section, key.Key, defaultValue) : true;
}

}  // namespace

const char* DeviceStateLanguageKey(uint8_t state) {
  static constexpr const char* kKeys[] = {
      "LNG_DEVICE_STATUS_NOT_SUPPORTED",    "LNG_DEVICE_STATUS_GOOD",
      "LNG_DEVICE_STATUS_WARNING",          "LNG_DEVICE_STATUS_DANGER",
      "LNG_DEVICE_STATUS_HIGH_TEMPERATURE", "LNG_DEVICE_STATUS_PARAMETER_CHANGED"};
  // The state indexes the table directly, so 4 gives "LNG_DEVICE_STATUS_HIGH_TEMPERATURE", and 6
  // or more gives an empty key.
  return state < std::size(kKeys) ? kKeys[state] : "";
}

TKDDevice::TKDDevice(const std::string& instanceId, uint8_t interfaceClass)
    : TCustomDevice(instanceId, interfaceClass) {}

TKDDevice::~TKDDevice() = default;

// ---- opening

THandle TKDDevice::OpenHandle(const std::string& path) {
  try {
    // Only std::exception failures fall through to the service; any other exception type leaves
    // this method unchanged.
    return TCustomDevice::OpenHandle(path);
  } catch (const std::exception&) {
    // Not reported: once the service is asked, only its answer counts.
  }
  // The service's descriptor is returned as is, and its errors or the channel's errors propagate
  // to the caller.
  return RequestDeviceHandle(path);
}

// ---- the device file

void TKDDevice::Initialize() {
  TCustomDevice::Initialize();
  // Runs after the base initialization because LoadDeviceFile needs GetDeviceName, the standby
  // state and the SMART data that it provides.
  LoadDeviceFile();
}

void TKDDevice::LoadDeviceFile() {
  // The old file object is released and the pending flag cleared first, so a reload never keeps
  // stale state from an earlier file.
  FDevFile.reset();
  FDeviceFilePending = false;
  // Errors from opening the file propagate out of Initialize.
  FDevFile = OpenDeviceFile(GetDeviceName());
  // An INIT already set means the file was set up earlier, and its reference and settings are left
  // untouched.
  if (FDevFile->ReadBool(keys::Main, keys::Init, false)) return;
  // A new drive found asleep has no attribute values to take as its reference yet.
  if (IsATA() && InStandby() && !SmartRead()) {
    FDeviceFilePending = true;
    return;
  }
  // The drive is awake or already read, or it is not ATA, so the current values become the first
  // reference.
  InitDeviceFile();
}

void TKDDevice::Refresh() {
  TCustomDevice::Refresh();
  // Runs on every refresh, but it acts only once: the flag is cleared before InitDeviceFile, so a
  // later refresh does not write the reference again.
  if (FDeviceFilePending && FDevFile && SmartRead()) {
    FDeviceFilePending = false;
    InitDeviceFile();
  }
}

void TKDDevice::InitDeviceFile() {
  if (!FDevFile) return;
  const bool done =
      UpdateWholeFile(FDevFile->FileName(), [&](std::string_view text) {
        // The transforms apply in order: display defaults, then the ATA attribute reference, then
        // the NVMe reference. Each one skips data that is not valid.
        return WithNVMeReference(WithReference(WithDisplayDefaults(std::string(text)), FSmartList),
                                 FNVMe.Health);
      }) == 0;
  if (done) return;
  // This user may not write the file: each value takes the file object's way to the service.
  FDevFile->WriteBool(keys::Main, keys::Init, true);
  FDevFile->WriteBool(keys::Main, keys::ShowTemperatureIcon, false);
  FDevFile->WriteInteger(keys::Main, keys::TemperatureIconColor, 0);
  FDevFile->WriteString(keys::Main, keys::IconColorName, kDefaultIconColorName);
  WriteReferenceKeyByKey();
}

bool TKDDevice::ShowTemperatureIcon() {
  // Without a device file, or without the key, the icon is off.
  return FDevFile && FDevFile->ReadBool(keys::Main, keys::ShowTemperatureIcon, false);
}

int32_t TKDDevice::TemperatureIconColor() {
  // Without a device file, or without the key, the color is 0.
  return FDevFile ? FDevFile->ReadInteger(keys::Main, keys::TemperatureIconColor, 0) : 0;
}

void TKDDevice::ResetAttributeHistory() {
  // With neither ATA nor NVMe data valid there is nothing to store, so the file is left untouched.
  if (!FDevFile || (!FSmartList.Valid && !FNVMe.Health.Valid)) return;
  const bool done =
      UpdateWholeFile(FDevFile->FileName(), [&](std::string_view text) {
        // Unlike InitDeviceFile, this leaves the MAIN display settings as they are and rewrites
        // only the reference sections.
        return WithNVMeReference(WithReference(std::string(text), FSmartList), FNVMe.Health);
      }) == 0;
  if (!done) WriteReferenceKeyByKey();
}

void TKDDevice::WriteReferenceKeyByKey() {
  // Callers check FDevFile before calling, because this method uses it without a null check. NVMe
  // values are written first and ATA attributes after; the two kinds never share a section.
  if (FNVMe.Health.Valid) {
    for (const TNVMeHealthValue& v : NVMeHealthValues(FNVMe.Health)) {
      const std::string section = NVMeSection(v);
      // Existing CHECKED keys are kept, the same as in the whole-file path.
      if (!FDevFile->SectionExists(section)) {
        FDevFile->WriteBool(section, keys::Checked, v.WatchedByDefault);
      }
      FDevFile->WriteString(section, keys::Value, v.Value.ToDecimal());
    }
  }
  if (!FSmartList.Valid) return;
  for (const TSMARTAttribute& a : FSmartList.Attributes()) {
    const std::string section = std::to_string(a.Id);
    if (!FDevFile->SectionExists(section)) {
      FDevFile->WriteBool(section, keys::Checked, WatchedByDefault(a.Id));
    }
    // Every key is written on each call, including unchanged ones, so the file matches the current
    // reading afterwards.
    FDevFile->WriteInteger(section, keys::Value, a.Value);
    FDevFile->WriteInteger(section, keys::Threshold, a.Threshold);
    FDevFile->WriteInteger(section, keys::Worst, a.Worst);
    FDevFile->WriteString(section, keys::Raw, TSMARTRawValue::FromAttribute(a.Raw).StoredText());
  }
}

bool TKDDevice::NVMeValuesChanged() {
  // Builds the full list only to test it for emptiness.
  return !ChangedNVMeValues().empty();
}

std::vector<std::string> TKDDevice::ChangedNVMeValues() {
  std::vector<std::string> changed;
  if (!FDevFile || !FNVMe.Health.Valid) return changed;
  for (const TNVMeHealthValue& v : NVMeHealthValues(FNVMe.Health)) {
    const std::string section = NVMeSection(v);
    // A missing CHECKED key reads as false, so a value with no section is never watched.
    if (!FDevFile->ReadBool(section, keys::Checked, false)) continue;
    // A missing or malformed reference is no change.
    const auto stored = TUInt128::FromDecimal(FDevFile->ReadString(section, keys::Value, ""));
    if (stored && !(*stored == v.Value)) changed.emplace_back(v.Key);
  }
  return changed;
}

bool TKDDevice::ParametersChanged() {
  // An NVMe drive with a valid health log is judged only by its health values, never by ATA
  // attributes.
  if (FNVMe.Health.Valid) return NVMeValuesChanged();
  if (!FDevFile || !FSmartList.Valid) return false;
  for (const TSMARTAttribute& a : FSmartList.Attributes()) {
    const std::string section = std::to_string(a.Id);
    if (!FDevFile->ReadBool(section, keys::Checked, false)) continue;
    // Each reference is read with the current number as its default: a missing key is no
    // change.
    // An unknown threshold (the page could not be read this time) is no change either.
    if (FDevFile->ReadInteger(section, keys::Value, a.Value) != a.Value ||
        (a.ThresholdKnown &&
         FDevFile->ReadInteger(section, keys::Threshold, a.Threshold) != a.Threshold) ||
        FDevFile->ReadInteger(section, keys::Worst, a.Worst) != a.Worst) {
      return true;
    }
    // The raw reference is compared whole; a missing or malformed one is no change either.
    const auto stored = TSMARTRawValue::ParseStored(FDevFile->ReadString(section, keys::Raw, ""));
    if (stored && !TSMARTRawValue::FromAttribute(a.Raw).SameAs(*stored)) return true;
  }
  return false;
}

// ---- the health judgement

TDeviceState TKDDevice::GetState(TIniFile* settings) {
  // These are the same three switches that NVMeJudgeInput reads; a null settings object turns all
  // three on.
  const bool badWarning =
      ReadSwitch(settings, Settings::BadRodarWarningEnable, Settings::BadRodarWarningEnableDefault);
  const bool temperatureWarning = ReadSwitch(settings, Settings::TemperatureWarningEnable,
                                             Settings::TemperatureWarningEnableDefault);
  const bool parameterWarning = ReadSwitch(settings, Settings::ParameterMonitoringWarningEnable,
                                           Settings::ParameterMonitoringWarningEnableDefault);

  if (IsNVMe()) {
    TNVMeJudgeInput input = NVMeJudgeInput(settings);
    // Changed is filled here because NVMeJudgeInput leaves it unset, and it stays false while
    // parameter warnings are off.
    input.Changed = parameterWarning && NVMeValuesChanged();
    return JudgeNVMe(input);
  }

  // The state stays dsNotSupported when no ATA data exists, or when bad warnings are on but the
  // drive's data cannot be judged.
  TDeviceState result = dsNotSupported;
  if (FSmartList.Valid) {
    // Attributes without thresholds and without the drive's own verdict cannot be judged: such
    // a drive is not called good.
    if (!badWarning) {
      // With bad-sector warnings off, valid SMART data counts as good, whatever the drive's status
      // says.
      result = dsGood;
    } else if (FSmartList.Judged()) {
      result = SmartStatusState(FSmartList.Status);
    }
    // Warning and danger return at once, ahead of the parameter, log sense and temperature checks.
    if (result == dsWarning || result == dsDanger) return result;
    // This check runs even when the result is dsNotSupported, so a changed watched attribute can
    // still be reported.
    if (parameterWarning && ParametersChanged()) return dsParameterChanged;
  }
  // Only a drive whose log sense holds parameter 0 of the informational exceptions page gets this
  // check.
  if (FLogSense.Valid && FLogSense.FindParameter(kInformationalExceptionsPage, 0)) {
    if (badWarning) {
      // Status 3 (no verdict read) leaves the judgement as it was.
      if (FLogSense.Status <= 2) result = SmartStatusState(FLogSense.Status);
    } else {
      result = dsGood;
    }
    // Any result other than good returns here, including dsNotSupported when the status is 3 and
    // no earlier verdict exists, so the temperature check is skipped.
    if (result != dsGood) return result;
  }
  // Reached only when the result is good or dsNotSupported. A temperature of 50 or more then
  // overrides it, for example good at 52 degrees becomes dsHighTemperature.
  if (temperatureWarning && GetTemperature() >= kHighTemperature) return dsHighTemperature;
  return result;
}

TNVMeJudgeInput TKDDevice::NVMeJudgeInput(TIniFile* settings) const {
  TNVMeJudgeInput input;
  // This pointer refers to this object's own health log, so the input is valid only while this
  // device lives.
  input.Health = &FNVMe.Health;
  input.WarningTemperatureK = FNVMe.Controller.WarningTemperature;
  input.HighTemperatureC = kHighTemperature;
  input.BadWarning =
      ReadSwitch(settings, Settings::BadRodarWarningEnable, Settings::BadRodarWarningEnableDefault);
  input.TemperatureWarning = ReadSwitch(settings, Settings::TemperatureWarningEnable,
                                        Settings::TemperatureWarningEnableDefault);
  input.ParameterWarning = ReadSwitch(settings, Settings::ParameterMonitoringWarningEnable,
                                      Settings::ParameterMonitoringWarningEnableDefault);
  return input;
}

namespace {

// The attributes of item status `status`, each as "<name> (<id>) <value>" and, when judged by
// its threshold, " at or below its threshold <threshold>"; joined by ", ".
std::string FailedAttributes(const TATASMART& smart, uint8_t status, const TLanguageText& lang) {
  // Example item: "<name> (5) 36 at or below its threshold 36" for attribute 5 with value 36 and
  // threshold 36.
  std::string text;
  for (const TSMARTAttribute& a : smart.Attributes()) {
    if (a.Status != status) continue;
    if (!text.empty()) text += ", ";
    text += Format("%s (%d) %d", GetAttributeTexts(a.Id, lang).Name.c_str(), a.Id, a.Value);
    // A zero or unknown threshold cannot decide the status, so such an item is put down to the
    // drive's own flag.
    if (a.ThresholdKnown && a.Threshold != 0 && a.Value <= a.Threshold) {
      text += Format(" at or below its threshold %d", a.Threshold);
    } else {
      text += " flagged by the drive";  // the reserved flags bit
    }
  }
  return text;
}

// A reason text of the overview's section in the user's language, filled with `arguments`;
// empty when the language lacks it or its conversions do not fit them.
std::string LocalText(const TLanguageText& lang, const char* key,
                      const std::vector<TFormatArgument>& arguments = {}) {
  // Keys are looked up in the main device frame's section of the language file, with an empty
  // default.
  const std::string text = lang(std::string(lng::kMainDeviceFrame), key, "");
  // A text without arguments is returned without formatting, so any conversion specifiers in it
  // are left as written.
  if (text.empty() || arguments.empty()) return text;
  try {
    // A text whose conversions do not match the argument types throws here, and the catch turns
    // that into an empty string.
    return FormatLanguageText(text, arguments);
  } catch (const std::exception&) {
    return {};
  }
}

// FailedAttributes in the user's language, joined by "; ".
std::string LocalFailedAttributes(const TATASMART& smart, uint8_t status,
                                  const TLanguageText& lang) {
  std::string text;
  for (const TSMARTAttribute& a : smart.Attributes()) {
    if (a.Status != status) continue;
    const std::string name = GetAttributeTexts(a.Id, lang).Name;
    // The threshold form takes four arguments (name, id, value, threshold); the flagged form takes
    // three.
    const std::string item =
        a.ThresholdKnown && a.Threshold != 0 && a.Value <= a.Threshold
            ? LocalText(lang, "LNG_REASON_AT_THRESHOLD",
                        {name, int64_t{a.Id}, int64_t{a.Value}, int64_t{a.Threshold}})
            : LocalText(lang, "LNG_REASON_FLAGGED", {name, int64_t{a.Id}, int64_t{a.Value}});
    // One missing or unformattable item empties the whole list, so no half-translated list is
    // shown.
    if (item.empty()) return {};
    if (!text.empty()) text += "; ";
    text += item;
  }
  return text;
}

// Why the S.M.A.R.T. data of a drive cannot be judged.
std::string NotJudgedReason(const TATASMART& smart) {
  // Checked first: when SMART is switched off, whether the thresholds are known does not matter.
  if (!smart.SmartEnabled) return "not judged: S.M.A.R.T. is switched off on the drive";
  if (!smart.ThresholdsKnown) {
    return "not judged: the thresholds could not be read and the drive gives no verdict of "
           "its own";
  }
  return "not judged";
}

}  // namespace

TDriveVerdict TKDDevice::Judge(TIniFile* settings, const TLanguageText& lang) {
  TDriveVerdict verdict;
  // The state is computed once and then explained; the reason texts below never change it, except
  // for the standby override at the end.
  verdict.State = GetState(settings);
  // Only ATA drives report standby, so other drives never get the standby suffix or override.
  verdict.Standby = IsATA() && InStandby();
  const TATASMART& smart = FSmartList;
  // An NVMe drive names the part of its health log that decided.
  if (IsNVMe() && (verdict.State == dsWarning || verdict.State == dsDanger)) {
    const bool danger = verdict.State == dsDanger;
    verdict.Health = danger ? TDriveHealth::Danger : TDriveHealth::Warning;
    // NVMeReasonKey may return null, and then the English reason is just "in warning" or "in
    // danger".
    const char* key = NVMeReasonKey(FNVMe.Health);
    const std::string head = danger ? "in danger" : "in warning";
    verdict.Reason = key ? head + ": " + lang("NVME", key, "Error") : head;
    // NVMe warning and danger return here, before the switch, so the standby handling below does
    // not apply to them.
    verdict.LocalReason = NVMeReasonText(verdict.State, NVMeJudgeInput(settings), lang);
    return verdict;
  }
  switch (verdict.State) {
    case dsGood:
      verdict.Health = TDriveHealth::Good;
      break;
    case dsWarning:
      verdict.Health = TDriveHealth::Warning;
      // Status 1 selects the attributes in warning; without SMART data the state came from the log
      // sense status.
      verdict.Reason = smart.Valid ? "in warning: " + FailedAttributes(smart, 1, lang)
                                   : "in warning: the drive reports a degraded state";
      verdict.LocalReason = smart.Valid ? LocalFailedAttributes(smart, 1, lang)
                                        : LocalText(lang, "LNG_REASON_DEGRADED");
      break;
    case dsDanger: {
      verdict.Health = TDriveHealth::Danger;
      // A failing verdict from the drive wins over listing attributes, even when some attribute is
      // at its threshold.
      if (smart.Valid && smart.Verdict == TSmartVerdict::svFailing) {
        verdict.Reason = "in danger: the drive reports that it is failing";
        verdict.LocalReason = LocalText(lang, "LNG_REASON_FAILING");
      } else if (smart.Valid) {
        verdict.Reason = "in danger: " + FailedAttributes(smart, 2, lang);
        verdict.LocalReason = LocalFailedAttributes(smart, 2, lang);
      } else {
        verdict.Reason = "in danger: the drive predicts its own failure";
        verdict.LocalReason = LocalText(lang, "LNG_REASON_PREDICTS");
      }
      break;
    }
    case dsHighTemperature:
      verdict.Health = TDriveHealth::TooHot;
      verdict.Reason = Format("too hot: %d C", GetTemperature());
      verdict.LocalReason =
          IsNVMe() ? NVMeReasonText(verdict.State, NVMeJudgeInput(settings), lang)
                   : LocalText(lang, "LNG_REASON_TOO_HOT", {int64_t{GetTemperature()}});
      break;
    case dsParameterChanged:
      verdict.Health = TDriveHealth::Changed;
      verdict.Reason = "changed: a watched attribute differs from its stored reference";
      // An NVMe drive gets only the English reason here, and its localized reason stays empty.
      if (!IsNVMe()) verdict.LocalReason = LocalText(lang, "LNG_REASON_CHANGED");
      break;
    default:
      verdict.Health = TDriveHealth::NotJudged;
      // A reason is given only for valid but unjudged SMART data. When SMART is on and the
      // thresholds are known, LocalReason stays empty.
      if (smart.Valid && !smart.Judged()) {
        verdict.Reason = NotJudgedReason(smart);
        if (!smart.SmartEnabled) {
          verdict.LocalReason = LocalText(lang, "LNG_REASON_SMART_OFF");
        } else if (!smart.ThresholdsKnown) {
          verdict.LocalReason = LocalText(lang, "LNG_REASON_NO_THRESHOLDS");
        }
      }
      break;
  }
  if (verdict.Standby) {
    // A drive still in standby with no SMART data read is shown as Standby, which replaces the
    // judged health.
    if (!SmartRead()) {
      verdict.Health = TDriveHealth::Standby;
      verdict.Reason = "in standby, not read yet";
    } else {
      // A good drive in standby reads "in standby"; a warning reads "in warning: ... (in
      // standby)".
      verdict.Reason = verdict.Reason.empty() ? "in standby" : verdict.Reason + " (in standby)";
    }
  }
  return verdict;
}

// ---- drive commands

void TKDDevice::SendNonDataCommand(uint8_t command, uint8_t features, uint8_t sectorCount,
                                   const char* errorText) {
  TATARegisters registers;
  registers.Features = features;
  registers.SectorCount = sectorCount;
  // The device register selects the drive's position on its link: bit 4 for the second one.
  registers.Device = (FDeviceNumber & 1) ? 0xB0 : 0xA0;
  registers.Command = command;
  // No data phase and no buffer are used. WithContext puts errorText in front of the cause of any
  // failure.
  WithContext(errorText, [&] { ExecuteATACommand(registers, {}, ddNone); });
}

void TKDDevice::SetAAMLevel(uint8_t level) {
  // The level goes in the sector count register, with the AAM subcommand in the features register.
  SendNonDataCommand(kSetFeatures, kEnableAAM, level, "AAM enable error");
}

void TKDDevice::DisableAAM() {
  SendNonDataCommand(kSetFeatures, kDisableAAM, 0, "AAM disable error");
}

void TKDDevice::SetAPMLevel(uint8_t level) {
  // As for AAM, the APM level goes in the sector count register.
  SendNonDataCommand(kSetFeatures, kEnableAPM, level, "APM enable error");
}

void TKDDevice::DisableAPM() {
  SendNonDataCommand(kSetFeatures, kDisableAPM, 0, "APM disable error");
}

void TKDDevice::SetStandbyTimer(uint8_t value) {
  // The timer value goes in the sector count register.
  SendNonDataCommand(kStandby, 0, value, "Standby command error");
}

void TKDDevice::StandbyImmediate() {
  SendNonDataCommand(kStandbyImmediate, 0, 0, "Standby Immediate command error");
}

void TKDDevice::IdleImmediate() {
  SendNonDataCommand(kIdleImmediate, 0, 0, "Idle Immediate command error");
}

void TKDDevice::SleepNow() {
  SendNonDataCommand(kSleep, 0, 0, "Sleep command error");
}

// ---- the text lists

TIdentifySource TKDDevice::IdentifySource() const {
  TIdentifySource source;
  source.Vendor = FVendor;
  source.Model = FModel;
  source.SerialNumber = FSerialNumber;
  source.Revision = FRevision;
  // FLastLBA is the last addressable sector, so adding 1 gives the sector count.
  source.SectorCount = FLastLBA + 1;
  source.BlockSize = FBlockSize;
  // An NVMe namespace's capacity comes from its own identify data.
  if (IsNVMe() && FNVMe.NamespaceValid) {
    // The capacity is given in 512-byte units. For example, 1,000,204,886,016 bytes gives
    // 1,953,525,168 sectors.
    source.SectorCount = FNVMe.Namespace.CapacityBytes() / 512;
    source.BlockSize = 512;
  }
  source.BusTypeName = BusTypeName(FBusType);
  source.AccessTypesText = GetAccessTypesText();
  // These pointers refer to members of this object, so the source is valid only while the device
  // lives.
  source.Identify = &FIdentify;
  source.SCSIIdentify = &FSCSIIdentify;
  source.VolumesValid = FVolumes.Valid();
  // Each volume record is copied field by field into a row the report owns, so the rows stay valid
  // after the volume list changes.
  for (int i = 0; i < FVolumes.Count(); ++i) {
    const TVolumeRecord& v = FVolumes.Items(i);
    TVolumeRow row;
    row.RootName = v.RootName;
    row.VolumeLabel = v.VolumeLabel;
    row.FileSystem = v.FileSystem;
    row.VolumeSerial = v.VolumeSerial;
    row.TotalSectors = v.TotalSectors;
    row.FreeSectors = v.FreeSectors;
    row.TotalClusters = v.TotalClusters;
    row.FreeClusters = v.FreeClusters;
    row.SectorsPerCluster = v.SectorsPerCluster;
    row.BytesPerSector = v.BytesPerSector;
    source.Volumes.push_back(std::move(row));
  }
  return source;
}

TReportDrive TKDDevice::ReportDrive() const {
  TReportDrive drive;
  drive.DeviceName = GetDeviceName();
  drive.Identify = IdentifySource();
  // The SMART, log sense and NVMe data are shared by pointer, not copied.
  drive.Smart = &FSmartList;
  drive.LogSense = &FLogSense;
  drive.NVMe = &FNVMe;
  return drive;
}

TTaggedLines TKDDevice::GetSmartLines() {
  // An invalid SMART reading gives an empty list without loading a language snapshot.
  if (!FSmartList.Valid) return {};
  TLanguageSnapshot lang;
  return kd::GetSmartLines(FSmartList, lang.Lookup());
}

TTaggedLines TKDDevice::GetLogSenseLines() {
  if (!FLogSense.Valid) return {};
  TLanguageSnapshot lang;
  return kd::GetLogSenseLines(FLogSense, lang.Lookup());
}

TTaggedLines TKDDevice::GetIdentifyLines() {
  TLanguageSnapshot lang;
  // One snapshot serves both the common lines and the NVMe groups, so both read the same language
  // texts.
  TTaggedLines lines = kd::GetIdentifyLines(IdentifySource(), lang.Lookup());
  if (IsNVMe()) {
    const TTaggedLines nvme = GetNVMeIdentifyLines(FNVMe, lang.Lookup());
    lines.insert(lines.end(), nvme.begin(), nvme.end());
  }
  return lines;
}

TTaggedLines TKDDevice::GetNVMeHealthLines() {
  if (!FNVMe.Health.Valid) return {};
  TLanguageSnapshot lang;
  TTaggedLines lines = kd::GetNVMeHealthLines(FNVMe, lang.Lookup());
  // The self-test groups follow the health groups in the same list.
  const TTaggedLines tests = GetNVMeSelfTestLines(FNVMe, lang.Lookup());
  lines.insert(lines.end(), tests.begin(), tests.end());
  return lines;
}

}  // namespace kd
