/*
 * The rodar-report command line. RunReportCommand hands --watch and --surface-scan to their own
 * commands and parses everything else with ParseReportArguments. It then runs either the full
 * report (RunReport) or one command on one drive (RunSelfTestCommand). Both list the disks through
 * TReportDrives, which also keeps the disks whose initialisation failed. RunReport reads each
 * drive under its own lock and collects text lines, verdict states and facts, then writes one of
 * three formats and builds the exit status bit by bit. Diagnostics go to the error stream after
 * the report.
 */
#include "cli/ReportCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/MonitoredDriveFacts.h"
#include "cli/ScanCommand.h"
#include "cli/WatchCommand.h"
#include "device_access/DiscoveryTypes.h"
#include "device_model/DeviceList.h"
#include "foundation/AtomicFile.h"
#include "foundation/KDError.h"
#include "foundation/ProgramFiles.h"
#include "monitor/KDDevice.h"
#include "monitor/LanguageSnapshot.h"
#include "monitor/NVMeState.h"
#include "report/FullReport.h"
#include "report/KDReport.h"
#include "report/ReportJson.h"
#include "report/ReportMetrics.h"
#include "report/SmartLines.h"

namespace kd {

namespace {

constexpr const char* kProgram = "rodar-report";

// ReportUsage joins this head, MaintenanceUsage() and kUsageTail into the --help text.
const char* const kUsageHead =
    "Usage: rodar-report [-o FILE]\n"
    "       rodar-report --json|--metrics [--output FILE]\n"
    "       rodar-report --self-test short|extended|conveyance|abort --device NAME\n"
    "       rodar-report --self-test-status --device NAME\n"
    "       rodar-report --standby --device NAME\n"
    "       rodar-report --wake [-o FILE]\n"
    "       rodar-report --watch [--json [--interval SECONDS]]\n"
    "       rodar-report --surface-scan --device NAME [--verify]\n"
    "                    [--order direct|reverse|butterfly|random] [--start LBA] [--end LBA]\n"
    "       rodar-report [--aam LEVEL|off] [--apm LEVEL|off] [--read-cache on|off]\n"
    "                    [--write-cache on|off] [--save-to-drive] --device NAME\n"
    "       rodar-report --help\n"
    "\n"
    "Prints the health report of every disk: the title line, then for each drive its\n"
    "identify, S.M.A.R.T. and Log Sense tables, exactly as the main window saves them.\n"
    "Drives that are seen but cannot be read, and drives that are not good, are named on\n"
    "standard error with the reason; the report goes on with the other drives.\n"
    "\n"
    "Judgement of an ATA drive: danger when the drive itself reports that it is failing\n"
    "(S.M.A.R.T. RETURN STATUS) or a pre-failure attribute's value is at or below its\n"
    "non-zero threshold; warning when an advisory (old-age) attribute's value is. A drive\n"
    "whose thresholds cannot be read is judged by its own verdict alone; without that\n"
    "verdict too, or with S.M.A.R.T. switched off, it is not judged.\n"
    "\n"
    "Drives in standby: before reading an ATA drive's S.M.A.R.T. data the report asks the\n"
    "drive's power mode (CHECK POWER MODE, which does not spin it up). A drive in standby is\n"
    "not read, so it stays asleep: it is named on standard error as \"in standby\", and its\n"
    "report holds what could be read without waking it.\n"
    "\n"
    "  -o FILE             write the report to FILE instead of standard output, as the main\n"
    "                      window saves it (lines end with CR LF)\n"
    "  --json              print the report as one JSON document instead (its schema:\n"
    "                      report.schema.json beside the program); the exit status is\n"
    "                      the same\n"
    "  --metrics           print the report in the Prometheus text format instead, for\n"
    "                      node_exporter's textfile collector; the exit status is the same\n"
    "  --output FILE       with --json or --metrics: write FILE whole or not at all (a\n"
    "                      temporary file beside it is renamed over it)\n"
    "  --self-test TEST    start the drive's short, extended or conveyance S.M.A.R.T. self-test\n"
    "                      (an NVMe drive: its short or extended device self-test),\n"
    "                      or abort the running one; the drive's device file keeps the name of\n"
    "                      the test started, as the self-test page does\n"
    "  --self-test-status  print the self-test status line of the self-test page (with the\n"
    "                      percentage done while a test runs)\n"
    "  --standby           send the drive STANDBY IMMEDIATE now (it spins down)\n"
    "  --wake              read drives in standby too (this spins them up)\n"
    "  --watch             keep running and print each change of the drives present:\n"
    "                      \"+ NAME\" for a drive that arrived, \"- NAME\" for one that went (the\n"
    "                      drives of the start come as arrivals); ends on Ctrl+C. With\n"
    "                      --json: one JSON object per line for each drive that came or went\n"
    "                      and each change of a drive's state, the drives read again every\n"
    "                      --interval seconds (default: the update interval of the settings)\n"
    "  --surface-scan      read (or with --verify, verify) the drive's sectors from --start\n"
    "                      (default 0) up to --end (default: the sector count) in 64 KiB\n"
    "                      blocks, as the surface test window does; prints one line per batch\n"
    "                      and a summary; Ctrl+C stops the scan and still prints the summary.\n"
    "                      Exit status: 8 when a block failed, 4 when an error ended the scan\n"
    "                      early, 2 when the drive was not found or cannot be scanned\n";
// (the settings options, then)
const char* const kUsageTail =
    "  --device NAME       the drive: its name as the report heads it (for example\n"
    "                      \"SAMSUNG HD501LJ S0MUJ1NQ110060\") or its device node (/dev/sda)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status of the report:\n"
    "  0   every drive is good, or cannot be judged\n"
    "  4   (bit 2) a drive is in warning, too hot (50 C or more; an NVMe drive: its own\n"
    "      warning temperature) or a watched attribute changed against its stored reference\n"
    "  8   (bit 3) a drive is in danger; with a drive of the bit 2 kind as well: 12\n"
    "  16  (bit 4) a drive was seen but not read: it could not be opened, initialised or\n"
    "      read (a drive in standby counts as read); the bits add up (for example 24)\n"
    "The judgement is the monitor's, with the warning switches of the settings file\n"
    "(Keldor.ini beside the program): a switched-off warning does not count here either.\n"
    "Other exit statuses:\n"
    "  1   the command line is wrong\n"
    "  2   the drives could not be listed, the report file could not be written, the\n"
    "      drive was not found, or the drive refused the self-test or settings command\n"
    "\n"
    "Environment:\n"
    "  RODAR_SIMULATION=FOLDER  take the drives from a simulation folder instead of the system\n"
    "\n"
    "Drives that this user may not open are opened by the devbroker service when it runs.\n";

// A drive the list saw but left out.
struct TUnreadDrive {
  std::string Node;  // device node, else the system's identifier
  std::string Name;  // the drive's name as far as it was read; may be empty
  std::string Reason;
};

// `device` may be null, and then only the identifier and the error text are known. The name falls
// back from GetDeviceName to FriendlyName to DeviceDescription, each tried only while the name is
// still empty. A GetDeviceName that raises counts as empty.
TUnreadDrive DescribeUnread(const std::string& instanceId, const TCustomDevice* device,
                            const std::exception& error) {
  TUnreadDrive drive{instanceId, "", error.what()};
  if (!device) return drive;
  if (!device->DevicePath().empty()) drive.Node = device->DevicePath();
  try {
    drive.Name = device->GetDeviceName();
  } catch (const std::exception&) {
    // not even the enumeration entry was there
  }
  if (drive.Name.empty()) drive.Name = device->FriendlyName();
  if (drive.Name.empty()) drive.Name = device->DeviceDescription();
  return drive;
}

// Gives, for example, "/dev/sdb (NAME)", or only the node when no name was read.
std::string Describe(const TUnreadDrive& drive) {
  return drive.Name.empty() ? drive.Node : drive.Node + " (" + drive.Name + ")";
}

// The monitor's drives: every disk, as TKDDevice, and the disks that could not be read.
class TReportDrives {
 public:
  // The failure handler is installed before Update so that drives failing during this first
  // listing are collected. An exception from Update leaves the constructor, and ListDrives catches
  // it.
  TReportDrives() : FList(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0) {
    FList.SetInitializeFailureHandler(
        [this](const std::string& id, TCustomDevice* device, const std::exception& error) {
          FUnread.push_back(DescribeUnread(id, device, error));
        });
    FList.Update();
  }

