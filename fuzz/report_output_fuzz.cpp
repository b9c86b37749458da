// Random drive values through the JSON document and the metrics text.
//
// The input gives a drive's texts (names, serial, attribute and parameter names, volume label:
// bytes a drive or a translation chose, any of them invalid UTF-8), its S.M.A.R.T. pages and a
// log page. The JSON document must parse back with the drive's values in place, and every line
// of the exposition must be a comment or one sample: a metric name, an optional label set whose
// values hold no raw line feed or unescaped quote, and a value.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device_model/ATASMART.h"
#include "device_model/SCSILogSense.h"
#include "report/ReportFacts.h"
#include "report/ReportJson.h"
#include "report/ReportMetrics.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A sample line: name, then {label="value",...} or nothing, a blank and a value without blanks.
bool SampleLine(const std::string& line) {
  size_t at = 0;
  while (at < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_'))
    ++at;
  if (at == 0) return false;
  if (at < line.size() && line[at] == '{') {
    ++at;
    while (at < line.size() && line[at] != '}') {
      const size_t eq = line.find("=\"", at);
      if (eq == std::string::npos) return false;
      at = eq + 2;
      while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
      if (at >= line.size()) return false;
      ++at;  // the closing quote
      if (at < line.size() && line[at] == ',') ++at;
    }
    if (at >= line.size()) return false;
    ++at;
  }
  if (at >= line.size() || line[at] != ' ') return false;
  return line.find(' ', at + 1) == std::string::npos && at + 1 < line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const kd::TLanguageText lang = [&](const std::string&, const std::string&, const std::string&) {
    return std::string("name \"x\"\n\\");
  };

  kd::TDriveFacts drive;
  drive.Device = in.ConsumeRandomLengthString(64);
  drive.Name = in.ConsumeRandomLengthString(64);
  drive.Vendor = in.ConsumeRandomLengthString(16);
  drive.Model = in.ConsumeRandomLengthString(40);
  drive.Serial = in.ConsumeRandomLengthString(20);
  drive.Firmware = in.ConsumeRandomLengthString(8);
  drive.Bus = in.ConsumeRandomLengthString(8);
  drive.Reason = in.ConsumeRandomLengthString(64);
  drive.Health = in.PickValueInArray(kd::kAllDriveHealths);
  if (in.ConsumeBool()) drive.TemperatureCelsius = in.ConsumeIntegral<int>();
  if (in.ConsumeBool()) drive.PowerOnHours = in.ConsumeIntegralInRange<int64_t>(0, INT32_MAX);
  drive.Volumes.push_back({in.ConsumeRandomLengthString(32), in.ConsumeRandomLengthString(32),
                           "ext4", "", in.ConsumeIntegral<uint64_t>(), 0});
  if (in.ConsumeBool()) {
    kd::TNvmeHealthFacts& n = drive.Nvme.emplace();
    n.PercentageUsed = in.ConsumeIntegral<uint8_t>();
    n.DataUnitsRead = in.ConsumeIntegral<uint64_t>();
    n.MediaErrors = in.ConsumeIntegral<uint64_t>();
  }
  const std::vector<uint8_t> dataPage = in.ConsumeBytes<uint8_t>(512);
  const std::vector<uint8_t> thresholdPage = in.ConsumeBytes<uint8_t>(512);
  kd::TATASMART smart;
  smart.Load(dataPage, thresholdPage);
  kd::AddAttributeFacts(drive, smart, lang);
  kd::AddSelfTestFacts(drive, smart, in.ConsumeRandomLengthString(32), "Short self-test");
  kd::TSCSILogSense logs;
  logs.LoadPage(in.ConsumeRemainingBytes<uint8_t>());
  kd::AddLogParameterFacts(drive, logs, lang);

  kd::TReportFacts report;
  report.Host = drive.Name;
  report.GeneratedAt = static_cast<int64_t>(size) * 1000003;
  report.Drives.push_back(drive);

  const auto document = nlohmann::json::parse(kd::ReportJsonText(report));
  Check(document["drives"].size() == 1);
  Check(document["drives"][0]["state"] == kd::DriveHealthName(drive.Health));
  if (drive.Attributes)
    Check(document["drives"][0]["ata_attributes"].size() == drive.Attributes->size());

  const std::string metrics = kd::ReportMetricsText(report);
  Check(!metrics.empty() && metrics.back() == '\n');
  size_t start = 0;
  while (start < metrics.size()) {
    const size_t end = metrics.find('\n', start);
    const std::string line = metrics.substr(start, end - start);
    Check(line.starts_with("# HELP rodar_") || line.starts_with("# TYPE rodar_") ||
          (line.starts_with("rodar_") && SampleLine(line)));
    start = end + 1;
  }
  return 0;
}
