// Saving reports: the page reports (identify, S.M.A.R.T., Log Sense, NVMe health log) and the
// report of all drives. Each asks for a file name in TKDSaveDialog, builds the report from the
// tagged lines with the drive locked, writes it and opens it with the desktop's viewer for text
// files.
#pragma once

#include <functional>
#include <string>

#include "monitor/KDDevice.h"
#include "report/KDReport.h"

namespace kd {

class TDeviceList;

// Default file names of the page reports: the drive's display name (a "/" in it becomes "_")
// followed by one of these.
inline constexpr const char* kIdentifyReportSuffix = " identify report.txt";
inline constexpr const char* kSmartReportSuffix = " RODAR report.txt";
inline constexpr const char* kLogSenseReportSuffix = " Log Sense report.txt";
inline constexpr const char* kNVMeHealthReportSuffix = " NVMe health report.txt";
inline constexpr const char* kFullReportFileName = "Keldor report.txt";

std::string PageReportFileName(const std::string& deviceName, const char* suffix);

// A page report: when the user confirms a file and the drive is still in the list, `addTable`
// fills a new report with the drive locked; the report is then saved and opened. Returns the
// file written, or empty when nothing was written.
std::string SavePageReport(TDeviceList* devices, const std::string& deviceName, const char* suffix,
                           const std::function<void(TKDReport&, TKDDevice&)>& addTable);

// The title and every drive's sections in list order, the list locked throughout.
TKDReport BuildFullReport(TDeviceList* devices);

// The report of all drives, saved where the user says and opened; the file written or empty.
std::string SaveFullReport(TDeviceList* devices);

}  // namespace kd
