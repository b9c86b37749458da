// rodar-report --json and --metrics on simulated drives: the document validates against
// docs/report.schema.json and says what the text report says; the exposition passes promtool
// and carries one state series per state and drive; the exit status is the text report's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../device_model/DeviceListSimFolder.h"
#include "../monitor/KDDeviceTestSupport.h"
#include "../report/ReportParsing.h"
#include "../sim/SimTestSupport.h"
#include "cli/CommandRun.h"
#include "cli/ReportCommand.h"
#include "device_access/DeviceIo.h"
#include "foundation/KDError.h"
#include "report/IdentifyLines.h"
#include "report/ReportMetrics.h"

namespace kd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using clitest::Report;

// Runs a command line through the shell; returns its exit status and puts its output (both
// streams) into `output`.
int Shell(const std::string& command, std::string& output) {
  // Cleared first, so a failed start leaves no earlier output behind.
  output.clear();
  // "2>&1" puts standard error into the same pipe, so the output holds both streams in the order
  // written.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // A pipe that cannot be opened gives -1, the same value as an abnormal end below.
  if (!pipe) return -1;
  char buffer[4096];
  while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // Only a normal exit gives its code; a command ended by a signal gives -1. A shell that cannot
  // find the command exits with 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const fs::path& path, const std::string& text) {
  // Opens in binary mode and truncates, so the file holds exactly text and nothing from an earlier
  // write.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// ---- The text report read back: each drive's sections in report order.

struct TSection {
  std::string Name;  // the drive's name from the heading
  std::string Kind;  // "identify", "S.M.A.R.T.", "Log Sense"
  // The dashed line under the heading and every line after it up to the first empty line.
  std::vector<std::string> Rows;
};

// A heading is a line ending in " identify:", " S.M.A.R.T.:" or " Log Sense:" followed by a line
// starting with "---". For example, "Maxtor 96147H8 N80BR8EC S.M.A.R.T.:" gives Name "Maxtor
// 96147H8 N80BR8EC" and Kind "S.M.A.R.T.". Sections keep the order of the text.
std::vector<TSection> Sections(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<TSection> sections;
  // The bound i + 1 < size keeps lines[i + 1] valid; a last line can never be a heading.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i + 1].starts_with("---")) continue;
    for (const char* kind : {"identify", "S.M.A.R.T.", "Log Sense"}) {
      const std::string suffix = std::string(" ") + kind + ":";
      if (!lines[i].ends_with(suffix)) continue;
      TSection s{lines[i].substr(0, lines[i].size() - suffix.size()), kind, {}};
      // Rows start at the dashed line itself, which is why the table checks below skip the first
      // three rows.
      for (size_t j = i + 1; j < lines.size() && !lines[j].empty(); ++j) s.Rows.push_back(lines[j]);
      sections.push_back(std::move(s));
    }
  }
  return sections;
}

// Returns the value of the first item with that name in the group; a missing group or item gives a
// marker naming it, so the failing EXPECT shows what was absent.
std::string Item(const testing::TIdentifyTable& table, const std::string& group,
                 const std::string& name) {
  const auto g = table.find(group);
  if (g == table.end()) return "<no group " + group + ">";
  for (const auto& [n, v] : g->second)
    if (n == name) return v;
  return "<no item " + name + ">";
}

