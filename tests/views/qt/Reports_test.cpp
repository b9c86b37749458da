/*
 * Tests how reports are saved: the save dialog's default extension and its overwrite question, the
 * names of page reports, and the full report over every drive in the list. The fixture answers
 * each dialog with the front of ChosenNames, cancelling once it is empty. It records offered
 * default names in DefaultNames, questions in Questions and opened files in Opened. Each test
 * therefore sets ChosenNames and Answer before the call that shows a dialog.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MainWindowTestSupport.h"
#include "gui/PageReports.h"
#include "gui/SaveDialog.h"
#include "monitor/LanguageSnapshot.h"
#include "report/FullReport.h"

namespace kd {
namespace {

using mainwintest::ReadFile;

class Reports : public mainwintest::TMainWindowTest {};

// A dot anywhere in the path, in a folder name or at the very end, keeps the name unchanged.
TEST(SaveDialog, DefaultExtensionOnlyWhenTheNameHasNoDotAnywhere) {
  struct TCase {
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"report", "report.txt"},
      {"/home/me/report", "/home/me/report.txt"},
      {"/home/me/report.log", "/home/me/report.log"},
      {"/home/me.d/report", "/home/me.d/report"},
      {"report.", "report."},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TKDSaveDialog::WithDefaultExtension(c.Name, ".txt"), c.Expected) << c.Name;
  }
  // An extension given without its dot still gets one.
  EXPECT_EQ(TKDSaveDialog::WithDefaultExtension("report", "txt"), "report.txt");
}

TEST_F(Reports, OverwritingAnExistingFileNeedsAnOk) {
  const std::string existing = (Folder / "old.txt").string();
  std::ofstream(existing) << "keep";
  std::string name = (Folder / "old").string();
  Answer = false;
  // The name is given without its extension; the check looks for old.txt.
  EXPECT_FALSE(TKDSaveDialog::ConfirmOverwrite(name, ".txt"));
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "File " + existing + " already exist. Overwrite?");
  Answer = true;
  EXPECT_TRUE(TKDSaveDialog::ConfirmOverwrite(name, ".txt"));
  std::string fresh = (Folder / "new").string();
  // A name with no existing file is accepted without a question, so the count stays at two.
  EXPECT_TRUE(TKDSaveDialog::ConfirmOverwrite(fresh, ".txt"));
  EXPECT_EQ(Questions.size(), 2u);

  // A No keeps the dialog open: the next name is taken.
  Answer = false;
  // The first name, old.txt, is refused by the No; the next name, "other", gets ".txt". The old
  // file keeps its contents.
  ChosenNames = {existing, (Folder / "other").string()};
  TKDSaveDialog dialog("x.txt", ".txt", "txt|*.txt");
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, (Folder / "other.txt").string());
  EXPECT_EQ(ReadFile(existing), "keep");
}

TEST(ReportNames, PageReportsAreNamedAfterTheDrive) {
  // The report name is the drive name, a space and the suffix, with ".txt" added.
  EXPECT_EQ(PageReportFileName("WDC WD5000 123", kIdentifyReportSuffix),
            "WDC WD5000 123 identify report.txt");
  EXPECT_EQ(PageReportFileName("WDC WD5000 123", kSmartReportSuffix),
            "WDC WD5000 123 RODAR report.txt");
  EXPECT_EQ(PageReportFileName("WDC WD5000 123", kLogSenseReportSuffix),
            "WDC WD5000 123 Log Sense report.txt");
  // A file name cannot hold a "/".
  EXPECT_EQ(PageReportFileName("ACME A/B 1", kSmartReportSuffix), "ACME A_B 1 RODAR report.txt");
}

TEST_F(Reports, FullReportHoldsEveryDriveAndIsOpenedAfterSaving) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  devtest::AddSasDrive(Sim, "B-SAS");
  StartList().Update();

  // The chosen "all" becomes all.txt, which is opened once written.
  ChosenNames = {(Folder / "all").string()};
  const std::string written = SaveFullReport(List.get());
  EXPECT_EQ(DefaultNames, std::vector<std::string>{"Keldor report.txt"});
  EXPECT_EQ(written, (Folder / "all.txt").string());
  EXPECT_EQ(Opened, std::vector<std::string>{written});

  TKDReport expected;
  AddFullReportTitle(expected);
  {
    // The expected text is built drive by drive in list order while the list is locked, with the
    // same language lookup the report uses.
    TLanguageSnapshot language;
    TDeviceListLockGuard lock(*List);
    for (int i = 0; i < List->Count(); ++i) {
      AddFullReportDrive(expected, static_cast<TKDDevice&>(List->Items(i)).ReportDrive(),
                         language.Lookup());
    }
  }
  const std::string text = ReadFile(written);
  EXPECT_EQ(text, expected.Text());
  for (const char* heading :
       {"SAMSUNG HD501LJ S0MUJ1NQ110060 identify:", "SAMSUNG HD501LJ S0MUJ1NQ110060 S.M.A.R.T.:",
        "Linux scsi_debug 2000 identify:", "Linux scsi_debug 2000 Log Sense:"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  // The SAS drive has no S.M.A.R.T. section.
  EXPECT_EQ(text.find("Linux scsi_debug 2000 S.M.A.R.T.:"), std::string::npos);
}

TEST_F(Reports, NothingIsWrittenWhenCancelledAndNoDriveGivesTheTitleOnly) {
  StartList().Update();
  // An empty ChosenNames cancels the dialog, so nothing is written or opened.
  EXPECT_EQ(SaveFullReport(List.get()), "");
  EXPECT_TRUE(Opened.empty());
  EXPECT_EQ(BuildFullReport(List.get()).Text(), "Keldor report\r\n\r\n\r\n");

  // A page report for a drive that is gone writes nothing.
  ChosenNames = {(Folder / "gone").string()};
  // A name is queued, but the drive "gone" is not in the list, so no dialog result is used and no
  // file is made.
  EXPECT_EQ(SavePageReport(List.get(), "gone", kSmartReportSuffix,
                           [](TKDReport& report, TKDDevice&) { report.Add("x"); }),
            "");
  EXPECT_FALSE(std::filesystem::exists(Folder / "gone.txt"));
  EXPECT_TRUE(Opened.empty());
}

}  // namespace
}  // namespace kd
