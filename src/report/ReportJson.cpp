/*
 * Writes TReportFacts and watch events as JSON using nlohmann's ordered_json, so keys appear in
 * the order in which they are listed here. Per-section helpers build the objects for attributes,
 * log parameters, NVMe health and self-test. DriveJson assembles these into one drive object. The
 * two public functions wrap drives into either a whole document or a one-line event. Optional
 * values that are absent become null instead of being dropped, so every drive object has the same
 * keys. Both outputs replace invalid UTF-8 instead of failing.
 */
#include "report/ReportJson.h"

#include <nlohmann/json.hpp>

namespace kd {

namespace {

using TJson = nlohmann::ordered_json;

// Used for every optional number, so that a missing value keeps its key with null.
template <class T>
TJson OrNull(const std::optional<T>& value) {
  return value ? TJson(*value) : TJson(nullptr);
}

// Status 0, and any code other than 1 or 2, prints as "ok".
const char* AttributeStatusName(uint8_t status) {
  switch (status) {
    case 1:
      return "below_threshold";
    case 2:
      return "failing";
    default:
      return "ok";
  }
}

// Only the passed and failing verdicts are named, and every other verdict becomes null.
TJson SmartStatusJson(TSmartVerdict verdict) {
  switch (verdict) {
    case TSmartVerdict::svPassed:
      return "passed";
    case TSmartVerdict::svFailing:
      return "failing";
    default:
      return nullptr;
  }
}

TJson AttributeJson(const TAttributeFacts& a) {
  // The reference stays null when none is stored, and otherwise holds the four stored numbers.
  TJson reference = nullptr;
  if (a.Reference) {
    reference = {{"value", a.Reference->Value},
                 {"worst", a.Reference->Worst},
                 {"threshold", a.Reference->Threshold},
                 {"raw", a.Reference->Raw}};
  }
  // "flags" keeps the raw byte and also decodes bit 0 as prefailure and bit 1 as online. For
  // example, 3 sets both to true.
  return {{"id", a.Id},
          {"name", a.Name},
          {"flags",
           {{"value", a.Flags},
            {"prefailure", (a.Flags & 0x01) != 0},
            {"online", (a.Flags & 0x02) != 0}}},
          {"value", a.Value},
          {"worst", a.Worst},
          {"threshold", OrNull(a.Threshold)},
          {"raw", a.Raw},
          {"raw_bytes", a.RawBytes},
          {"status", AttributeStatusName(a.Status)},
          {"watched", a.Watched},
          {"reference", reference},
          {"changed", a.Changed}};
}

TJson LogParameterJson(const TLogParameterFacts& p) {
  return {{"page", p.Page},
          {"parameter", p.Parameter},
          {"name", p.Name},
          {"value", OrNull(p.Value)},
          {"bytes", p.Bytes}};
}

TJson NvmeJson(const TNvmeHealthFacts& n) {
  return {{"critical_warning", n.CriticalWarning},
          {"temperature_celsius", OrNull(n.TemperatureCelsius)},
          {"available_spare_percent", n.AvailableSparePercent},
          {"available_spare_threshold_percent", n.AvailableSpareThresholdPercent},
          {"percentage_used", n.PercentageUsed},
          {"data_units_read", n.DataUnitsRead},
          {"data_units_written", n.DataUnitsWritten},
          {"host_read_commands", n.HostReadCommands},
          {"host_write_commands", n.HostWriteCommands},
          {"controller_busy_minutes", n.ControllerBusyMinutes},
          {"power_cycles", n.PowerCycles},
          {"power_on_hours", n.PowerOnHours},
          {"unsafe_shutdowns", n.UnsafeShutdowns},
          {"media_errors", n.MediaErrors},
          {"error_log_entries", n.ErrorLogEntries}};
}

TJson SelfTestJson(const TSelfTestFacts& t) {
  return {{"status_code", t.StatusCode},
          {"status", t.Status},
          {"percent_done", OrNull(t.PercentDone)},
          {"last_started", t.LastStarted.empty() ? TJson(nullptr) : TJson(t.LastStarted)},
          {"polling_minutes",
           {{"short", t.ShortMinutes},
            {"extended", t.ExtendedMinutes},
            {"conveyance", t.ConveyanceMinutes}}}};
}

TJson DriveJson(const TDriveFacts& d) {
  // Volumes are always an array, empty when the drive has none.
  TJson volumes = TJson::array();
  for (const TVolumeFacts& v : d.Volumes) {
    volumes.push_back({{"mount_point", v.MountPoint},
                       {"label", v.Label},
                       {"file_system", v.FileSystem},
                       {"serial", v.Serial},
                       {"size_bytes", v.SizeBytes},
                       {"free_bytes", v.FreeBytes}});
  }
  // Attributes and log parameters are null when they were not read, and an empty array when they
  // were read but are empty.
  TJson attributes = nullptr;
  if (d.Attributes) {
    attributes = TJson::array();
    for (const TAttributeFacts& a : *d.Attributes) attributes.push_back(AttributeJson(a));
  }
  TJson logs = nullptr;
  if (d.LogParameters) {
    logs = TJson::array();
    for (const TLogParameterFacts& p : *d.LogParameters) logs.push_back(LogParameterJson(p));
  }
  return {{"device", d.Device},
          {"name", d.Name},
          {"vendor", d.Vendor},
          {"model", d.Model},
          {"serial", d.Serial},
          {"firmware", d.Firmware},
          {"bus", d.Bus},
          {"access_methods", d.AccessMethods},
          {"capacity_bytes", OrNull(d.CapacityBytes)},
          {"logical_sector_size", OrNull(d.LogicalSectorSize)},
          {"physical_sector_size", OrNull(d.PhysicalSectorSize)},
          {"state", DriveHealthName(d.Health)},
          {"reason", d.Reason},
          {"temperature_celsius", OrNull(d.TemperatureCelsius)},
          {"power_on_hours", OrNull(d.PowerOnHours)},
          {"smart_status", SmartStatusJson(d.SmartVerdict)},
          {"volumes", volumes},
          {"ata_attributes", attributes},
          {"scsi_log_parameters", logs},
          {"nvme_health", d.Nvme ? NvmeJson(*d.Nvme) : TJson(nullptr)},
          {"self_test", d.SelfTest ? SelfTestJson(*d.SelfTest) : TJson(nullptr)}};
}

}  // namespace

std::string WatchEventJsonLine(const char* event, const TDriveFacts& drive,
                               std::optional<TDriveHealth> previous, int64_t time) {
  TJson line = {
      {"schema_version", kReportSchemaVersion}, {"event", event}, {"time", UtcTimeText(time)}};
  // The previous_state key appears only when a previous state is given.
  if (previous) line["previous_state"] = DriveHealthName(*previous);
  line["drive"] = DriveJson(drive);
  // An indent of -1 writes no line breaks, so each event is one line. With ensure_ascii false,
  // non-ASCII text stays UTF-8, and replace puts U+FFFD in place of invalid bytes instead of
  // throwing.
  return line.dump(-1, ' ', false, TJson::error_handler_t::replace) + "\n";
}

std::string ReportJsonText(const TReportFacts& report) {
  TJson drives = TJson::array();
  for (const TDriveFacts& d : report.Drives) drives.push_back(DriveJson(d));
  const TJson document = {{"schema_version", kReportSchemaVersion},
                          {"program",
                           {{"name", report.Program},
                            {"version", report.Version},
                            {"host", report.Host},
                            {"generated_at", UtcTimeText(report.GeneratedAt)},
                            {"simulated", report.Simulated}}},
                          {"exit_status", report.ExitStatus},
                          {"drives", drives}};
  // Indents by two spaces per level and ends with a line feed.
  return document.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
}

}  // namespace kd
