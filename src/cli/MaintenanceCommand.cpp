/*
 * Turns the drive-settings options of the command line into a TMaintenanceRequest and carries it
 * out on one drive. The caller's argument loop offers each argument to ParseMaintenanceOption,
 * which takes the option and its value. CheckMaintenanceRequest runs once after the loop.
 * RunMaintenance then applies AAM, APM and the cache switches in that order and prints the drive's
 * state after each change. Any step raises EKDError, and changes made before the failing step stay
 * in place.
 */
#include "cli/MaintenanceCommand.h"

#include <charconv>

#include "foundation/KDError.h"
#include "tools/ATAFeatures.h"
#include "tools/SCSICaching.h"

namespace kd {

namespace {

// ReportUsage puts these lines between the report's usage head and tail.
const char* const kUsage =
    "  --aam LEVEL|off     set the drive's acoustic management level (128 quietest to 254\n"
    "                      fastest), or switch it off\n"
    "  --apm LEVEL|off     set the drive's advanced power management level (1 most saving to\n"
    "                      254 fastest), or switch it off\n"
    "  --read-cache on|off, --write-cache on|off\n"
    "                      switch the read or write cache of the drive's caching mode page; a\n"
    "                      switch not given stays as the drive has it\n"
    "  --save-to-drive     keep the cache switches in the drive beyond the power cycle\n";

// "off" gives 0, which RunMaintenance turns into the disable command. Any other value must be a
// whole decimal number from `lowest` to kMaxFeatureLevel with nothing after it. For AAM, "200"
// gives 200, "12x" fails because `end` stops at the 'x', and "100" fails because it is below the
// lowest level.
int ParseLevel(const std::string& option, const std::string& value, int lowest) {
  if (value == "off") return 0;
  int level = 0;
  // from_chars takes no leading spaces and no '+', so " 200" and "+200" are refused.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), level);
  if (ec != std::errc() || end != value.data() + value.size() || level < lowest ||
      level > kMaxFeatureLevel) {
    throw EKDError(Format("%s takes a level from %d to %d or \"off\", not \"%s\"", option.c_str(),
                          lowest, kMaxFeatureLevel, value.c_str()));
  }
  return level;
}

// Only the exact lower-case words are taken; "On" or "1" raises.
bool ParseSwitch(const std::string& option, const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  throw EKDError(Format("%s takes on or off, not \"%s\"", option.c_str(), value.c_str()));
}

// Unsupported wins over off, and off wins over on, so a level is printed only for a supported,
// active feature.
std::string FeatureLine(const char* name, bool supported, bool active, int level) {
  if (!supported) return Format("%s is not supported", name);
  if (!active) return Format("%s is off", name);
  return Format("%s is on at level %d", name, level);
}

}  // namespace

// `value` moves i onto the option's value only when it is called, so --save-to-drive leaves i on
// the option itself. `once` runs before `value`, so a duplicate option is reported even when its
// second value is bad.
bool ParseMaintenanceOption(const std::vector<std::string>& arguments, size_t& i,
                            TMaintenanceRequest& request) {
  const std::string& option = arguments[i];
  auto value = [&]() -> const std::string& {
    if (i + 1 >= arguments.size()) throw EKDError(option + " needs a value");
    return arguments[++i];
  };
  auto once = [&](bool given) {
    if (given) throw EKDError(option + " is given twice");
  };
  if (option == "--aam") {
    once(request.AAM.has_value());
    request.AAM = ParseLevel(option, value(), kAAMMinLevel);
  } else if (option == "--apm") {
    once(request.APM.has_value());
    request.APM = ParseLevel(option, value(), kAPMMinLevel);
  } else if (option == "--read-cache") {
    once(request.ReadCache.has_value());
    request.ReadCache = ParseSwitch(option, value());
  } else if (option == "--write-cache") {
    once(request.WriteCache.has_value());
    request.WriteCache = ParseSwitch(option, value());
  } else if (option == "--save-to-drive") {
    // SaveToDrive is a plain bool, so its own value is the duplicate check.
    once(request.SaveToDrive);
    request.SaveToDrive = true;
  } else {
    // i is left untouched, so the caller can test the argument against its other options.
    return false;
  }
  return true;
}

// This is the only combination refused here; --save-to-drive alone makes Any() true, so this check
// catches it.
void CheckMaintenanceRequest(const TMaintenanceRequest& request) {
  if (request.SaveToDrive && !request.Caching())
    throw EKDError("--save-to-drive goes with --read-cache or --write-cache");
}

const char* MaintenanceUsage() {
  return kUsage;
}

void RunMaintenance(TDeviceList* list, const std::string& deviceName,
                    const TMaintenanceRequest& request, std::ostream& out) {
  // Builds the error only; it is thrown when SaveCacheSwitches reports that the drive was not
  // found.
  auto gone = [&] { return EKDError("the drive \"" + deviceName + "\" is gone"); };
  // `before` only checks that the drive has IDENTIFY data before anything is sent. A level of 0
  // selects the disable change, and the level is passed either way. The printed line comes from
  // the state read after the change.
  auto feature = [&](const char* name, std::optional<int> level, TFeatureChange set,
                     TFeatureChange disable) {
    if (!level) return;
    const std::optional<TATAFeaturesState> before = ReadATAFeatures(list, deviceName);
    if (!before) throw EKDError("the drive reports no ATA IDENTIFY data");
    const std::optional<TATAFeaturesState> after =
        ChangeATAFeature(list, deviceName, *level ? set : disable, *level);
    if (!after) throw EKDError("the drive reports no ATA IDENTIFY data after the change");
    if (set == TFeatureChange::fcSetAAM) {
      out << deviceName << ": "
          << FeatureLine(name, after->SupportsAAM, after->AAMActive, after->AAMLevel) << '\n';
    } else {
      out << deviceName << ": "
          << FeatureLine(name, after->SupportsAPM, after->APMActive, after->APMLevel) << '\n';
    }
  };
  // If the AAM change raises, APM and the cache switches are not attempted.
  feature("AAM", request.AAM, TFeatureChange::fcSetAAM, TFeatureChange::fcDisableAAM);
  feature("APM", request.APM, TFeatureChange::fcSetAPM, TFeatureChange::fcDisableAPM);

  if (!request.Caching()) return;
  TCacheSwitches switches;
  // When only one switch is given, the other is taken from the drive's current page so that it
  // stays as it is. When both are given, no read is needed, so a drive without SCSI identification
  // can still be set.
  if (!request.ReadCache || !request.WriteCache) {
    const std::optional<TCacheSwitches> now = ReadCacheSwitches(list, deviceName);
    if (!now) {
      throw EKDError(
          "the drive's cache switches are not known (it has no SCSI identification); give both "
          "--read-cache and --write-cache");
    }
    switches = *now;
  }
  if (request.ReadCache) switches.ReadCache = *request.ReadCache;
  if (request.WriteCache) switches.WriteCache = *request.WriteCache;
  const TCacheSaveResult result =
      SaveCacheSwitches(list, deviceName, switches, request.SaveToDrive);
  if (!result.Found) throw gone();
  if (!result.Now) throw EKDError("the drive reports no caching mode page after the change");
  // The suffix reflects the request; it is not read back from the drive.
  out << deviceName << ": read cache " << (result.Now->ReadCache ? "on" : "off") << ", write cache "
      << (result.Now->WriteCache ? "on" : "off")
      << (request.SaveToDrive ? " (saved in the drive)" : " (until the drive is switched off)")
      << '\n';
}

}  // namespace kd