// Checks the document's drive against its identify, S.M.A.R.T. and Log Sense tables.
void ExpectSameAsText(const json& drive, const std::vector<const TSection*>& sections) {
  SCOPED_TRACE(drive["name"].get<std::string>());
  // Every text lookup gives "GB", so the expected capacity text depends only on the number passed
  // to FormatGigabytes.
  const TLanguageText lang = [](const std::string&, const std::string&, const std::string&) {
    return std::string("GB");
  };
  bool sawSmart = false, sawLogs = false;
  for (const TSection* s : sections) {
    if (s->Kind == "identify") {
      const auto table = testing::ParseIdentifyTable(s->Rows);
      const std::string group = "General configuration";
      EXPECT_EQ(Item(table, group, "Model"),
                VendorModelText(drive["vendor"], drive["model"].get<std::string>()));
      EXPECT_EQ(Item(table, group, "Serial number"), drive["serial"]);
      EXPECT_EQ(Item(table, group, "Firmware revision"), drive["firmware"]);
      EXPECT_EQ(Item(table, group, "Bus type"), drive["bus"]);
      std::string methods;
      // The document's list becomes one row value, joined with "; ".
      for (const auto& m : drive["access_methods"])
        methods += (methods.empty() ? "" : "; ") + m.get<std::string>();
      EXPECT_EQ(Item(table, group, "Access methods"), methods);
      // The divisions by 512 below turn bytes into sectors, which only holds for 512-byte sectors,
      // so the test stops here otherwise.
      ASSERT_EQ(drive["logical_sector_size"], 512);
      EXPECT_EQ(Item(table, group, "Capacity"),
                FormatGigabytes(drive["capacity_bytes"].get<uint64_t>() / 512, lang));
      for (const auto& v : drive["volumes"]) {
        const std::string volume = "Volume " + v["mount_point"].get<std::string>();
        EXPECT_EQ(Item(table, volume, "File system"), v["file_system"]);
        // The text table has a Label row only for a labelled volume, so an empty label is not
        // looked up.
        if (!v["label"].get<std::string>().empty()) {
          EXPECT_EQ(Item(table, volume, "Label"), v["label"]);
        }
        EXPECT_EQ(Item(table, volume, "Size"),
                  FormatGigabytes(v["size_bytes"].get<uint64_t>() / 512, lang));
      }
    } else if (s->Kind == "S.M.A.R.T.") {
      sawSmart = true;
      const json& attributes = drive["ata_attributes"];
      ASSERT_TRUE(attributes.is_array());
      std::vector<std::vector<std::string>> rows;
      // Lines for which RowCells finds no cells are skipped, leaving one row per attribute.
      for (size_t i = 3; i < s->Rows.size(); ++i)
        if (auto cells = testing::RowCells(s->Rows[i]); !cells.empty()) rows.push_back(cells);
      // One text row per attribute, in the same order as the array.
      ASSERT_EQ(rows.size(), attributes.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        const json& a = attributes[i];
        // A null threshold in the document appears as "0" in the text table; the schema test below
        // rejects a 0 threshold in the document.
        const std::string threshold =
            a["threshold"].is_null() ? "0" : std::to_string(a["threshold"].get<int>());
        EXPECT_EQ(rows[i],
                  (std::vector<std::string>{std::to_string(a["id"].get<int>()), a["name"],
                                            std::to_string(a["value"].get<int>()), threshold,
                                            std::to_string(a["worst"].get<int>()),
                                            std::to_string(a["raw"].get<uint64_t>())}));
        uint64_t fromBytes = 0;
        // raw_bytes lists the six bytes least significant first, so the loop starts from byte 5;
        // e.g. {0x10, 0x27, 0, 0, 0, 0} gives 0x2710, i.e. 10000, which must equal raw.
        for (int b = 5; b >= 0; --b)
          fromBytes = (fromBytes << 8) | a["raw_bytes"][b].get<uint64_t>();
        EXPECT_EQ(fromBytes, a["raw"].get<uint64_t>());
      }
    } else {
      sawLogs = true;
      const json& parameters = drive["scsi_log_parameters"];
      ASSERT_TRUE(parameters.is_array());
      // A parameter's row, then rows that continue its raw bytes under empty columns.
      std::vector<std::vector<std::string>> rows;
      for (size_t i = 3; i < s->Rows.size(); ++i) {
        auto cells = testing::RowCells(s->Rows[i]);
        // Only rows of exactly five cells are table rows.
        if (cells.size() != 5) continue;
        // A row with an empty first cell continues the previous parameter's bytes, so its hex is
        // appended; the emptiness check keeps back() from being called on an empty list.
        if (cells[0].empty() && !rows.empty()) {
          rows.back()[4] += " " + cells[4];
        } else {
          rows.push_back(cells);
        }
      }
      ASSERT_EQ(rows.size(), parameters.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        const json& p = parameters[i];
        std::string hex;
        for (const auto& b : p["bytes"]) {
          char two[4];
          // Each byte becomes two uppercase hex digits; the 4-char buffer holds both and the
          // terminator.
          std::snprintf(two, sizeof two, "%02X", b.get<unsigned>());
          hex += (hex.empty() ? "" : " ") + std::string(two);
        }
        // The value column shows the number only for parameters of up to 4 bytes; longer ones show
        // -1.
        const std::string value =
            p["bytes"].size() <= 4 ? std::to_string(p["value"].get<uint64_t>()) : "-1";
        EXPECT_EQ(rows[i], (std::vector<std::string>{std::to_string(p["page"].get<int>()),
                                                     std::to_string(p["parameter"].get<int>()),
                                                     p["name"], value, hex}));
      }
    }
  }
  // A drive without a S.M.A.R.T. or Log Sense section in the text must have null for that table in
  // the document.
  if (!sawSmart) {
    EXPECT_TRUE(drive["ata_attributes"].is_null());
  }
  if (!sawLogs) {
    EXPECT_TRUE(drive["scsi_log_parameters"].is_null());
  }
}

