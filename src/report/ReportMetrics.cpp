/*
 * Builds the Prometheus text exposition of a report. ReportMetricsText first declares every family
 * of kFamilies, in table order, in a TExposition. It then adds each drive's samples through
 * AddDriveMetrics and its attribute, log and NVMe helpers, and last the report-wide samples, which
 * have no labels. TExposition keeps families in declaration order and samples in insertion order,
 * so the output follows kFamilies whatever order the samples arrive in. Declaring must come before
 * any Add, because Add finds its family with at() and throws std::out_of_range for an undeclared
 * name.
 */
#include "report/ReportMetrics.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "report/IdentifyLines.h"

namespace kd {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
size_t Utf8SequenceLength(std::string_view text) {
  // Each byte is read as unsigned char, so the comparisons with 0x80 and the masks work whether
  // char is signed or not.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads text[0] unchecked, so the caller must pass a non-empty view; EscapeLabelValue only calls
  // it while text remains.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t min;
  uint32_t code;
  // `min` is the smallest code point that needs this length, which rejects overlong forms: C0 80
  // decodes to 0, below 0x80, and returns 0.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    // Every following byte must be 10xxxxxx and adds its low six bits to the code point.
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000; both return 0.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// std::to_chars without a format writes the shortest text that reads back as the same double, for
// example 1536000 or 0.95; 64 characters hold any such text.
std::string Number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminator, so the string ends at result.ptr.
  return std::string(text, result.ptr);
}

using TLabels = std::vector<std::pair<std::string, std::string>>;

// One exposition line of a family: its labels in written order and the value, already formatted as
// text.
struct TSample {
  TLabels Labels;
  std::string Value;
};

// The families in the order they were first named, each with its samples.
class TExposition {
 public:
  // A repeated name is ignored, so the first type, help and position stay. FIndex maps a name to
  // its index in FFamilies.
  void Family(const char* name, const char* type, const char* help) {
    if (FIndex.count(name)) return;
    FIndex[name] = FFamilies.size();
    FFamilies.push_back({name, type, help, {}});
  }
  // Throws std::out_of_range when `name` was never declared with Family.
  void Add(const char* name, TLabels labels, std::string value) {
    FFamilies.at(FIndex.at(name)).Samples.push_back({std::move(labels), std::move(value)});
  }
  // Floating-point values go through Number's shortest round-trip form; integral values go through
  // std::to_string.
  template <class T>
  void Add(const char* name, TLabels labels, T value) {
    if constexpr (std::is_floating_point_v<T>) {
      Add(name, std::move(labels), Number(value));
    } else {
      Add(name, std::move(labels), std::to_string(value));
    }
  }

  // A family with no samples is skipped entirely, HELP and TYPE lines included. A sample line
  // reads name{a="x",b="y"} value. Label values are escaped and label names are written as they
  // are.
  std::string Text() const {
    std::string out;
    for (const TFamily& f : FFamilies) {
      if (f.Samples.empty()) continue;
      out += "# HELP " + f.Name + " " + f.Help + "\n";
      out += "# TYPE " + f.Name + " " + f.Type + "\n";
      for (const TSample& s : f.Samples) {
        out += f.Name;
        if (!s.Labels.empty()) {
          out += '{';
          for (size_t i = 0; i < s.Labels.size(); ++i) {
            if (i) out += ',';
            out += s.Labels[i].first + "=\"" + EscapeLabelValue(s.Labels[i].second) + '"';
          }
          out += '}';
        }
        out += ' ' + s.Value + '\n';
      }
    }
    return out;
  }

 private:
  struct TFamily {
    std::string Name, Type, Help;
    std::vector<TSample> Samples;
  };
  // Families in the order they were first declared; this is the output order.
  std::vector<TFamily> FFamilies;
  // Family name to its index in FFamilies.
  std::map<std::string, size_t> FIndex;
};

// Works on a copy and appends, so the drive's labels stay first: {device,…} plus {id, name} gives
// device, model, serial, bus, id, name.
TLabels With(TLabels labels, std::initializer_list<std::pair<std::string, std::string>> more) {
  labels.insert(labels.end(), more.begin(), more.end());
  return labels;
}

// Masks to 16 bits and writes upper-case hex with at least two digits: 6 gives "06", 0x2F gives
// "2F", 0x1234 gives "1234".
std::string Hex2(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFFF);
  return text;
}

