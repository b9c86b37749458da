/*
 * Writes the plain-text health report: a title, then for each drive the sections its data
 * supports, each headed by the device name and followed by two empty lines.
 */
#include "report/FullReport.h"

#include "report/LogSenseLines.h"
#include "report/NVMeLines.h"
#include "report/SmartLines.h"

namespace kd {

void AddFullReportTitle(TKDReport& report) {
  report.Add("Keldor report");
  report.Add("");
  report.Add("");
}

// NVMe data, when valid, takes over: the drive gets an identify section (generic lines followed by
// NVMe lines) and possibly a health section, then returns, so its S.M.A.R.T. and Log Sense
// sections are never written.
void AddFullReportDrive(TKDReport& report, const TReportDrive& drive, const TLanguageText& lang) {
  const auto twoEmptyLines = [&] {
    report.Add("");
    report.Add("");
  };
  const TIdentifySource& id = drive.Identify;
  if (drive.NVMe && drive.NVMe->Valid) {
    report.Add(drive.DeviceName + " identify:");
    TTaggedLines lines = GetIdentifyLines(id, lang);
    const TTaggedLines nvme = GetNVMeIdentifyLines(*drive.NVMe, lang);
    lines.insert(lines.end(), nvme.begin(), nvme.end());
    report.AddIdentifyTable(lines);
    twoEmptyLines();
    TTaggedLines health = GetNVMeHealthLines(*drive.NVMe, lang);
    const TTaggedLines tests = GetNVMeSelfTestLines(*drive.NVMe, lang);
    health.insert(health.end(), tests.begin(), tests.end());
    // The health section is left out only when both health and self-test produce no lines.
    if (!health.empty()) {
      report.Add(drive.DeviceName + " NVMe health:");
      report.AddIdentifyTable(health);
      twoEmptyLines();
    }
    return;
  }
  // The identify section is written when either the ATA or the SCSI identify data is valid.
  if ((id.Identify && id.Identify->Valid) || (id.SCSIIdentify && id.SCSIIdentify->Valid)) {
    report.Add(drive.DeviceName + " identify:");
    report.AddIdentifyTable(GetIdentifyLines(id, lang));
    twoEmptyLines();
  }
  // S.M.A.R.T. and Log Sense are checked independently, so a drive can show both, either or
  // neither.
  if (drive.Smart && drive.Smart->Valid) {
    report.Add(drive.DeviceName + " S.M.A.R.T.:");
    report.AddSmartTable(GetSmartLines(*drive.Smart, lang));
    twoEmptyLines();
  }
  if (drive.LogSense && drive.LogSense->Valid) {
    report.Add(drive.DeviceName + " Log Sense:");
    report.AddLogSenseTable(GetLogSenseLines(*drive.LogSense, lang));
    twoEmptyLines();
  }
}

}  // namespace kd
