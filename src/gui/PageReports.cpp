/*
 * Builds text reports, either of one drive's page or of every drive, after the user picks a file.
 * It then writes the file and opens it through OpenLink as a local file URL. A cancelled dialog,
 * or a drive no longer in the list, ends the save with an empty result and no file written. Report
 * content is gathered only while the relevant device locks are held.
 */
#include "gui/PageReports.h"

#include <QUrl>

#include <algorithm>

#include "device_model/DeviceList.h"
#include "foundation/LanguageTables.h"
#include "gui/About.h"
#include "gui/SaveDialog.h"
#include "monitor/DeviceLookup.h"
#include "monitor/LanguageSnapshot.h"
#include "report/FullReport.h"

namespace kd {

namespace {

constexpr const char* kTextExtension = ".txt";
constexpr const char* kTextFilter = "txt|*.txt";

// Asks for the file; empty when the user cancels.
std::string AskFileName(const std::string& defaultName) {
  TKDSaveDialog dialog(defaultName, kTextExtension, kTextFilter);
  return dialog.Execute() ? dialog.FileName : std::string();
}

void SaveAndOpen(const TKDReport& report, const std::string& fileName) {
  report.SaveToFile(fileName);
  OpenLink(QUrl::fromLocalFile(QString::fromStdString(fileName)));
}

}  // namespace

std::string PageReportFileName(const std::string& deviceName, const char* suffix) {
  std::string name = deviceName + suffix;
  // Slashes would act as directory separators in the file name; for example, "sda/1" with
  // kSmartReportSuffix becomes "sda_1 RODAR report.txt".
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::string SavePageReport(TDeviceList* devices, const std::string& deviceName, const char* suffix,
                           const std::function<void(TKDReport&, TKDDevice&)>& addTable) {
  const std::string fileName = AskFileName(PageReportFileName(deviceName, suffix));
  if (fileName.empty()) return {};
  TKDReport report;
  // The table is filled inside WithLockedDevice's callback, so addTable sees the drive locked. The
  // file is written only after that call has returned.
  const bool found = WithLockedDevice<TKDDevice>(
      devices, deviceName, [&](TKDDevice& drive) { addTable(report, drive); });
  if (!found) return {};
  SaveAndOpen(report, fileName);
  return fileName;
}

TKDReport BuildFullReport(TDeviceList* devices) {
  TKDReport report;
  AddFullReportTitle(report);
  // Without a list, the report holds only its title.
  if (!devices) return report;
  TLanguageSnapshot language;
  const TLanguageText lang = language.Lookup();
  TDeviceListLockGuard listLock(*devices);
  for (int i = 0; i < devices->Count(); ++i) {
    // List entries that are not TKDDevice are skipped. Each drive is locked only while its own
    // section is added, inside the list lock.
    auto* drive = dynamic_cast<TKDDevice*>(&devices->Items(i));
    if (!drive) continue;
    TDeviceLockGuard driveLock(*drive);
    AddFullReportDrive(report, drive->ReportDrive(), lang);
  }
  return report;
}

std::string SaveFullReport(TDeviceList* devices) {
  const std::string fileName = AskFileName(kFullReportFileName);
  if (fileName.empty()) return {};
  SaveAndOpen(BuildFullReport(devices), fileName);
  return fileName;
}

}  // namespace kd