// The drives of the demo folder: its blobs and drive folders.
size_t DemoDrives() {
  // Counts every directory and ".blob" file of the demo folder, leaving out names starting with
  // ".".
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(fs::path(RODAR_SOURCE_DIR) / "demo")) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(".") && (e.is_directory() || name.ends_with(".blob"))) ++count;
  }
  return count;
}

// Sim holds the drives that Fill(which) adds, and Work holds the files written by the tests; one
// test expects Work to hold only its own output file.
class ReportJson : public ::testing::Test {
 protected:
  // The demo folder, and a folder with every recorded drive and the SAS test drive.
  static std::vector<std::string> Folders() { return {"demo", "corpus"}; }

  // "demo" copies the demo folder as it is; any other value adds each corpus blob under its own
  // name plus one SAS drive named "SAS".
  static void Fill(const simtest::TTempFolder& folder, const std::string& which) {
    if (which == "demo") {
      fs::copy(fs::path(RODAR_SOURCE_DIR) / "demo", folder.Path(), fs::copy_options::recursive);
      return;
    }
    for (const std::string& name : simtest::CorpusNames()) folder.AddCorpusBlob(name, name);
    devtest::AddSasDrive(folder, "SAS");
  }
  // Fills the fixture's own Sim folder.
  void Fill(const std::string& which) { Fill(Sim, which); }

  // Validates documents with the Debian validator: 0 all valid, 1 not, 77 no validator.
  int Validate(const std::vector<fs::path>& documents, std::string& output) {
    // Debian's interpreter, which Debian's python3-jsonschema belongs to, before any other.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The script gets the schema first and then each document to check.
    std::string command = python + " " + std::string(RODAR_SOURCE_DIR) +
                          "/tests/programs/validate_json.py " + std::string(RODAR_SOURCE_DIR) +
                          "/docs/report.schema.json";
    for (const fs::path& d : documents) command += " " + d.string();
    // The status is the shell's: 0 when all documents are valid, 1 when any is not, 77 when no
    // validator is found.
    return Shell(command, output);
  }

  kdtest::TProgramFolder Program;
  simtest::TTempFolder Sim;
  simtest::TTempFolder Work;
};