  TDeviceList& List() { return FList; }
  const std::vector<TUnreadDrive>& Unread() const { return FUnread; }

  // The drive whose name or device node is `name`; the caller holds the list's lock.
  TKDDevice* Find(const std::string& name) {
    // Matches in this order: the exact name, the exact device path, then equal canonical paths, so
    // a symbolic link to the node finds the same drive.
    if (auto* device = dynamic_cast<TKDDevice*>(FList.FindByName(name))) return device;
    const auto canonical = Canonical(name);
    for (int i = 0; i < FList.Count(); ++i) {
      auto& device = static_cast<TKDDevice&>(FList.Items(i));
      // The `canonical &&` test matters: two paths that both fail to resolve give two empty
      // optionals, which compare equal.
      if (device.DevicePath() == name || (canonical && Canonical(device.DevicePath()) == canonical))
        return &device;
    }
    return nullptr;
  }

  // The unread drive whose name or node is `name`.
  const TUnreadDrive* FindUnread(const std::string& name) const {
    const auto canonical = Canonical(name);
    for (const TUnreadDrive& drive : FUnread) {
      if (drive.Name == name || drive.Node == name ||
          (canonical && Canonical(drive.Node) == canonical))
        return &drive;
    }
    return nullptr;
  }

 private:
  // The error_code overload does not throw; a path that does not exist or cannot be resolved gives
  // nothing.
  static std::optional<std::filesystem::path> Canonical(const std::string& path) {
    std::error_code ec;
    auto result = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return result;
  }

