// The report of all drives: what the main window saves and rodar-report prints.
#pragma once

#include <string>

#include "device_model/ATASMART.h"
#include "device_model/NVMeData.h"
#include "device_model/SCSILogSense.h"
#include "report/IdentifyLines.h"
#include "report/KDReport.h"

namespace kd {

// One drive as the full report reads it. The readers it points to must stay alive and locked
// while its sections are added. A null reader counts as not valid.
struct TReportDrive {
  std::string DeviceName;  // vendor and model, a blank, the serial number
  TIdentifySource Identify;
  const TATASMART* Smart = nullptr;
  const TSCSILogSense* LogSense = nullptr;
  const TNVMeData* NVMe = nullptr;
};

// The title line "Keldor report" and two empty lines.
void AddFullReportTitle(TKDReport& report);

// The sections of one drive, each only when its data is valid: name + " identify:" with the
// identify table, name + " S.M.A.R.T.:" with the attribute table, name + " Log Sense:" with the
// log parameter table; for an NVMe drive name + " identify:" with the identify table and the
// controller and namespace groups, name + " NVMe health:" with the health log and self-test
// log groups; every table followed by two empty lines.
void AddFullReportDrive(TKDReport& report, const TReportDrive& drive, const TLanguageText& lang);

}  // namespace kd