TEST_F(ReportJson, EveryDemoAndRecordedDriveValidatesAndSaysWhatTheTextSays) {
  // Each pass uses its own temporary folder instead of Sim, so the demo and the corpus do not mix.
  for (const std::string& which : Folders()) {
    SCOPED_TRACE(which);
    simtest::TTempFolder folder;
    Fill(folder, which);
    // The installed simulation lasts until the end of this pass; the reports below read its
    // drives.
    devtest::TInstalledSimulation installed(folder.Str());
    const clitest::TCommandRun text = Report({});
    const clitest::TCommandRun document = Report({"--json"});
    // --json changes only the standard output: the status and standard error must match the text
    // report.
    EXPECT_EQ(document.Status, text.Status);
    EXPECT_EQ(document.Err, text.Err);
    const json parsed = json::parse(document.Out);
    EXPECT_EQ(parsed["exit_status"], text.Status);
    EXPECT_EQ(parsed["schema_version"], 1);

    // Every drive of the folder, each with the sections the text report gives it.
    const auto sections = Sections(text.Out);
    // next moves through the text sections in order, so drives must appear in the document in the
    // same order as in the text.
    size_t next = 0;
    size_t drives = 0;
    for (const json& drive : parsed["drives"]) {
      ++drives;
      std::vector<const TSection*> own;
      std::vector<std::string> kinds;
      // A drive takes the following sections with its name, each kind at most once; two adjacent
      // drives with the same name thus split at the second "identify".
      while (next < sections.size() && sections[next].Name == drive["name"] &&
             std::find(kinds.begin(), kinds.end(), sections[next].Kind) == kinds.end()) {
        kinds.push_back(sections[next].Kind);
        own.push_back(&sections[next++]);
      }
      EXPECT_FALSE(own.empty()) << drive["name"];
      ExpectSameAsText(drive, own);
    }
    // Every section in the text must belong to some drive of the document.
    EXPECT_EQ(next, sections.size());
    // The corpus folder has one drive per corpus blob plus the SAS drive added by Fill.
    const size_t expected = which == "demo" ? DemoDrives() : simtest::CorpusNames().size() + 1;
    EXPECT_EQ(drives, expected);

    const fs::path file = Work.Path() / (which + ".json");
    WriteFile(file, document.Out);
    std::string output;
    const int status = Validate({file}, output);
    // GTEST_SKIP returns from the whole test, so a missing validator ends it at the first pass.
    if (status == 77) GTEST_SKIP() << "python3-jsonschema (draft 2020-12) is not installed";
    EXPECT_EQ(status, 0) << output;
  }
}

TEST_F(ReportJson, SchemaRejectsWhatTheReportMustNotSay) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  // A valid document from the demo drives, which each case copies and changes once.
  const json good = json::parse(Report({"--json"}).Out);
  // Each change breaks one rule of the schema; the validator must name every one.
  const struct {
    const char* Pointer;
    json Value;
  } cases[] = {
      {"/drives/0/state", "asleep"},
      {"/drives/0/temperature_celsius", "47"},
      {"/drives/0/smart_status", "ok"},
      {"/drives/0/ata_attributes/0/raw_bytes", json::array({1, 2, 3})},
      {"/drives/0/ata_attributes/0/threshold", 0},
      {"/schema_version", 2},
      {"/program/generated_at", "yesterday"},
  };
  std::vector<fs::path> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    json bad = good;
    // The JSON pointer sets or replaces the one value in the copy; files are named bad0, bad1 and
    // so on.
    bad[json::json_pointer(cases[i].Pointer)] = cases[i].Value;
    files.push_back(Work.Path() / ("bad" + std::to_string(i) + ".json"));
    WriteFile(files.back(), bad.dump());
  }
  std::string output;
  const int status = Validate(files, output);
  if (status == 77) GTEST_SKIP() << "python3-jsonschema (draft 2020-12) is not installed";
  // Status 1 only says that some file failed; every file name followed by ": " in the output shows
  // each one was rejected on its own.
  EXPECT_EQ(status, 1) << output;
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_NE(output.find(files[i].string() + ": "), std::string::npos) << cases[i].Pointer;
}

