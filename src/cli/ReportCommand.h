// rodar-report: the command-line companion of the monitor, for servers, scripts and tests.
//
// Without options it finds the drives (the system's, or the simulated ones of RODAR_SIMULATION),
// prints the full report exactly as the main window saves it, and tells through its exit status
// what it saw. With --self-test or --self-test-status it runs a drive's self-test commands, as
// the self-test page does; with --aam, --apm or the cache switches it changes those settings as
// the ATA features and SCSI caching pages do; with --surface-scan it reads or verifies a drive's
// sectors as the surface test window does (surface_test/ScanCommand.h). Drives that are seen
// but cannot be read are named on the error stream with the reason; they never stop the run.
// With --json or --metrics the same report comes as one JSON document (report/ReportJson.h) or
// in the Prometheus text format (report/ReportMetrics.h), with the same exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/MaintenanceCommand.h"
#include "monitor/SelfTest.h"

namespace kd {

// Exit status. The two health bits may come together (12).
inline constexpr int kReportExitOk = 0;       // every drive good, or not to be judged
inline constexpr int kReportExitUsage = 1;    // the command line is wrong
inline constexpr int kReportExitFailed = 2;   // nothing to report: a failure stopped the command
inline constexpr int kReportExitWarning = 4;  // a drive in warning, too hot or changed
inline constexpr int kReportExitDanger = 8;   // a drive in danger
inline constexpr int kReportExitNotRead = 16;  // a drive was seen but could not be read

enum class TReportAction : uint8_t {
  raReport,
  raHelp,
  raSelfTest,
  raAbortSelfTest,
  raStatus,
  raMaintenance,
  raStandby,  // STANDBY IMMEDIATE to one drive
};

// What the report is printed as.
enum class TReportFormat : uint8_t { rfText, rfJson, rfMetrics };

struct TReportArguments {
  TReportAction Action = TReportAction::raReport;
  TReportFormat Format = TReportFormat::rfText;
  std::string OutputFile;  // -o (the text report) or --output (JSON, metrics); empty: stdout
  std::string Device;      // --device: a drive's name or its device node
  TSelfTestKind Test = TSelfTestKind::stShort;
  TMaintenanceRequest Maintenance;  // --aam, --apm, the cache switches
  bool Wake = false;                // --wake: read drives in standby too
};

// Raises EKDError with a message naming what is wrong.
TReportArguments ParseReportArguments(const std::vector<std::string>& arguments);

// The --help text.
const char* ReportUsage();

// The exit status bits of the drives' states (TDeviceState values).
int ExitStatusOfStates(std::span<const uint8_t> states);

// Runs the whole command; returns the exit status. `out` gets the report (or the self-test
// lines), `err` the problems.
int RunReportCommand(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace kd