// The metric families, in the order of the exposition: name, type, help line.
struct TFamilySpec {
  const char* Name;
  const char* Type;
  const char* Help;
};
// Row order is the exposition order, and every name passed to Add must appear here.
constexpr TFamilySpec kFamilies[] = {
    {"rodar_drive_info", "gauge",
     "Always 1; the drive's name and firmware as labels beside its label set."},
    {"rodar_drive_state", "gauge",
     "1 for the drive's current state, 0 for the others (label state)."},
    {"rodar_drive_temperature_celsius", "gauge", "Temperature the drive reports."},
    {"rodar_drive_power_on_seconds", "gauge",
     "Time the drive has been powered on (the drive counts whole hours)."},
    {"rodar_drive_capacity_bytes", "gauge", "Capacity of the drive."},
    {"rodar_drive_logical_sector_bytes", "gauge", "Logical sector size."},
    {"rodar_drive_physical_sector_bytes", "gauge", "Physical sector size."},
    {"rodar_ata_attribute_value", "gauge", "Normalised value of a S.M.A.R.T. attribute."},
    {"rodar_ata_attribute_worst", "gauge",
     "Worst normalised value a S.M.A.R.T. attribute has had."},
    {"rodar_ata_attribute_threshold", "gauge",
     "Threshold of a S.M.A.R.T. attribute (left out when the drive sets none)."},
    {"rodar_ata_attribute_raw", "gauge", "48-bit raw value of a S.M.A.R.T. attribute."},
    {"rodar_ata_attribute_failing", "gauge",
     "1 when the value is below its threshold or the drive flags the attribute."},
    {"rodar_ata_attribute_changed", "gauge",
     "1 when a watched attribute differs from its stored reference."},
    {"rodar_scsi_uncorrected_errors_total", "counter",
     "Total uncorrected errors of the SCSI error counter log pages (label operation)."},
    {"rodar_scsi_log_parameter_value", "gauge",
     "A SCSI log parameter of up to 8 bytes read as one big-endian number."},
    {"rodar_scsi_failure_predicted", "gauge",
     "1 when the informational exceptions log page predicts a failure."},
    {"rodar_nvme_critical_warning", "gauge", "NVMe critical warning bits."},
    {"rodar_nvme_temperature_celsius", "gauge", "NVMe composite temperature."},
    {"rodar_nvme_available_spare_ratio", "gauge", "NVMe available spare, 0 to 1."},
    {"rodar_nvme_available_spare_threshold_ratio", "gauge",
     "NVMe available spare threshold, 0 to 1."},
    {"rodar_nvme_percentage_used", "gauge",
     "NVMe estimate of the life used, in percent (may pass 100)."},
    {"rodar_nvme_data_read_bytes_total", "counter", "Bytes the host read from the NVMe drive."},
    {"rodar_nvme_data_written_bytes_total", "counter", "Bytes the host wrote to the NVMe drive."},
    {"rodar_nvme_host_read_commands_total", "counter", "NVMe read commands completed."},
    {"rodar_nvme_host_write_commands_total", "counter", "NVMe write commands completed."},
    {"rodar_nvme_controller_busy_seconds_total", "counter",
     "Time the NVMe controller was busy with I/O commands."},
    {"rodar_nvme_power_cycles_total", "counter", "NVMe power cycles."},
    {"rodar_nvme_power_on_seconds", "gauge",
     "Time the NVMe drive has been powered on (the drive counts whole hours)."},
    {"rodar_nvme_unsafe_shutdowns_total", "counter", "NVMe unsafe shutdowns."},
    {"rodar_nvme_media_errors_total", "counter", "NVMe media and data integrity errors."},
    {"rodar_nvme_error_log_entries_total", "counter", "NVMe error log entries."},
    {"rodar_drive_self_test_status", "gauge",
     "Self-test status code: 1 passed, 2-9 the kinds of failure and interruption, 10 "
     "running."},
    {"rodar_report_drives", "gauge", "Drives the report found, read or not."},
    {"rodar_report_drives_not_read", "gauge", "Drives the report saw but could not read."},
    {"rodar_report_exit_status", "gauge", "Exit status of the report run."},
    {"rodar_report_last_run_timestamp_seconds", "gauge",
     "When the report was made, in seconds since the epoch."},
};