TEST(ReportFormatArguments, AreCheckedBeforeAnyDriveIsRead) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Error;  // nullptr: accepted
    // Checked only for accepted rows; refused rows leave it at its default.
    TReportFormat Format;
  } cases[] = {
      {{"--json"}, nullptr, TReportFormat::rfJson},
      {{"--metrics", "--output", "m.prom"}, nullptr, TReportFormat::rfMetrics},
      {{"--json", "--metrics"}, "--json and --metrics exclude each other", {}},
      {{"--output", "x"}, "--output goes with --json or --metrics (the text report takes -o)", {}},
      {{"--json", "-o", "x"}, "-o is for the text report; --json and --metrics take --output", {}},
      {{"--metrics", "--output"}, "--output needs a value", {}},
      {{"--metrics", "--output", ""}, "--output needs a file name", {}},
      {{"--json", "--json"}, "--json is given twice", {}},
      {{"--json", "--self-test-status", "--device", "D"},
       "--json, --metrics and --output are for the report only",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments[0] + " " + (c.Arguments.size() > 1 ? c.Arguments[1] : ""));
    if (!c.Error) {
      // Accepted format options keep the plain report action and set only its format.
      const TReportArguments parsed = ParseReportArguments(c.Arguments);
      EXPECT_EQ(parsed.Action, TReportAction::raReport);
      EXPECT_EQ(parsed.Format, c.Format);
      continue;
    }
    try {
      ParseReportArguments(c.Arguments);
      ADD_FAILURE() << "accepted";
    } catch (const EKDError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
  }
}

// Backslash, quote and newline are escaped; each ill-formed byte becomes the same three-byte
// replacement sequence, so the surrogate's three bytes give three replacements; a cut sequence at
// the end is replaced too.
TEST(ReportMetricsText, LabelValuesAreEscapedAndMadeValidUtf8) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"WDC WD5000AAKS", "WDC WD5000AAKS"},
      {"a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},                                                     // valid UTF-8 stays
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // stray bytes
      {"ab\xC3", "ab\xEF\xBF\xBD"},                              // cut sequence at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.In), c.Out) << c.In;
}

TEST_F(ReportJson, MetricsOfTheDemoPassPromtoolWithOneStateSeriesPerStateAndDrive) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  const fs::path file = Work.Path() / "rodar.prom";
  // With --output the exposition goes to the file and nothing is written to standard output.
  const clitest::TCommandRun run = Report({"--metrics", "--output", file.string()});
  // The exit status is the text report's, run once more on the same drives.
  EXPECT_EQ(run.Status, Report({}).Status);
  EXPECT_TRUE(run.Out.empty());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The temporary file was renamed over the target: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Work.Path()), fs::directory_iterator()), 1);

  // Per drive: 8 state series, exactly one of them 1.
  std::map<std::string, std::pair<int, int>> states;  // device -> (series, ones)
  // Only lines of the state series are counted, keyed by their device label.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("rodar_drive_state{")) continue;
    // The 8 is the length of device=", so at points at the first character of the value, which
    // ends at the next quote.
    const auto at = line.find("device=\"") + 8;
    // operator[] creates a zero pair the first time a device is seen.
    auto& [series, ones] = states[line.substr(at, line.find('"', at) - at)];
    ++series;
    // A series set to 1 ends in " 1"; every other state series of the drive has another value.
    if (line.ends_with(" 1")) ++ones;
  }
  // One device per demo drive, so no drive is missing and none is split.
  EXPECT_EQ(states.size(), DemoDrives());
  for (const auto& [device, counts] : states) {
    EXPECT_EQ(counts.first, 8) << device;
    EXPECT_EQ(counts.second, 1) << device;
  }
  EXPECT_NE(text.find("state=\"danger\"} 1"), std::string::npos);  // the failing Maxtor
  // In the plain demo every drive is read.
  EXPECT_NE(text.find("rodar_report_drives_not_read 0\n"), std::string::npos);

  std::string output;
  // promtool reads the exposition from standard input; 127 is the shell's status for a command it
  // cannot find.
  const int status = Shell("promtool check metrics < " + file.string(), output);
  if (status == 127) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
  EXPECT_EQ(status, 0) << output;
}