  TDeviceList FList;
  std::vector<TUnreadDrive> FUnread;
};

// Why a drive could not be read, with a hint when the way to the service failed.
std::string ReasonText(const std::string& reason) {
  // A substring test, so the hint is added wherever the service client's channel error text
  // appears inside a longer reason.
  for (const char* channelError :
       {"Service connection error", "Data transfer time limit exceeded"}) {
    if (reason.find(channelError) != std::string::npos) {
      return reason + " (the drive could not be opened directly, and devbroker does not answer)";
    }
  }
  return reason;
}

void PrintUnread(const TUnreadDrive& drive, std::ostream& err) {
  err << kProgram << ": " << Describe(drive) << " could not be read: " << ReasonText(drive.Reason)
      << '\n';
}

// Writes a whole JSON document or metrics text: to standard output, or to the file by way of a
// temporary file renamed over it, so that a reader (node_exporter's textfile collector) never
// sees half of it. Returns false after naming the failure on `err`.
bool WriteWhole(const std::string& text, const std::string& path, std::ostream& out,
                std::ostream& err) {
  // Flushing before the state check makes a write error that only shows at the flush count as a
  // failure.
  if (path.empty()) {
    out << text;
    out.flush();
    if (out) return true;
    err << kProgram << ": the report could not be written to standard output\n";
    return false;
  }
  // The callback ignores the file's current contents and returns the whole new text. A non-zero
  // result is an errno value, passed to strerror.
  const int error = UpdateWholeFile(path, [&](std::string_view) { return text; });
  if (error == 0) return true;
  err << kProgram << ": " << path << " could not be written: " << std::strerror(error) << '\n';
  return false;
}

TReportFacts ReportHeader() {
  TReportFacts facts;
  facts.Program = kProgram;
  facts.Version = RODAR_VERSION;
  // With size - 1 passed, the last byte stays zero, so the name is terminated even when
  // gethostname truncates it.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) facts.Host = host;
  facts.GeneratedAt = static_cast<int64_t>(std::time(nullptr));
  const char* simulation = std::getenv("RODAR_SIMULATION");
  // True only when the variable is set and not empty.
  facts.Simulated = simulation && *simulation;
  return facts;
}

// The drives of the system, or nullptr after saying why they could not be listed.
std::unique_ptr<TReportDrives> ListDrives(std::ostream& err) {
  try {
    return std::make_unique<TReportDrives>();
  } catch (const std::exception& e) {
    err << kProgram << ": the drives could not be listed: " << e.what() << '\n';
    return nullptr;
  }
}

int RunReport(const TReportArguments& arguments, std::ostream& out, std::ostream& err) {
  // When listing fails, nothing at all is written to `out`.
  const std::unique_ptr<TReportDrives> drives = ListDrives(err);
  if (!drives) return kReportExitFailed;
  std::unique_ptr<TKDIniFile> settings = OpenSettingsFile();
  TLanguageSnapshot lang;
  const TLanguageText texts = lang.Lookup();

  TKDReport report;
  AddFullReportTitle(report);
  TReportFacts facts = ReportHeader();
  std::vector<uint8_t> states;
  std::vector<std::string> problems;
  // Starts as true when any drive already failed initialisation.
  bool notRead = !drives->Unread().empty();
  {
    // Each drive is read under its own lock, outside the list's.
    for (const std::shared_ptr<TCustomDevice>& held : drives->List().Drives()) {
      // The list was built with DeviceFactory<TKDDevice>, so every item is a TKDDevice. The held
      // shared_ptr keeps the drive alive through the loop body.
      auto& device = static_cast<TKDDevice&>(*held);
      TDeviceLockGuard lock(device);
      const std::string name = device.GetDeviceName();
      // A drive's sections are added whole or not at all.
      try {
        // Sections go into a local report and are copied only after AddFullReportDrive returns, so
        // an exception leaves no partial drive in `report`.
        TKDReport sections;
        AddFullReportDrive(sections, device.ReportDrive(), texts);
        // An empty result for a drive in standby is not a failure, because it was left unread on
        // purpose.
        if (sections.Count() == 0 && !device.InStandby()) {
          notRead = true;
          problems.push_back(name + " (" + device.DevicePath() +
                             "): nothing could be read: it answered neither IDENTIFY and "
                             "S.M.A.R.T. nor the SCSI identification and log pages");
        }
        for (const std::string& line : sections.Items()) report.Add(line);
      } catch (const std::exception& e) {
        problems.push_back(name + ": its report could not be made: " + e.what());
      }
      // When Judge raises, health stays NotJudged and `states` gets no entry, so that drive adds
      // no exit bit.
      TDriveHealth health = TDriveHealth::NotJudged;
      std::string reason;
      try {
        const TDriveVerdict verdict = device.Judge(settings.get(), texts);
        states.push_back(verdict.State);
        health = verdict.Health;
        reason = VerdictCause(verdict);
        if (!verdict.Reason.empty()) problems.push_back(name + ": " + verdict.Reason);
      } catch (const std::exception& e) {
        reason = std::string("could not be judged: ") + e.what();
        problems.push_back(name + ": " + reason);
      }
      // Facts are gathered only for the JSON and metrics formats.
      if (arguments.Format != TReportFormat::rfText) {
        try {
          facts.Drives.push_back(MonitoredDriveFacts(device, health, reason, texts));
        } catch (const std::exception& e) {
          problems.push_back(name + ": its values could not be taken: " + e.what());
          // Even on failure, a record keeps the drive in the document.
          facts.Drives.push_back(UnreadDriveFacts(device.DevicePath(), name, e.what()));
        }
      }
    }
  }
  // Unread drives come after the read ones, with the service hint added to their reasons.
  for (const TUnreadDrive& drive : drives->Unread())
    facts.Drives.push_back(UnreadDriveFacts(drive.Node, drive.Name, ReasonText(drive.Reason)));

  int status = ExitStatusOfStates(states);
  // With the values the usage text gives, a drive in danger plus an unread drive make 8 | 16 = 24.
  if (notRead) status |= kReportExitNotRead;
  facts.ExitStatus = status;
  switch (arguments.Format) {
    case TReportFormat::rfJson:
      // A write failure replaces the whole status with kReportExitFailed, so the drive bits are
      // lost.
      if (!WriteWhole(ReportJsonText(facts), arguments.OutputFile, out, err))
        status = kReportExitFailed;
      break;
    case TReportFormat::rfMetrics:
      if (!WriteWhole(ReportMetricsText(facts), arguments.OutputFile, out, err))
        status = kReportExitFailed;
      break;
    case TReportFormat::rfText:
      if (arguments.OutputFile.empty()) {
        for (const std::string& line : report.Items()) out << line << '\n';
        out.flush();
        if (!out) {
          err << kProgram << ": the report could not be written to standard output\n";
          status = kReportExitFailed;
        }
      } else {
        try {
          report.SaveToFile(arguments.OutputFile);
        } catch (const std::exception& e) {
          err << kProgram << ": " << e.what() << '\n';
          status = kReportExitFailed;
        }
      }
      break;
  }
  // Unread drives are named first, then the collected problems, and both come after the report.
  for (const TUnreadDrive& drive : drives->Unread()) PrintUnread(drive, err);
  for (const std::string& problem : problems) err << kProgram << ": " << problem << '\n';
  return status;
}

// The self-test commands on an NVMe drive (DEVICE SELF-TEST, progress and results from log 06h),
// under the drive's lock.
int RunNVMeSelfTestCommand(TKDDevice& device, const TReportArguments& arguments, std::ostream& out,
                           std::ostream& err) {
  const std::string name = device.GetDeviceName();
  const TNVMeIdentifyController& controller = device.NVMe().Controller;
  if (!controller.SelfTestSupported()) {
    err << kProgram << ": " << name << " runs no device self-tests\n";
    return kReportExitFailed;
  }
  switch (arguments.Action) {
    case TReportAction::raStatus:
      break;
    case TReportAction::raAbortSelfTest:
      AbortSelfTest(device);
      out << name << ": the drive took the command to abort its self-test.\n";
      break;
    case TReportAction::raSelfTest: {
      const char* test = SelfTestName(arguments.Test);
      // A time of 0 means the controller does not offer that test, so nothing is sent.
      const int32_t minutes = NVMeSelfTestMinutes(controller, arguments.Test);
      if (minutes == 0) {
        err << kProgram << ": " << name << " does not offer the " << test << '\n';
        return kReportExitFailed;
      }
      StartSelfTest(device, arguments.Test);
      out << name << ": the drive started its " << test << "; it expects to need about " << minutes
          << " min.\n";
      break;
    }
    default:
      return kReportExitUsage;
  }
  {
    // The device is opened only for reading the logs; the guard closes it before the status is
    // printed.
    TDeviceOpenGuard open(device);
    device.ReadNVMeLogs();
  }
  if (!device.NVMe().SelfTestLogValid) {
    err << kProgram << ": " << name << " did not return its self-test log\n";
    return kReportExitFailed;
  }
  TLanguageSnapshot lang;
  out << NVMeSelfTestStatusText(device.NVMe().SelfTestLog, LastSelfTestName(device), lang.Lookup())
      << '\n';
  out.flush();
  return kReportExitOk;
}

int RunSelfTestCommand(const TReportArguments& arguments, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<TReportDrives> drives = ListDrives(err);
  if (!drives) return kReportExitFailed;
  TDeviceList& list = drives->List();
  // Nothing else changes this program's list: the drive found stays alive after the list's
  // lock is released, and its commands run under its own lock only.
  TKDDevice* device = nullptr;
  {
    TDeviceListLockGuard listLock(list);
    device = drives->Find(arguments.Device);
    if (!device) {
      // A drive that failed initialisation is named with its reason instead of "no drive".
      if (const TUnreadDrive* unread = drives->FindUnread(arguments.Device)) {
        PrintUnread(*unread, err);
        return kReportExitFailed;
      }
      err << kProgram << ": there is no drive \"" << arguments.Device << "\".";
      // The available drives are listed by name and node to help the user choose.
      if (list.Count() > 0) err << " The drives are:";
      err << '\n';
      for (int i = 0; i < list.Count(); ++i) {
        const TCustomDevice& d = list.Items(i);
        err << "  " << d.GetDeviceName() << "  (" << d.DevicePath() << ")\n";
      }
      return kReportExitFailed;
    }
  }

  TDeviceLockGuard lock(*device);
  const std::string name = device->GetDeviceName();
  try {
    const TATASMART& smart = device->SmartList();
    // Settings commands on an NVMe drive go through RunMaintenance like ATA drives; every other
    // action goes to the NVMe path.
    if (device->IsNVMe() && arguments.Action != TReportAction::raMaintenance) {
      return RunNVMeSelfTestCommand(*device, arguments, out, err);
    }
    switch (arguments.Action) {
      case TReportAction::raStatus: {
        if (!smart.Valid) {
          err << kProgram << ": " << name
              << " reports no S.M.A.R.T. data, so no self-test status\n";
          return kReportExitFailed;
        }
        TLanguageSnapshot lang;
        out << SelfTestStatusText(smart, LastSelfTestName(*device), lang.Lookup()) << '\n';
        return kReportExitOk;
      }
      case TReportAction::raMaintenance:
        // RunMaintenance looks the drive up again in the list by this name.
        RunMaintenance(&list, name, arguments.Maintenance, out);
        out.flush();
        return kReportExitOk;
      case TReportAction::raStandby: {
        // The device is opened for the command only; no status line follows.
        TDeviceOpenGuard open(*device);
        device->StandbyImmediate();
        out << name << ": the drive took the command to go to standby.\n";
        out.flush();
        return kReportExitOk;
      }
      case TReportAction::raAbortSelfTest:
        AbortSelfTest(*device);
        out << name << ": the drive took the command to abort its self-test.\n";
        // Abort and start fall through to the refresh below and print the new status.
        break;
      case TReportAction::raSelfTest: {
        const char* test = SelfTestName(arguments.Test);
        if (!smart.Valid) {
          err << kProgram << ": " << name << " reports no S.M.A.R.T. data, so no self-tests\n";
          return kReportExitFailed;
        }
        // As on the self-test page: a test whose polling time is 0 is not offered.
        const int32_t minutes = SelfTestMinutes(smart, arguments.Test);
        if (minutes == 0) {
          err << kProgram << ": " << name << " does not offer the " << test << '\n';
          return kReportExitFailed;
        }
        StartSelfTest(*device, arguments.Test);
        out << name << ": the drive started its " << test << "; it expects to need about "
            << minutes << " min.\n";
        break;
      }
      default:
        return kReportExitUsage;
    }
    // What the drive says now, as the page shows it after its update.
    {
      // After the refresh, the status line is printed only when the S.M.A.R.T. data are still
      // valid; otherwise the command still succeeds, silently.
      TDeviceOpenGuard open(*device);
      device->Refresh();
    }
    if (device->SmartList().Valid) {
      TLanguageSnapshot lang;
      out << SelfTestStatusText(device->SmartList(), LastSelfTestName(*device), lang.Lookup())
          << '\n';
    }
  } catch (const std::exception& e) {
    // Any exception, a drive's refusal included, ends with kReportExitFailed and the drive's name.
    err << kProgram << ": " << name << ": " << e.what() << '\n';
    return kReportExitFailed;
  }
  out.flush();
  return kReportExitOk;
}

}  // namespace

TReportArguments ParseReportArguments(const std::vector<std::string>& arguments) {
  TReportArguments result;
  // Each flag records that its option was seen, for the duplicate test and the cross-checks after
  // the loop.
  bool output = false, selfTest = false, status = false, device = false, standby = false,
       wake = false, json = false, metrics = false, outputFile = false;
  // The next argument is taken as the value whatever it looks like, so "--device --json" names a
  // drive "--json".
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= arguments.size()) throw EKDError(arguments[i] + " needs a value");
    return arguments[++i];
  };
  auto once = [&](bool& seen, const std::string& option) {
    if (seen) throw EKDError(option + " is given twice");
    seen = true;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "-h" || a == "--help") {
      result.Action = TReportAction::raHelp;
      // Help returns at once, so later arguments are not checked; earlier ones may already have
      // raised.
      return result;
    } else if (a == "-o") {
      once(output, a);
      result.OutputFile = value(i);
      if (result.OutputFile.empty()) throw EKDError("-o needs a file name");
    } else if (a == "--json") {
      once(json, a);
      result.Format = TReportFormat::rfJson;
    } else if (a == "--metrics") {
      once(metrics, a);
      result.Format = TReportFormat::rfMetrics;
    } else if (a == "--output") {
      once(outputFile, a);
      result.OutputFile = value(i);
      if (result.OutputFile.empty()) throw EKDError("--output needs a file name");
    } else if (a == "--self-test") {
      once(selfTest, a);
      const std::string& test = value(i);
      if (test == "abort") {
        result.Action = TReportAction::raAbortSelfTest;
      } else if (const auto kind = SelfTestKindFromWord(test)) {
        result.Action = TReportAction::raSelfTest;
        result.Test = *kind;
      } else {
        throw EKDError("--self-test takes short, extended, conveyance or abort, not \"" + test +
                       "\"");
      }
    } else if (a == "--self-test-status") {
      once(status, a);
      result.Action = TReportAction::raStatus;
    } else if (a == "--standby") {
      once(standby, a);
      result.Action = TReportAction::raStandby;
    } else if (a == "--wake") {
      once(wake, a);
      result.Wake = true;
    } else if (ParseMaintenanceOption(arguments, i, result.Maintenance)) {
      // --aam, --apm, the cache switches
    } else if (a == "--device") {
      once(device, a);
      result.Device = value(i);
    } else {
      throw EKDError("unknown argument \"" + a + "\"");
    }
  }
  // The cross-checks run after the loop, so the order of the options does not matter.
  if (json && metrics) throw EKDError("--json and --metrics exclude each other");
  if (output && outputFile) throw EKDError("-o and --output exclude each other");
  if (outputFile && !json && !metrics)
    throw EKDError("--output goes with --json or --metrics (the text report takes -o)");
  if (output && (json || metrics))
    throw EKDError("-o is for the text report; --json and --metrics take --output");
  // Any() is true for --save-to-drive alone, which CheckMaintenanceRequest then refuses.
  const bool settings = result.Maintenance.Any();
  if (settings) CheckMaintenanceRequest(result.Maintenance);
  // Each bool counts as 0 or 1; for example, --standby with --aam gives 2 and raises. --self-test
  // abort counts as selfTest.
  if (int{selfTest} + int{status} + int{settings} + int{standby} > 1)
    throw EKDError(
        "--self-test, --self-test-status, --standby and the settings options exclude each other");
  // Set after the loop; the check above ensures that no other drive action was chosen.
  if (settings) result.Action = TReportAction::raMaintenance;
  const bool onDrive = selfTest || status || settings || standby;
  if (onDrive && !device) throw EKDError("which drive? --device NAME is missing");
  if (onDrive && output) throw EKDError("-o is for the report only");
  if (onDrive && wake) throw EKDError("--wake is for the report only");
  if (onDrive && (json || metrics || outputFile))
    throw EKDError("--json, --metrics and --output are for the report only");
  // A --device without a drive action is refused instead of being ignored.
  if (device && !onDrive)
    throw EKDError(
        "--device goes with --self-test, --self-test-status, --standby or a settings option");
  return result;
}