// Must run before any Add.
void DeclareFamilies(TExposition& x) {
  for (const TFamilySpec& f : kFamilies) x.Family(f.Name, f.Type, f.Help);
}

// A drive without an attribute list adds nothing. The threshold appears only when the drive sets
// one, and "changed" only for watched attributes; any non-zero status counts as failing.
void AddAttributeMetrics(TExposition& x, const TLabels& drive, const TDriveFacts& d) {
  if (!d.Attributes) return;
  for (const TAttributeFacts& a : *d.Attributes) {
    const TLabels labels = With(drive, {{"id", std::to_string(a.Id)}, {"name", a.Name}});
    x.Add("rodar_ata_attribute_value", labels, a.Value);
    x.Add("rodar_ata_attribute_worst", labels, a.Worst);
    if (a.Threshold) x.Add("rodar_ata_attribute_threshold", labels, *a.Threshold);
    x.Add("rodar_ata_attribute_raw", labels, a.Raw);
    x.Add("rodar_ata_attribute_failing", labels, a.Status != 0 ? 1 : 0);
    if (a.Watched) x.Add("rodar_ata_attribute_changed", labels, a.Changed ? 1 : 0);
  }
}

// Parameters without a numeric value are skipped entirely, including the uncorrected-error and
// failure-prediction checks below.
void AddLogMetrics(TExposition& x, const TLabels& drive, const TDriveFacts& d) {
  if (!d.LogParameters) return;
  // Parameter 0006h of the write (02h), read (03h) and verify (05h) error counter pages.
  const std::map<int, const char*> counterPages = {
      {0x02, "write"}, {0x03, "read"}, {0x05, "verify"}};
  for (const TLogParameterFacts& p : *d.LogParameters) {
    if (!p.Value) continue;
    x.Add("rodar_scsi_log_parameter_value",
          With(drive, {{"page", Hex2(p.Page)}, {"parameter", Hex2(p.Parameter)}, {"name", p.Name}}),
          *p.Value);
    // Such a parameter also gives a second sample in the counter family, labelled only by
    // operation; for example page 03h parameter 6 gives operation="read".
    if (const auto it = counterPages.find(p.Page); it != counterPages.end() && p.Parameter == 6)
      x.Add("rodar_scsi_uncorrected_errors_total", With(drive, {{"operation", it->second}}),
            *p.Value);
    // Reads the first raw byte of page 2Fh parameter 0, not the numeric value, and needs at least
    // one byte.
    if (p.Page == 0x2F && p.Parameter == 0 && !p.Bytes.empty())
      x.Add("rodar_scsi_failure_predicted", drive, p.Bytes[0] != 0 ? 1 : 0);
  }
}

void AddNvmeMetrics(TExposition& x, const TLabels& drive, const TDriveFacts& d) {
  if (!d.Nvme) return;
  const TNvmeHealthFacts& n = *d.Nvme;
  x.Add("rodar_nvme_critical_warning", drive, int{n.CriticalWarning});
  if (n.TemperatureCelsius) x.Add("rodar_nvme_temperature_celsius", drive, *n.TemperatureCelsius);
  // Percent becomes a ratio: 95 gives 0.95.
  x.Add("rodar_nvme_available_spare_ratio", drive, n.AvailableSparePercent / 100.0);
  x.Add("rodar_nvme_available_spare_threshold_ratio", drive,
        n.AvailableSpareThresholdPercent / 100.0);
  x.Add("rodar_nvme_percentage_used", drive, n.PercentageUsed);
  // A data unit is 1000 blocks of 512 bytes. Doubles keep the large counts.
  x.Add("rodar_nvme_data_read_bytes_total", drive, static_cast<double>(n.DataUnitsRead) * 512000.0);
  x.Add("rodar_nvme_data_written_bytes_total", drive,
        static_cast<double>(n.DataUnitsWritten) * 512000.0);
  x.Add("rodar_nvme_host_read_commands_total", drive, n.HostReadCommands);
  x.Add("rodar_nvme_host_write_commands_total", drive, n.HostWriteCommands);
  // Minutes become seconds: 3 minutes give 180.
  x.Add("rodar_nvme_controller_busy_seconds_total", drive,
        static_cast<double>(n.ControllerBusyMinutes) * 60.0);
  x.Add("rodar_nvme_power_cycles_total", drive, n.PowerCycles);
  x.Add("rodar_nvme_power_on_seconds", drive, static_cast<double>(n.PowerOnHours) * 3600.0);
  x.Add("rodar_nvme_unsafe_shutdowns_total", drive, n.UnsafeShutdowns);
  x.Add("rodar_nvme_media_errors_total", drive, n.MediaErrors);
  x.Add("rodar_nvme_error_log_entries_total", drive, n.ErrorLogEntries);
}

