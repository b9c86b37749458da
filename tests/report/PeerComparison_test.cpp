// Every recorded ATA drive, decoded and printed as the reports print it, checked against what two
// peer tools printed for the same bytes: hdparm --Istdin for the IDENTIFY data and skdump --load
// for the S.M.A.R.T. attributes. Where a peer and the drive's bytes disagree, the bytes decide and
// the case says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "../device_model/DriveFakes.h"
#include "ReportParsing.h"
#include "device_model/ATASMART.h"
#include "device_model/IdentifyDevice.h"
#include "report/IdentifyLines.h"
#include "report/KDReport.h"
#include "report/SmartLines.h"

namespace kd {
namespace {

using testing::Trimmed;

// hdparm's feature names -> the names of the supported and the enabled command-set groups
// (nullptr: the group has no such item). "LNG_LBA48" is a language text.
struct TFeatureName {
  // Peer is the exact feature text that hdparm prints after the tab that follows the enabled
  // column.
  const char* Peer;
  const char* Supported;
  // When this is nullptr, an enabled mark on the hdparm line is ignored, because our enabled group
  // has no such item.
  const char* Enabled;
};
// Feature lines with no entry here are dropped, and the test compares whole sets. So every
// supported or enabled item that the identify table lists must come from an entry in this table.
const TFeatureName kFeatureNames[] = {
    {"SMART feature set", "S.M.A.R.T.", "S.M.A.R.T."},
    {"Power Management feature set", "Power management", "Power management"},
    {"Write cache", "Volatile write cache", "Volatile write cache"},
    {"Look-ahead", "Read look-ahead", "Read look-ahead"},
    {"Release interrupt", "Release interrupt", "Release interrupt"},
    {"SERVICE interrupt", "Service interrupt", "Service interrupt"},
    {"DEVICE_RESET command", "Device reset", "Device reset"},
    {"Host Protected Area feature set", "Host protected area", "Host protected area"},
    {"WRITE_BUFFER command", "Write buffer", "Write buffer"},
    {"READ_BUFFER command", "Read buffer", "Read buffer"},
    {"NOP cmd", "NOP", "NOP"},
    {"DOWNLOAD_MICROCODE", "Download microcode", "Download microcode"},
    {"READ/WRITE_DMA_QUEUED", "R/W DMA QUEUED", "R/W DMA QUEUED"},
    {"CFA feature set", "CFA", "CFA"},
    {"Advanced Power Management feature set", "Advanced power management",
     "Advanced power management"},
    {"Power-Up In Standby feature set", "Power-Up In Standby", "Power-Up in standby"},
    {"SET_MAX security extension", "SET MAX", "SET MAX"},
    {"Automatic Acoustic Management feature set", "Automatic acoustic management",
     "Automatic acoustic management"},
    {"48-bit Address feature set", "LNG_LBA48", "LNG_LBA48"},
    {"Device Configuration Overlay feature set", "Device configuration overlay",
     "Device configuration overlay"},
    {"Mandatory FLUSH_CACHE", "Flush cache", "Flush cache"},
    {"FLUSH_CACHE_EXT", "Flush cache ext", "Flush cache ext"},
    {"SMART error logging", "S.M.A.R.T. error logging", "S.M.A.R.T. error logging"},
    {"SMART self-test", "S.M.A.R.T. self-test", "S.M.A.R.T. self-test"},
    {"Media Serial Number", "Media serial number", nullptr},
    // hdparm prints word 84 bit 4 under this name. In the ATA-7 layout bit 3 is the media card
    // pass-through and bit 4 the Streaming feature set; the one drive with the bit
    // (WD2500JB) also sets the Streaming URG bits 9 and 10, so the bytes mean Streaming.
    {"Media Card Pass-Through", "Streaming", "Streaming"},
    {"General Purpose Logging feature set", "General purpose logging", "General purpose logging"},
    {"WRITE_{DMA|MULTIPLE}_FUA_EXT", "Write DMA/MULTIPLE FUA ext", "Write DMA/MULTIPLE FUA ext"},
    {"WRITE_DMA_QUEUED_FUA_EXT", "Write DMA QUEUED FUA ext", "Write DMA QUEUED FUA ext"},
    {"64-bit World wide name", "64-bit World wide name", "64-bit World wide name"},
    {"Native Command Queueing (NCQ)", "NCQ", nullptr},
    {"Phy event counters", "Phy Event Counters", nullptr},
    {"Non-Zero buffer offsets in DMA Setup FIS", "Non-zero buffer offsets",
     "Non-zero buffer offsets"},
    {"DMA Setup Auto-Activate optimization", "DMA Setup auto-activation",
     "DMA setup auto-activation"},
    {"Device-initiated interface power management", "Initiating power management",
     "Initiated power management"},
    {"In-order data delivery", "In-order data delivery", "In-order data delivery"},
    {"Software settings preservation", "Software Settings Preservation",
     "Software settings preservation"},
};

struct THdparmReport {
  std::string Model, Serial, Firmware;
  // Zero means hdparm printed no such line; the test then expects no LBA48 capacity row.
  uint64_t LBASectors = 0, LBA48Sectors = 0;
  std::set<std::string> Supported, Enabled;  // in our names
  std::set<std::string> SataSpeeds;          // "SATA-I (1.5Gb/s)", ...
};

// The Model, Serial, Firmware and sector fields are taken by substring from any line. Feature rows
// are read only after the "Commands/features:" line, and the first line that breaks the tab layout
// ends that section.
THdparmReport ReadHdparm(const std::string& text) {
  THdparmReport report;
  std::istringstream lines(text);
  std::string line;
  bool inFeatures = false;
  // This is called only once the line is known to contain the label, so find cannot return npos
  // here.
  const auto after = [&](const std::string& label) {
    return Trimmed(line.substr(line.find(label) + label.size()));
  };
  while (std::getline(lines, line)) {
    if (line.find("Model Number:") != std::string::npos) report.Model = after("Model Number:");
    if (line.find("Serial Number:") != std::string::npos) report.Serial = after("Serial Number:");
    if (line.find("Firmware Revision:") != std::string::npos)
      report.Firmware = after("Firmware Revision:");
    // std::stoull throws if hdparm printed something other than a number after "sectors:".
    if (line.find("LBA    user addressable sectors:") != std::string::npos)
      report.LBASectors = std::stoull(after("sectors:"));
    if (line.find("LBA48  user addressable sectors:") != std::string::npos)
      report.LBA48Sectors = std::stoull(after("sectors:"));
    if (line.starts_with("Commands/features:")) {
      inFeatures = true;
      continue;
    }
    // The "Enabled\tSupported" column heading is skipped without ending the feature section.
    if (!inFeatures || line.find("Enabled\tSupported") != std::string::npos) continue;
    // "\t   *\tNAME" (enabled) or "\t    \tNAME" (supported only)
    if (line.size() < 7 || line[0] != '\t' || line[5] != '\t') {
      inFeatures = false;
      continue;
    }
    // Column 4 holds '*' for an enabled feature and a space for a feature that is only supported.
    const bool enabled = line[4] == '*';
    const std::string name = line.substr(6);
    // Our SATA capability group uses these names for the two signalling speeds.
    if (name == "Gen1 signaling speed (1.5Gb/s)") report.SataSpeeds.insert("SATA-I (1.5Gb/s)");
    if (name == "Gen2 signaling speed (3.0Gb/s)") report.SataSpeeds.insert("SATA-II (3.0Gb/s)");
    for (const TFeatureName& f : kFeatureNames) {
      if (name != f.Peer) continue;
      report.Supported.insert(f.Supported);
      // Enabled implies supported: an enabled feature goes into both sets.
      if (enabled && f.Enabled) report.Enabled.insert(f.Enabled);
    }
  }
  return report;
}

// kNotShown: skdump prints "n/a" for a normalised value outside 1-253.
constexpr int kNotShown = -1;
struct TSkdumpAttribute {
  int Id, Value, Worst, Threshold;
  int64_t Raw;
};
struct TSkdumpReport {
  std::vector<TSkdumpAttribute> Attributes;
  std::optional<int> Temperature;  // whole degrees
};

// The Temperature line counts only when a digit follows the 13-character prefix, and std::stod
// followed by the cast truncates, e.g. "36.5" gives 36. Table rows start after the "ID# " heading;
// rows with fewer than six words are skipped.
TSkdumpReport ReadSkdump(const std::string& text) {
  TSkdumpReport report;
  std::istringstream lines(text);
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("Temperature: ") && std::isdigit(static_cast<unsigned char>(line[13])))
      report.Temperature = static_cast<int>(std::stod(line.substr(13)));
    if (line.starts_with("ID# ")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    if (w.size() < 6) continue;
    const auto number = [](const std::string& s) { return s == "n/a" ? kNotShown : std::stoi(s); };
    // Word 0 is the ID and words 2 to 4 are value, worst and threshold; word 1 is not read.
    TSkdumpAttribute a{std::stoi(w[0]), number(w[2]), number(w[3]), number(w[4]), 0};
    // The raw column lists the six raw bytes in drive order, lowest first.
    const auto raw = std::find_if(w.begin(), w.end(), [](auto& s) { return s.starts_with("0x"); });
    // Pairs are taken from the sixth down to the first, so the first pair ends in the lowest byte.
    // For "0x2c0100000000" the pairs are 2c 01 00 00 00 00, giving 0x012C = 300.
    for (int b = 5; b >= 0; --b)
      a.Raw = (a.Raw << 8) | std::stoi(raw->substr(2 + 2 * b, 2), nullptr, 16);
    report.Attributes.push_back(a);
  }
  return report;
}

// A group the table lacks gives an empty set, which matches a peer that printed nothing for it.
std::set<std::string> Names(const testing::TIdentifyTable& table, const std::string& group) {
  std::set<std::string> names;
  if (const auto it = table.find(group); it != table.end()) {
    for (const auto& [name, value] : it->second) names.insert(name);
  }
  return names;
}

// The first item with that name wins. "(absent)" stands for a missing group or item, and the LBA48
// check expects exactly that string.
std::string ValueOf(const testing::TIdentifyTable& table, const std::string& group,
                    const std::string& name) {
  if (const auto it = table.find(group); it != table.end()) {
    for (const auto& [n, v] : it->second) {
      if (n == name) return v;
    }
  }
  return "(absent)";
}

// Each blob in the corpus has peer outputs named after it with ".hdparm.txt" and ".skdump.txt"
// appended.
TEST(PeerComparison, EveryRecordedDriveMatchesHdparmAndSkdump) {
  const std::string blobs = testing::DataPath("corpus/ata-blobs");
  const std::string peers = testing::DataPath("corpus/ata-blobs-peer-output");
  const TLanguageText lang = testing::KeyLanguage();
  int drives = 0;
  for (const auto& entry : std::filesystem::directory_iterator(blobs)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++drives;
    testing::TFakeDrive drive =
        testing::FakeFromBlob(testing::ReadWholeFile(entry.path().string()));
    TIdentifyDevice identify(&drive);
    identify.Update();
    TATASMART smart(&drive, &identify);
    smart.Update();
    // ASSERT returns from the whole test body, so one undecodable blob ends the loop and skips the
    // drives after it.
    ASSERT_TRUE(identify.Valid);
    ASSERT_TRUE(smart.Valid);

    // The identify table, with the names an ATA drive takes from its IDENTIFY data.
    TIdentifySource source;
    // These are the same names that the ATA branch of the device object's refresh takes from
    // IDENTIFY.
    source.Model = identify.ModelNumber();
    source.SerialNumber = identify.SerialNumber();
    source.Revision = identify.FirmwareRevision();
    source.Identify = &identify;
    TKDReport identifyReport;
    identifyReport.AddIdentifyTable(GetIdentifyLines(source, lang));
    // The table is read back into groups so that the checks compare values, not padding.
    const auto table = testing::ParseIdentifyTable(identifyReport.Items());
    const THdparmReport hdparm =
        ReadHdparm(testing::ReadWholeFile(peers + "/" + name + ".hdparm.txt"));

    EXPECT_EQ(ValueOf(table, "LNG_COMMON_CONFIG", "LNG_MODEL_NAME"), hdparm.Model);
    EXPECT_EQ(ValueOf(table, "LNG_COMMON_CONFIG", "LNG_SERIAL_NUMBER"), hdparm.Serial);
    EXPECT_EQ(ValueOf(table, "LNG_COMMON_CONFIG", "LNG_FIRMWARE"), hdparm.Firmware);
    // hdparm's sector count goes through FormatGigabytes, so both sides share one way of
    // formatting.
    EXPECT_EQ(ValueOf(table, "LNG_CURRENT_LOGICAL_PARAMS", "LNG_LBA_CAPACITY"),
              FormatGigabytes(hdparm.LBASectors, lang));
    EXPECT_EQ(ValueOf(table, "LNG_CURRENT_LOGICAL_PARAMS", "LNG_LBA48_CAPACITY"),
              hdparm.LBA48Sectors ? FormatGigabytes(hdparm.LBA48Sectors, lang) : "(absent)");
    EXPECT_EQ(Names(table, "LNG_SUPPORTED_COMMAND_SETS"), hdparm.Supported);
    EXPECT_EQ(Names(table, "LNG_ENABLED_COMMAND_SETS"), hdparm.Enabled);
    EXPECT_EQ(Names(table, "LNG_SATA_CAPABILITIES"), hdparm.SataSpeeds);

    // The attribute table.
    TKDReport smartReport;
    smartReport.AddSmartTable(GetSmartLines(smart, lang));
    const TSkdumpReport skdump =
        ReadSkdump(testing::ReadWholeFile(peers + "/" + name + ".skdump.txt"));
    const auto& rows = smartReport.Items();
    // The table has three header rows and a closing separator around one row per attribute, so
    // attribute i is row 3 + i. This requires skdump's attribute order to match ours.
    ASSERT_EQ(rows.size(), skdump.Attributes.size() + 4);
    for (size_t i = 0; i < skdump.Attributes.size(); ++i) {
      const auto cells = testing::RowCells(rows[3 + i]);
      const TSkdumpAttribute& peer = skdump.Attributes[i];
      SCOPED_TRACE("attribute " + std::to_string(peer.Id));
      // The cells are ID, name, value, threshold, worst and raw.
      ASSERT_EQ(cells.size(), 6u);
      EXPECT_EQ(cells[0], std::to_string(peer.Id));
      EXPECT_EQ(cells[3], std::to_string(peer.Threshold));
      EXPECT_EQ(cells[5], std::to_string(peer.Raw));
      // skdump hides a normalised value of 0, 254 or 255 as not meaningful; the table shows the
      // byte the drive sent.
      const auto sameNormalised = [](const std::string& ours, int peerValue) {
        if (peerValue != kNotShown) return ours == std::to_string(peerValue);
        const int value = std::stoi(ours);
        return value == 0 || value >= 254;
      };
      EXPECT_PRED2(sameNormalised, cells[2], peer.Value);
      EXPECT_PRED2(sameNormalised, cells[4], peer.Worst);
    }
    // Both sides are optional: if skdump printed no numeric temperature, SmartTemperature must
    // return none as well.
    EXPECT_EQ(SmartTemperature(smart), skdump.Temperature);
  }
  // The count pins the corpus, so a blob that is added or lost fails the test.
  EXPECT_EQ(drives, 19);
}

}  // namespace
}  // namespace kd