// Opens every drive but one, whose open fails as for a user without rights and no service.
class TRefusingIo final : public IDeviceIo {
 public:
  // inner takes every call; refused is the end of the one device path to refuse.
  TRefusingIo(std::unique_ptr<IDeviceIo> inner, std::string refused)
      : FInner(std::move(inner)), FRefused(std::move(refused)) {}
  THandle Open(const std::string& path) override {
    // Any path ending in the refused suffix throws EKDError instead of opening; every other path
    // goes to the inner IO.
    if (path.ends_with(FRefused)) throw EKDError("Permission denied");
    return FInner->Open(path);
  }
  // Close and all the Send calls only forward to the inner IO.
  void Close(THandle handle) noexcept override { FInner->Close(handle); }
  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    return FInner->SendSCSI(handle, cdb, direction, data);
  }
  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    FInner->SendATA(handle, kind, drive, registers, direction, data);
  }
  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    return FInner->SendNVMeAdmin(handle, command, direction, data);
  }

 private:
  std::unique_ptr<IDeviceIo> FInner;
  std::string FRefused;
};

TEST_F(ReportJson, ADriveThatCannotBeOpenedIsListedAsNotRead) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  // The IO that SetDeviceIo hands back becomes the inner one, and TScopedDeviceIo installs the
  // refusing IO for the rest of the test.
  TScopedDeviceIo refusing(std::make_unique<TRefusingIo>(SetDeviceIo(nullptr), "/SAS-Disk"));
  const clitest::TCommandRun text = Report({});
  const clitest::TCommandRun document = Report({"--json"});
  const clitest::TCommandRun metrics = Report({"--metrics"});
  // The drive does not change the judgement of the others (the Maxtor in danger, 8); it adds
  // the bit of a drive seen but not read (16).
  EXPECT_EQ(text.Status, 24);
  EXPECT_EQ(document.Status, 24);
  EXPECT_EQ(metrics.Status, 24);
  // The text report names the drive on standard error with "could not be read: " followed by the
  // reason.
  EXPECT_NE(text.Err.find("SAS-Disk (Linux scsi_debug) could not be read: "), std::string::npos)
      << text.Err;

  const json parsed = json::parse(document.Out);
  ASSERT_EQ(parsed["drives"].size(), DemoDrives());
  // The refused drive is expected last in the document's list.
  const json& unread = parsed["drives"].back();
  EXPECT_TRUE(unread["device"].get<std::string>().ends_with("/SAS-Disk")) << unread;
  EXPECT_EQ(unread["name"], "Linux scsi_debug");  // as far as it was read
  EXPECT_EQ(unread["state"], "not_read");
  EXPECT_FALSE(unread["reason"].get<std::string>().empty());
  // Each of these fields must be present as null, not left out, for a drive that was not read.
  for (const char* field : {"capacity_bytes", "temperature_celsius", "power_on_hours",
                            "ata_attributes", "scsi_log_parameters", "self_test"})
    EXPECT_TRUE(unread[field].is_null()) << field;

  // A drive that was not read gets empty model, serial and bus labels; the failure message is cut
  // to 2000 characters of the exposition.
  const std::string series = "rodar_drive_state{device=\"" + unread["device"].get<std::string>() +
                             "\",model=\"\",serial=\"\",bus=\"\",state=\"not_read\"} 1\n";
  EXPECT_NE(metrics.Out.find(series), std::string::npos) << metrics.Out.substr(0, 2000);
  EXPECT_NE(metrics.Out.find("rodar_report_drives_not_read 1\n"), std::string::npos);

  const fs::path file = Work.Path() / "unread.json";
  WriteFile(file, document.Out);
  std::string output;
  // The schema must also accept a document with a not_read drive.
  const int status = Validate({file}, output);
  if (status == 77) GTEST_SKIP() << "python3-jsonschema (draft 2020-12) is not installed";
  EXPECT_EQ(status, 0) << output;
}

