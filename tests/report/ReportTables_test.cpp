/*
 * Tests how TKDReport lays out its tables and reports. Rows come from the tagged lines of
 * GetSmartLines, GetLogSenseLines and GetIdentifyLines, built on synthetic data or on recorded
 * drives. The tests check row counts, widths, wrapping, width limits and characters counted in
 * UTF-8, with golden files for whole tables. They also check how full reports are put together for
 * the drives, and that SaveToFile writes CRLF lines and throws on failure.
 */
#include "report/KDReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "Golden.h"
#include "RecordedDrives.h"
#include "ReportParsing.h"
#include "report/FullReport.h"
#include "report/IdentifyLines.h"
#include "report/LogSenseLines.h"
#include "report/SmartLines.h"

namespace kd {
namespace {

using ::testing::Each;
using ::testing::SizeIs;

// With KeyLanguage the language keys appear as texts, so the golden files do not depend on any
// translation.
const TLanguageText kKeyLanguage = testing::KeyLanguage();

// These are byte lengths, which equal character counts only for ASCII rows such as the ones
// measured here.
std::vector<size_t> Widths(const std::vector<std::string>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) widths.push_back(row.size());
  return widths;
}

TEST(ReportTables, SmartTableOfTwentyAttributes) {
  // The first 20 attributes of a recorded drive: header block, 20 rows, closing separator.
  auto drive = testing::RecordedATADrive("ST9100821AS--3.CME");
  auto data = *drive->Fake.SmartData;
  // Attribute entries are 12 bytes each starting at offset 2; zeroing entries 20 to 29 leaves the
  // first 20, which the count assertion confirms.
  std::fill(data.begin() + 2 + 12 * 20, data.begin() + 2 + 12 * 30, 0);
  TATASMART smart;
  smart.Load(data, *drive->Fake.SmartThresholds);
  ASSERT_EQ(smart.Count(), 20);

  TKDReport report;
  report.AddSmartTable(GetSmartLines(smart, kKeyLanguage));
  EXPECT_THAT(report.Items(), SizeIs(24));
  // The SMART table is 94 characters wide, as is the separator.
  EXPECT_EQ(report.Items()[0], std::string(94, '-'));
  EXPECT_EQ(report.Items()[1],
            "| ID# | Parameter                                     | Value | Threshold | Worst |"
            "       Raw |");
  EXPECT_TRUE(testing::MatchesGolden(report.Text(), "smart_table_20_attributes.txt"));
}

TEST(ReportTables, LogSenseTableWrapsRawBytesTenToARow) {
  TSCSILogSense logs;
  logs.LoadPage(testing::TBytes{0x0D, 0x00, 0x00, 0x06, 0x00, 0x00, 0x03, 0x02, 0x01, 0x2C});
  // An 11-byte parameter, a 21-byte one and an 8-byte counter.
  testing::TBytes page{0x3E, 0x00, 0x00, 0x34};
  const auto add = [&](uint8_t code, uint8_t length) {
    page.insert(page.end(), {0x00, code, 0x03, length});
    for (uint8_t i = 0; i < length; ++i) page.push_back(static_cast<uint8_t>(0xA0 + i));
  };
  add(1, 11);
  add(2, 21);
  add(3, 8);
  logs.LoadPage(page);
  ASSERT_EQ(logs.Count(), 4);

  TKDReport report;
  report.AddLogSenseTable(GetLogSenseLines(logs, kKeyLanguage));
  const auto& rows = report.Items();
  // The rows are three header rows, one for page 0Dh, two for 11 bytes, three for 21 bytes
  // (10+10+1), one for the 8-byte counter and one closing separator.
  ASSERT_THAT(rows, SizeIs(3 + 1 + 2 + 3 + 1 + 1));
  // Separators are 119 characters and every other row is 120, continuation rows included.
  EXPECT_THAT(Widths(rows),
              ::testing::ElementsAre(119, 120, 119, 120, 120, 120, 120, 120, 120, 120, 119));
  // The eleventh byte continues on a row of its own, under empty columns.
  EXPECT_EQ(testing::RowCells(rows[4]).back(), "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9");
  EXPECT_EQ(testing::RowCells(rows[5]), (std::vector<std::string>{"", "", "", "", "AA"}));
  EXPECT_EQ(testing::RowCells(rows[9])[3], "-1");  // longer than four bytes: no number
  EXPECT_TRUE(testing::MatchesGolden(report.Text(), "log_sense_table.txt"));
}

TEST(ReportTables, IdentifyTableRowsAndGroups) {
  // Each group: separator, heading, separator, its items; one closing separator.
  const TTaggedLines lines = {TaggedLine(1, "G"),  TaggedLine(5, "M"),  TaggedLine(6, "W"),
                              TaggedLine(5, "A"),  TaggedLine(1, "H"),  TaggedLine(2, "S"),
                              TaggedLine(13, "N"), TaggedLine(14, "V"), TaggedLine(13, "B")};
  TKDReport report;
  report.AddIdentifyTable(lines);
  const std::string sep(76, '-');
  // This is a one-cell row of 77 characters, one more than the separator.
  const auto wide = [](const std::string& text) {
    return "| " + text + std::string(73 - text.size(), ' ') + " |";
  };
  // The name is padded to 50 and the value to 20, which also makes 77.
  const auto item = [](const std::string& n, const std::string& v) {
    return "| " + n + std::string(50 - n.size(), ' ') + " | " + v +
           std::string(20 - v.size(), ' ') + " |";
  };
  // Tag 2 opens a group as tag 1 does, and 13/14 pair as 5/6 do. A name with no following value
  // (A, B) becomes a full-width row.
  EXPECT_THAT(report.Items(),
              ::testing::ElementsAre(sep, wide("G"), sep, item("M", "W"), wide("A"), sep, wide("H"),
                                     sep, sep, wide("S"), sep, item("N", "V"), wide("B"), sep));
}

TEST(ReportTables, WideTextsAreNotCutButStretchTheRow) {
  const std::string longName(60, 'n');
  TKDReport report;
  report.AddIdentifyTable({TaggedLine(1, "G"), TaggedLine(5, longName), TaggedLine(6, "v")});
  // The name is not cut: it widens this row alone, and the value keeps its 20-column padding.
  EXPECT_EQ(report.Items()[3], "| " + longName + " | v                    |");
  // Cell texts are kept to 255 characters.
  report.Clear();
  report.AddIdentifyTable({TaggedLine(1, std::string(300, 'h'))});
  // The four extra characters are the "| " and " |" around the capped cell.
  EXPECT_EQ(report.Items()[1].size(), 255u + 4);
}

TEST(ReportTables, ColumnsCountCharactersNotBytes) {
  TKDReport report;
  report.AddIdentifyTable({TaggedLine(1, "G"), TaggedLine(5, "Ёмкость"), TaggedLine(6, "18,6 ГБ")});
  const std::string row = report.Items()[3];
  // Each Cyrillic letter is two bytes in UTF-8, yet 7 characters plus 43 spaces fill the 50
  // columns, so padding counts code points.
  EXPECT_EQ(row, "| Ёмкость" + std::string(43, ' ') + " | 18,6 ГБ" + std::string(13, ' ') + " |");
}

TEST(ReportTables, RecordedATADriveIdentifyTable) {
  auto drive = testing::RecordedATADrive("ST320410A--3.39");
  TKDReport report;
  report.AddIdentifyTable(GetIdentifyLines(drive->ReportDrive().Identify, kKeyLanguage));
  for (const auto& row : report.Items()) {
    // A separator is 76 characters and any other row 77.
    EXPECT_TRUE(row.size() == 76 || row.size() == 77) << row;
  }
  EXPECT_TRUE(testing::MatchesGolden(report.Text(), "identify_table_ata.txt"));
}

TEST(ReportTables, RecordedSCSIDiskIdentifyTable) {
  auto drive = testing::RecordedSCSIDisk();
  TKDReport report;
  report.AddIdentifyTable(GetIdentifyLines(drive->ReportDrive().Identify, kKeyLanguage));
  EXPECT_TRUE(testing::MatchesGolden(report.Text(), "identify_table_scsi.txt"));
}

TEST(ReportTables, FullReportOfAnATADriveAndASCSIDisk) {
  auto ata = testing::RecordedATADrive("SAMSUNG_HD501LJ--CR100-12");
  auto scsi = testing::RecordedSCSIDisk();
  TKDReport report;
  AddFullReportTitle(report);
  AddFullReportDrive(report, ata->ReportDrive(), kKeyLanguage);
  AddFullReportDrive(report, scsi->ReportDrive(), kKeyLanguage);
  EXPECT_TRUE(testing::MatchesGolden(report.Text(), "full_report.txt"));
}

TEST(ReportTables, FullReportLeavesOutWhatIsNotValid) {
  TKDReport report;
  AddFullReportTitle(report);
  // The title is one line followed by two empty ones, each ending in CRLF, so the report holds
  // three items.
  EXPECT_EQ(report.Text(), "Keldor report\r\n\r\n\r\n");  // a system without drives

  // A drive nothing could be read from adds nothing.
  testing::TRecordedDrive silent;
  // Only the S.M.A.R.T. I/O control is set, so Refresh takes the ATA branch and nothing reads back
  // valid.
  silent.Fake.Types = AccessTypeBit(atSMARTIoctl);
  silent.Refresh();
  AddFullReportDrive(report, silent.ReportDrive(), kKeyLanguage);
  EXPECT_EQ(report.Count(), 3);

  // An ATA drive has no Log Sense section; the SCSI disk no S.M.A.R.T. section.
  auto ata = testing::RecordedATADrive("ST320410A--3.39");
  auto scsi = testing::RecordedSCSIDisk();
  const auto headings = [&](const testing::TRecordedDrive& d) {
    TKDReport r;
    AddFullReportDrive(r, d.ReportDrive(), kKeyLanguage);
    std::vector<std::string> found;
    for (const auto& line : r.Items()) {
      // A section heading is the only kind of line here that ends in a colon.
      if (!line.empty() && line.back() == ':') found.push_back(line);
    }
    return found;
  };
  EXPECT_THAT(headings(*ata), ::testing::ElementsAre("ST320410A 5FB3QF34 identify:",
                                                     "ST320410A 5FB3QF34 S.M.A.R.T.:"));
  EXPECT_THAT(headings(*scsi), ::testing::ElementsAre("Linux scsi_debug 20210520 identify:",
                                                      "Linux scsi_debug 20210520 Log Sense:"));
}

TEST(ReportTables, SaveWritesCRLFLinesAndReportsFailure) {
  TKDReport report;
  report.Add("a");
  report.Add("");
  // The process id keeps the file name apart from other runs of this test.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("rodar_report_" + std::to_string(::getpid()) + ".txt"))
                               .string();
  report.SaveToFile(path);
  // Each item, even an empty one, is followed by CRLF.
  EXPECT_EQ(testing::ReadWholeFile(path), "a\r\n\r\n");
  std::remove(path.c_str());
  EXPECT_THROW(report.SaveToFile("/nonexistent-folder/report.txt"), EKDError);
}

}  // namespace
}  // namespace kd