const char* ReportUsage() {
  // Built once on the first call; the static keeps the returned pointer valid for the rest of the
  // program.
  static const std::string usage = std::string(kUsageHead) + MaintenanceUsage() + kUsageTail;
  return usage.c_str();
}

// Each state adds at most one bit, and repeats change nothing. For example, {dsWarning,
// dsHighTemperature} gives only kReportExitWarning; an empty list gives kReportExitOk.
int ExitStatusOfStates(std::span<const uint8_t> states) {
  int status = kReportExitOk;
  for (const uint8_t state : states) {
    if (state == dsDanger) status |= kReportExitDanger;
    if (state == dsWarning || state == dsHighTemperature || state == dsParameterChanged)
      status |= kReportExitWarning;
  }
  return status;
}

int RunReportCommand(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
  // --watch is recognised only as the first argument, and the arguments after it go to
  // ParseWatchArguments.
  if (!arguments.empty() && arguments[0] == "--watch") {
    TWatchOptions options;
    try {
      options = ParseWatchArguments({arguments.begin() + 1, arguments.end()});
    } catch (const std::exception& e) {
      err << kProgram << ": " << e.what() << "\nRun \"rodar-report --help\" for the usage.\n";
      return kReportExitUsage;
    }
    return RunWatchCommand(options, out, err);
  }
  // The scan has options of its own; it takes the whole command line.
  if (std::find(arguments.begin(), arguments.end(), "--surface-scan") != arguments.end()) {
    return RunSurfaceScanCommand(arguments, out, err);
  }
  TReportArguments parsed;
  try {
    parsed = ParseReportArguments(arguments);
  } catch (const std::exception& e) {
    err << kProgram << ": " << e.what() << "\nRun \"rodar-report --help\" for the usage.\n";
    return kReportExitUsage;
  }
  switch (parsed.Action) {
    case TReportAction::raHelp:
      out << ReportUsage();
      return kReportExitOk;
    case TReportAction::raReport:
      // Set before RunReport lists and reads the drives, so that --wake decides whether drives in
      // standby are read.
      SetReadDrivesInStandby(parsed.Wake);
      return RunReport(parsed, out, err);
    default:
      // The user asked for this drive: a self-test or its status needs the drive's data even
      // when it sleeps. --standby and the settings commands need none.
      SetReadDrivesInStandby(parsed.Action == TReportAction::raSelfTest ||
                             parsed.Action == TReportAction::raAbortSelfTest ||
                             parsed.Action == TReportAction::raStatus);
      return RunSelfTestCommand(parsed, out, err);
  }
}

}  // namespace kd