TEST_F(ReportJson, SelfTestFieldsFollowATestStartedFromTheCommandLine) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  const std::string maxtor = "Maxtor 96147H8 N80BR8EC";
  // Each call runs a fresh --json report and returns the Maxtor's self_test object, or null when
  // no drive has that name.
  const auto selfTest = [&] {
    const json document = json::parse(Report({"--json"}).Out);
    for (const json& d : document["drives"])
      if (d["name"] == maxtor) return d["self_test"];
    return json();
  };
  json before = selfTest();
  // Before any start from here, the drive's status code is 1 and neither last_started nor
  // percent_done is set.
  EXPECT_EQ(before["status_code"], 1);
  EXPECT_TRUE(before["last_started"].is_null()) << before;  // none started here yet
  EXPECT_TRUE(before["percent_done"].is_null());
  EXPECT_EQ(before["polling_minutes"], json({{"short", 2}, {"extended", 48}, {"conveyance", 0}}));

  ASSERT_EQ(Report({"--self-test", "extended", "--device", maxtor}).Status, 0);
  const json running = selfTest();
  // After the start the status code is 10, last_started names the test and percent_done is a
  // number.
  EXPECT_EQ(running["status_code"], 10);
  EXPECT_EQ(running["last_started"], "Extended self-test");
  EXPECT_TRUE(running["percent_done"].is_number()) << running;
  EXPECT_NE(running["status"].get<std::string>().find("Extended self-test"), std::string::npos)
      << running;
}

// The drive's own verdict comes back only over access types that return the ATA registers: the
// JMicron bridge cannot, and SCSI and NVMe drives are not asked.
TEST_F(ReportJson, EachATADriveCarriesItsOwnVerdict) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  const json document = json::parse(Report({"--json"}).Out);
  const struct {
    const char* Device;  // the end of the device node
    json Status;
  } cases[] = {
      {"/Maxtor-96147H8.blob", "failing"},
      {"/Samsung-HD501LJ.blob", "passed"},
      {"/Intel-SSD.blob", "passed"},
      {"/USB-JMicron", nullptr},
      {"/NVMe-SSD", nullptr},
      {"/SAS-Disk", nullptr},
  };
  // Each drive is found by the end of its device path; contains() requires the key even when its
  // value is null, so null means the drive was not asked and not that the field was left out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Device);
    const auto drive = std::find_if(
        document["drives"].begin(), document["drives"].end(),
        [&](const json& d) { return d["device"].get<std::string>().ends_with(c.Device); });
    ASSERT_NE(drive, document["drives"].end());
    ASSERT_TRUE(drive->contains("smart_status"));
    EXPECT_EQ((*drive)["smart_status"], c.Status);
  }
}

TEST_F(ReportJson, OutputThatCannotBeWrittenFailsWithTwoAndNamesTheFile) {
  Fill("demo");
  devtest::TInstalledSimulation installed(Sim.Str());
  // Neither parent folder exists, so the file cannot be created.
  const std::string file = (Work.Path() / "no-such-folder" / "deeper" / "rodar.prom").string();
  // Both formats must fail the same way: status 2 and a message naming the file, followed by the
  // reason.
  for (const char* format : {"--json", "--metrics"}) {
    const clitest::TCommandRun run = Report({format, "--output", file});
    EXPECT_EQ(run.Status, 2) << format;
    EXPECT_NE(run.Err.find("rodar-report: " + file + " could not be written: "), std::string::npos)
        << run.Err;
  }
}

}  // namespace
}  // namespace kd