// All of the drive's samples carry this one label set; only the info and state samples add labels
// of their own.
void AddDriveMetrics(TExposition& x, const TDriveFacts& d) {
  const TLabels drive = {{"device", d.Device},
                         {"model", VendorModelText(d.Vendor, d.Model)},
                         {"serial", d.Serial},
                         {"bus", d.Bus}};
  x.Add("rodar_drive_info", With(drive, {{"name", d.Name}, {"firmware", d.Firmware}}), 1);
  // Writes one state sample for every health value in kAllDriveHealths, and only the drive's
  // current value gets 1.
  for (const TDriveHealth h : kAllDriveHealths)
    x.Add("rodar_drive_state", With(drive, {{"state", DriveHealthName(h)}}), h == d.Health ? 1 : 0);
  if (d.TemperatureCelsius) x.Add("rodar_drive_temperature_celsius", drive, *d.TemperatureCelsius);
  // Hours become seconds: 2 hours give 7200.
  if (d.PowerOnHours) x.Add("rodar_drive_power_on_seconds", drive, *d.PowerOnHours * 3600);
  if (d.CapacityBytes) x.Add("rodar_drive_capacity_bytes", drive, *d.CapacityBytes);
  if (d.LogicalSectorSize) x.Add("rodar_drive_logical_sector_bytes", drive, *d.LogicalSectorSize);
  if (d.PhysicalSectorSize)
    x.Add("rodar_drive_physical_sector_bytes", drive, *d.PhysicalSectorSize);
  AddAttributeMetrics(x, drive, d);
  AddLogMetrics(x, drive, d);
  AddNvmeMetrics(x, drive, d);
  if (d.SelfTest) x.Add("rodar_drive_self_test_status", drive, d.SelfTest->StatusCode);
}

}  // namespace

// Works one UTF-8 sequence at a time. Each invalid byte is replaced alone by U+FFFD (EF BF BD), so
// two bytes of a cut-off three-byte sequence give two replacement characters.
std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const size_t length = Utf8SequenceLength(value);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      value.remove_prefix(1);
      continue;
    }
    // Backslash, quote and line feed are single bytes, so the escapes apply only to one-byte
    // sequences; longer sequences are copied whole.
    const char c = value[0];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.append(value.substr(0, length));
    }
    value.remove_prefix(length);
  }
  return out;
}

std::string ReportMetricsText(const TReportFacts& report) {
  TExposition x;
  DeclareFamilies(x);
  int notRead = 0;
  for (const TDriveFacts& d : report.Drives) {
    AddDriveMetrics(x, d);
    // A drive that was not read still gets its info and state samples above; here it is also
    // counted.
    if (d.Health == TDriveHealth::NotRead) ++notRead;
  }
  // The report-wide samples have empty label sets, which Text writes without braces.
  x.Add("rodar_report_drives", {}, report.Drives.size());
  x.Add("rodar_report_drives_not_read", {}, notRead);
  x.Add("rodar_report_exit_status", {}, report.ExitStatus);
  x.Add("rodar_report_last_run_timestamp_seconds", {}, report.GeneratedAt);
  return x.Text();
}

}  // namespace kd
