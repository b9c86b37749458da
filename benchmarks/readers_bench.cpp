// What one drive costs between its answers and the report: decoding the answers through the
// readers, building the tagged lines, and printing the report tables. Drives are recorded ones
// answering from memory, so the numbers leave out the drive's own time; the language is a
// lookup that returns its key, so they also leave out reading the language file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "../tests/report/RecordedDrives.h"
#include "report/FullReport.h"
#include "report/IdentifyLines.h"
#include "report/SmartLines.h"

namespace {

using kd::testing::TRecordedDrive;

const kd::TLanguageText kLang = kd::testing::KeyLanguage();

void RefreshAndReport(TRecordedDrive& drive, kd::TKDReport& report) {
  drive.Refresh();
  kd::AddFullReportDrive(report, drive.ReportDrive(), kLang);
}

void BM_DecodeATADrive(benchmark::State& state) {
  auto drive = kd::testing::RecordedATADrive("SAMSUNG_HD501LJ--CR100-12");
  for (auto _ : state) {
    drive->Identify.Update();
    drive->Smart.Update();
    benchmark::DoNotOptimize(drive->Smart.Count());
  }
}
BENCHMARK(BM_DecodeATADrive);

void BM_ATADriveLines(benchmark::State& state) {
  auto drive = kd::testing::RecordedATADrive("SAMSUNG_HD501LJ--CR100-12");
  const kd::TReportDrive source = drive->ReportDrive();
  for (auto _ : state) {
    auto identify = kd::GetIdentifyLines(source.Identify, kLang);
    auto smart = kd::GetSmartLines(drive->Smart, kLang);
    benchmark::DoNotOptimize(identify.size() + smart.size());
  }
}
BENCHMARK(BM_ATADriveLines);

// Decoding, lines and report text of one drive: the whole per-drive cost of a report.
void BM_ReportOneATADrive(benchmark::State& state) {
  auto drive = kd::testing::RecordedATADrive("SAMSUNG_HD501LJ--CR100-12");
  for (auto _ : state) {
    kd::TKDReport report;
    RefreshAndReport(*drive, report);
    benchmark::DoNotOptimize(report.Text().size());
  }
}
BENCHMARK(BM_ReportOneATADrive);

void BM_ReportOneSCSIDisk(benchmark::State& state) {
  auto drive = kd::testing::RecordedSCSIDisk();
  for (auto _ : state) {
    kd::TKDReport report;
    RefreshAndReport(*drive, report);
    benchmark::DoNotOptimize(report.Text().size());
  }
}
BENCHMARK(BM_ReportOneSCSIDisk);

// A full report of 32 drives: every recorded ATA drive, then SCSI disks, repeated to 32.
void BM_FullReport32Drives(benchmark::State& state) {
  std::vector<std::unique_ptr<TRecordedDrive>> drives;
  std::vector<std::string> blobs;
  for (const auto& entry :
       std::filesystem::directory_iterator(kd::testing::DataPath("corpus/ata-blobs")))
    blobs.push_back(entry.path().filename().string());
  for (size_t i = 0; drives.size() < 32; ++i) {
    drives.push_back(i < blobs.size() ? kd::testing::RecordedATADrive(blobs[i])
                                      : kd::testing::RecordedSCSIDisk());
  }
  for (auto _ : state) {
    kd::TKDReport report;
    kd::AddFullReportTitle(report);
    for (auto& drive : drives) RefreshAndReport(*drive, report);
    benchmark::DoNotOptimize(report.Text().size());
  }
}
BENCHMARK(BM_FullReport32Drives)->Unit(benchmark::kMillisecond);

}  // namespace
