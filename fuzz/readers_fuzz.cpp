// Random drive answers through the readers, the line builders and the report tables.
//
// The input describes a drive: its access types, IDENTIFY data, S.M.A.R.T. pages, INQUIRY data,
// mode pages and log pages, each of a length the input chooses. The drive is read through the
// readers' Update (as the device object reads it) and, with answers copied into buffers of
// exactly their size, through the direct decoders, so that AddressSanitizer sees any read past
// what a drive delivered. The seeds in fuzz/corpus/readers/ are the IDENTIFY and S.M.A.R.T. pages
// of four recorded drives (tests/data/corpus/ata-blobs) followed by scsi_debug answers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device_model/ATASMART.h"
#include "device_model/IdentifyDevice.h"
#include "device_model/SCSIIdentify.h"
#include "device_model/SCSILogSense.h"
#include "foundation/KDError.h"
#include "report/FullReport.h"
#include "report/LogSenseLines.h"
#include "report/SmartLines.h"

namespace {

using TBytes = std::vector<uint8_t>;

class TFuzzDrive : public kd::IDriveCommands {
 public:
  kd::TAccessTypeMask Types = 0;
  TBytes Identify, SmartData, SmartThresholds, Inquiry;
  std::map<int, TBytes> ModePages, LogPages;

  kd::TAccessTypeMask AccessTypes() const override { return Types; }
  void ReadIdentifyData(std::span<uint8_t> buffer, kd::TDeviceAccessType type) override {
    if (!kd::IsATAAccessType(type)) throw kd::EKDError("Access type not supported");
    Copy(Identify, buffer);
  }
  void EnableSMART(kd::TDeviceAccessType) override {}
  void ReadSMARTData(std::span<uint8_t> buffer, kd::TDeviceAccessType) override {
    Copy(SmartData, buffer);
  }
  void ReadSMARTThresholds(std::span<uint8_t> buffer, kd::TDeviceAccessType) override {
    Copy(SmartThresholds, buffer);
  }
  void AbortSelfTest(kd::TDeviceAccessType) override {}
  void StartShortSelfTest(kd::TDeviceAccessType) override {}
  void StartExtendedSelfTest(kd::TDeviceAccessType) override {}
  void StartConveyanceSelfTest(kd::TDeviceAccessType) override {}
  size_t SCSIInquiry(std::span<uint8_t> buffer) override { return Copy(Inquiry, buffer); }
  size_t ModeSense(uint8_t page, std::span<uint8_t> buffer) override {
    return Copy(Answer(ModePages, page), buffer);
  }
  size_t LogSense(uint8_t page, std::span<uint8_t> buffer) override {
    return Copy(Answer(LogPages, page), buffer);
  }

 private:
  static const TBytes& Answer(const std::map<int, TBytes>& pages, uint8_t page) {
    const auto it = pages.find(page);
    if (it == pages.end()) throw kd::EKDError("SCSI Command sending error (sense key: 5)");
    return it->second;
  }
  static size_t Copy(const TBytes& from, std::span<uint8_t> to) {
    const size_t n = std::min(from.size(), to.size());
    std::copy_n(from.begin(), n, to.begin());
    return n;
  }
};

// Names some parameters with a format, as a language file may.
std::string FuzzLanguage(const std::string&, const std::string& key, const std::string&) {
  if (key == "LNG_MEDIUM_SCAN_PARAMETER" || key == "LNG_APPLICATION_CLIENT_LOG_PARAM")
    return "Parameter %-6s";
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TFuzzDrive drive;
  drive.Types = input.ConsumeIntegral<uint16_t>();
  const auto bytes = [&](size_t most) {
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, most));
  };
  drive.Identify = bytes(512);
  drive.SmartData = bytes(512);
  drive.SmartThresholds = bytes(512);
  drive.Inquiry = bytes(96);
  for (const int page : {0x01, 0x03, 0x04, 0x08}) {
    if (input.ConsumeBool()) drive.ModePages[page] = bytes(32);
  }
  const int logPages = input.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < logPages; ++i) {
    const int page = input.ConsumeIntegralInRange(0, 0x3F);
    drive.LogPages[page] = bytes(1200);
  }
  const std::string format = input.ConsumeRandomLengthString(16);

  // Through Update, as the device object reads a drive.
  kd::TIdentifyDevice identify(&drive);
  kd::TATASMART smart(&drive, &identify);
  kd::TSCSIIdentify scsi(&drive);
  kd::TSCSILogSense logs(&drive);
  identify.Update();
  smart.Update();
  scsi.Update();
  logs.Update();

  const kd::TLanguageText lang = FuzzLanguage;
  kd::TReportDrive report;
  report.DeviceName = identify.ModelNumber() + " " + identify.SerialNumber();
  report.Identify.Model = identify.ModelNumber();
  report.Identify.SectorCount = static_cast<uint32_t>(identify.LBA28Capacity());
  report.Identify.Identify = &identify;
  report.Identify.SCSIIdentify = &scsi;
  report.Smart = &smart;
  report.LogSense = &logs;
  kd::TKDReport full;
  kd::AddFullReportTitle(full);
  kd::AddFullReportDrive(full, report, lang);
  (void)full.Text();
  (void)kd::SmartTemperature(smart);
  (void)kd::LogSenseTemperature(logs);

  // Through the direct decoders, each answer in a buffer of exactly its size.
  kd::TIdentifyDevice loadedIdentify;
  loadedIdentify.Load(drive.Identify);
  kd::TATASMART loadedSmart;
  loadedSmart.Load(drive.SmartData, drive.SmartThresholds);
  kd::TSCSIIdentify loadedScsi;
  loadedScsi.LoadInquiry(drive.Inquiry);
  for (const auto& [page, answer] : drive.ModePages) loadedScsi.LoadModePage(answer);
  kd::TSCSILogSense loadedLogs;
  for (const auto& [page, answer] : drive.LogPages) loadedLogs.LoadPage(answer);
  kd::TKDReport tables;
  tables.AddSmartTable(kd::GetSmartLines(loadedSmart, lang));
  tables.AddLogSenseTable(kd::GetLogSenseLines(loadedLogs, lang));
  kd::TIdentifySource source;
  source.Identify = &loadedIdentify;
  source.SCSIIdentify = &loadedScsi;
  tables.AddIdentifyTable(kd::GetIdentifyLines(source, lang));

  // A name format from a language file: a clear error or a text, never more.
  try {
    (void)kd::FormatWithOneString(format, "0A");
  } catch (const kd::EKDError&) {
  }
  return 0;
}
