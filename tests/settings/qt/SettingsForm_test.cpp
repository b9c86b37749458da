/*
 * Drives the settings dialog as a user would and checks what it writes: page order and switching,
 * the Apply, OK and Cancel buttons, the update interval page, skin previews, the language switch
 * and the autostart entry. Each test either opens the dialog without a modal run through the
 * fixture's OpenDialog and acts on it directly, or runs it modally through RunDialog, where a
 * queued callback does the user's part. Results are read back from the settings file, the device
 * files, the autostart entry and the fixture's Errors, so the checks cover what reaches disk as
 * well as what the widgets show.
 */
#include "settings/qt/SettingsForm.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <string>

#include "foundation/KDError.h"
#include "settings/qt/LanguageSettings.h"
#include "settings/qt/SettingsGuiTest.h"
#include "settings/qt/SkinSelect.h"
#include "settings/qt/StartProgramSettings.h"
#include "settings/qt/TemperatureMonitorSettings.h"
#include "settings/qt/UpdateTimeSettings.h"
#include "settings/qt/WarningSettings.h"

namespace kd {
namespace {

using namespace settingstest;
using guitest::ProcessPendingEvents;

// Adds a modal run of the dialog and two file readers to the shared settings fixture; both readers
// default to "(missing)", so an absent key stands apart from an empty one.
class SettingsForm : public TSettingsGuiTest {
 protected:
  // Runs the dialog as the main window does; `user` acts on it while it is shown and ends by
  // pressing OK or Cancel (Cancel is pressed for it when it does not).
  void RunDialog(const std::function<void(TfrmSettings&)>& user) {
    // The zero-delay timer fires from the event loop that ExecuteSettings runs, so the callback
    // acts while the dialog is up; the reference capture of user holds because RunDialog waits for
    // ExecuteSettings to return.
    QTimer::singleShot(0, [&] {
      TfrmSettings* dialog = nullptr;
      // ExecuteSettings hands out no pointer to its dialog, so the callback finds it among the
      // visible top-level widgets.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<TfrmSettings*>(w); d && d->isVisible()) dialog = d;
      }
      ASSERT_NE(dialog, nullptr);
      ProcessPendingEvents();
      user(*dialog);
      // Closing the dialog here ends the modal run, so a user callback that forgets OK or Cancel
      // cannot leave ExecuteSettings waiting.
      if (dialog->isVisible()) dialog->sbtnCancel->click();
    });
    TfrmSettings::ExecuteSettings(nullptr);
    ProcessPendingEvents();
  }

  // Opens the settings file afresh on each call, so it sees what the dialog has written to disk by
  // then.
  std::string Setting(const char* section, const char* key) {
    return TIniFile(SettingsFileName()).ReadString(section, key, "(missing)");
  }

  // Expected texts come from the shipped language files, so the checks follow the translations
  // rather than fixed strings.
  static std::string Text(const std::string& language, const char* section, const char* key) {
    TIniFile file(LanguageFileName(language));
    return file.ReadString(section, key, "(missing)");
  }
};

TEST_F(SettingsForm, SevenPagesInTitleOrderAndTheFirstOneOpen) {
  TfrmSettings& dialog = OpenDialog();
  // Title keys in list order; row i must show the English text of titles[i].
  const char* titles[] = {"LNG_TEMPERATURE_ICON", "LNG_UPDATE_TIME",
                          "LNG_SKIN_SELECT",      "LNG_PARAMETER_MONITORING",
                          "LNG_WARNING_SETTINGS", "LNG_LANGUAGE_SETTINGS",
                          "LNG_STARTUP_PROGRAM"};
  ASSERT_EQ(dialog.sfbSettingsButton->count(), TfrmSettings::PageCount);
  for (int i = 0; i < TfrmSettings::PageCount; ++i) {
    EXPECT_EQ(dialog.sfbSettingsButton->item(i)->text().toStdString(),
              Text("English", "SETTINGS FORM", titles[i]));
  }
  EXPECT_NE(dynamic_cast<TfrmTemperatureMonitorSettings*>(dialog.Page(0)), nullptr);
  EXPECT_NE(dynamic_cast<TfrmStartProgramSettings*>(dialog.Page(6)), nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Settings");
  EXPECT_FALSE(dialog.sbtnApply->isEnabled());

  // Indexes of the pages now visible; exactly one is expected at a time.
  auto shown = [&] {
    std::vector<int> visible;
    for (int i = 0; i < TfrmSettings::PageCount; ++i) {
      if (dialog.Page(i)->isVisible()) visible.push_back(i);
    }
    return visible;
  };
  EXPECT_EQ(shown(), std::vector<int>{0});
  dialog.sfbSettingsButton->setCurrentRow(4);
  EXPECT_EQ(shown(), std::vector<int>{4});
  EXPECT_EQ(dialog.Page(4)->geometry(), dialog.spnlSettingsFrameContainer->rect())
      << "a page fills the container";
  EXPECT_FALSE(dialog.sbtnApply->isEnabled()) << "opening a page is no change";
}

TEST_F(SettingsForm, OkWithoutAChangeWritesNothing) {
  // Bytes of every file the dialog may write, compared after OK.
  const auto before = WrittenFiles();
  RunDialog([](TfrmSettings& dialog) {
    // Looking at every page is no change either.
    for (int i = 0; i < TfrmSettings::PageCount; ++i) dialog.OpenPage(i);
    dialog.sbtnOk->click();
  });
  EXPECT_EQ(WrittenFiles(), before);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SettingsForm, OneChangeThenOkSavesEveryPage) {
  // Values that only a save of their page brings back.
  TIniFile(DeviceFileName(kDriveA)).DeleteKey("MAIN", "ICON_COLOR_NAME");
  // After OK these keys must read back as clBlack and "0", which shows that pages the user never
  // touched are saved too.
  TIniFile(DeviceFileName(kDriveB)).DeleteKey("1", "CHECKED");

  RunDialog([](TfrmSettings& dialog) {
    auto& warnings = dynamic_cast<TfrmWarningSettings&>(*dialog.Page(TfrmSettings::piWarnings));
    // The single change: the temperature warning key becomes 0, while the untouched warnings stay
    // 1.
    warnings.schbTemperatureWarning->click();
    ProcessPendingEvents();
    EXPECT_TRUE(dialog.sbtnApply->isEnabled());
    dialog.sbtnOk->click();
  });

  EXPECT_EQ(Setting("UPDATE TIME SETTINGS", "TIME_VALUE"), "60");
  EXPECT_EQ(Setting("SKIN SETTINGS", "CURRENT SKIN"), BUILT_IN_SKIN);
  EXPECT_EQ(Setting("WARNING SETTINGS", "BAD RODAR WARNING ENABLE"), "1");
  EXPECT_EQ(Setting("WARNING SETTINGS", "TEMPERATURE WARNING ENABLE"), "0");
  EXPECT_EQ(Setting("WARNING SETTINGS", "PARAMETER MONITORING WARNING ENABLE"), "1");
  EXPECT_EQ(TIniFile(DeviceFileName(kDriveA)).ReadString("MAIN", "ICON_COLOR_NAME", ""), "clBlack");
  EXPECT_EQ(TIniFile(DeviceFileName(kDriveB)).ReadString("1", "CHECKED", ""), "0");
  // The autostart box was never ticked, so saving that page creates no entry.
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
  // No language was chosen: the language in use stays as it was written.
  EXPECT_EQ(Setting("LANGUAGE SETTINGS", "LANG_FILE_PATH"), LanguageFileName("English"));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SettingsForm, ApplyThenCancelKeepsWhatWasApplied) {
  RunDialog([&](TfrmSettings& dialog) {
    auto& time = dynamic_cast<TfrmUpdateTimeSettings&>(*dialog.Page(TfrmSettings::piUpdateTime));
    // Each trackbar step is 30 seconds (step 2 is 60 and step 50 is 1500 in the table below), so
    // step 4 is saved as 120.
    time.stbTimeTaskBar->setValue(4);
    ProcessPendingEvents();
    Click(dialog.sbtnApply);
    EXPECT_FALSE(dialog.sbtnApply->isEnabled());
    EXPECT_EQ(Setting("UPDATE TIME SETTINGS", "TIME_VALUE"), "120");
    // The second change turns Apply on again, but Cancel drops it, so the file keeps 120.
    time.stbTimeTaskBar->setValue(5);
    ProcessPendingEvents();
    EXPECT_TRUE(dialog.sbtnApply->isEnabled());
    dialog.sbtnCancel->click();
  });
  EXPECT_EQ(Setting("UPDATE TIME SETTINGS", "TIME_VALUE"), "120");
}

TEST_F(SettingsForm, OkAfterApplyWithNothingNewWritesNothingMore) {
  RunDialog([&](TfrmSettings& dialog) {
    auto& time = dynamic_cast<TfrmUpdateTimeSettings&>(*dialog.Page(TfrmSettings::piUpdateTime));
    time.stbTimeTaskBar->setValue(3);
    ProcessPendingEvents();
    Click(dialog.sbtnApply);
    // Something written behind the dialog's back stays, since OK has nothing to save.
    TIniFile(SettingsFileName()).WriteInteger("UPDATE TIME SETTINGS", "TIME_VALUE", 600);
    dialog.sbtnOk->click();
  });
  EXPECT_EQ(Setting("UPDATE TIME SETTINGS", "TIME_VALUE"), "600");
}

TEST_F(SettingsForm, UpdateIntervalEditAndTrackBar) {
  struct TCase {
    const char* Title;
    const char* Stored;  // nullptr: no key
    std::function<void(TfrmUpdateTimeSettings&)> User;
    int Position;
    const char* Edit;
    const char* Saved;  // nullptr: nothing to save
  } cases[] = {
      {"stored 60", "60", nullptr, 2, "60", nullptr},
      {"no key", nullptr, nullptr, 2, "60", nullptr},
      {"track bar to 50", "60", [](auto& p) { p.stbTimeTaskBar->setValue(50); }, 50, "1500",
       "1500"},
      {"typed 10", "60", [](auto& p) { p.rceTime->setText("10"); }, 1, "10", "30"},
      {"typed off the steps", "60", [](auto& p) { p.rceTime->setText("100"); }, 3, "100", "100"},
      {"typed past the track bar", "60", [](auto& p) { p.rceTime->setText("7200"); }, 50, "7200",
       "7200"},
      {"edit emptied", "60", [](auto& p) { p.rceTime->clear(); }, 1, "", "30"},
  };
  // Worked cases: typing 10 leaves the trackbar at step 1 and saves 30; typing 100 falls between
  // steps 3 and 4, shows step 3 and saves 100 as typed; 7200 pins the trackbar at step 50 and
  // saves 7200; an empty edit saves 30.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TIniFile settings(SettingsFileName());
    // Erasing the section first means no case sees the previous case's save.
    settings.EraseSection("UPDATE TIME SETTINGS");
    if (c.Stored) settings.WriteString("UPDATE TIME SETTINGS", "TIME_VALUE", c.Stored);
    OpenDialog();
    auto& page = Page<TfrmUpdateTimeSettings>(TfrmSettings::piUpdateTime);
    if (c.User) c.User(page);
    ProcessPendingEvents();
    EXPECT_EQ(page.stbTimeTaskBar->value(), c.Position);
    EXPECT_EQ(page.rceTime->text().toStdString(), c.Edit);
    EXPECT_EQ(Dialog->sbtnApply->isEnabled(), c.Saved != nullptr);
    // This is called even when Apply is off, to show that nothing is then written: the key stays
    // as stored or stays absent.
    Dialog->ApplySettings();
    EXPECT_EQ(Setting("UPDATE TIME SETTINGS", "TIME_VALUE"), c.Saved    ? c.Saved
                                                             : c.Stored ? c.Stored
                                                                        : "(missing)");
    // Destroys this case's dialog, so the next case opens one that reads the file again.
    Dialog.reset();
  }
}

TEST_F(SettingsForm, SkinPreviewIsTakenBackByCancelAndKeptByApply) {
  // Switching the skins off previews the plain look at once; Cancel restores the saved skin.
  RunDialog([](TfrmSettings& dialog) {
    auto& page = dynamic_cast<TfrmSkinSelect&>(*dialog.Page(TfrmSettings::piSkinSelect));
    EXPECT_FALSE(page.schbDisableSkins->isChecked());
    EXPECT_EQ(page.slbAvailableSkins->currentItem()->text(), BUILT_IN_SKIN);
    // Ticking the box previews the classic look at once, before anything is saved: the skin goes
    // inactive, the style sheet is cleared and the list is disabled.
    page.schbDisableSkins->click();
    EXPECT_EQ(SkinManager().SkinName(), CLASSIC_SKIN);
    EXPECT_FALSE(SkinManager().Active());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(page.slbAvailableSkins->isEnabled());
    dialog.sbtnCancel->click();
  });
  EXPECT_EQ(SkinManager().SkinName(), BUILT_IN_SKIN);
  EXPECT_TRUE(SkinManager().Active());
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  // Cancel brought the skin back without writing one, so the key is still absent.
  EXPECT_EQ(Setting("SKIN SETTINGS", "CURRENT SKIN"), "(missing)");

  // A skin of the list, applied: written, and the label shows it after the reload.
  OpenDialog();
  auto& page = Page<TfrmSkinSelect>(TfrmSettings::piSkinSelect);
  const auto found = page.slbAvailableSkins->findItems("Steel Blue", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // Selecting an item is enough to preview it; the file changes only at Apply.
  page.slbAvailableSkins->setCurrentItem(found[0]);
  EXPECT_EQ(SkinManager().SkinName(), "Steel Blue") << "the list previews at once";
  ProcessPendingEvents();
  Click(Dialog->sbtnApply);
  EXPECT_EQ(Setting("SKIN SETTINGS", "CURRENT SKIN"), "Steel Blue");
  EXPECT_TRUE(page.slblCurrentSkin->text().endsWith(" Steel Blue"))
      << page.slblCurrentSkin->text().toStdString();
  Dialog.reset();
  EXPECT_EQ(SkinManager().SkinName(), "Steel Blue") << "a saved skin stays when the dialog goes";
}

TEST_F(SettingsForm, LanguageSwitchChangesTheTextsOfEveryOpenWindowAtOnce) {
  // The tray is started and refreshed so the language change can be seen reaching a window outside
  // the dialog.
  TfrmHideForm& tray = StartTray();
  UpdateAndRefresh();
  TfrmSettings& dialog = OpenDialog();
  auto& page = Page<TfrmLanguageSettings>(TfrmSettings::piLanguage);
  ASSERT_EQ(page.slvLanguageSelect->count(), 2);
  EXPECT_EQ(page.slvLanguageSelect->item(0)->text(), "English");
  EXPECT_TRUE(page.slvLanguageSelect->item(0)->isSelected()) << "the language in use";
  EXPECT_FALSE(page.slvLanguageSelect->item(1)->icon().isNull()) << "Russian.ico";
  EXPECT_EQ(tray.miClose->text().toStdString(), Text("English", "HIDE FORM", "LNG_CLOSE"));

  // Selecting Russian counts as a change; Apply must retranslate the dialog, its pages and the
  // tray together.
  page.slvLanguageSelect->item(1)->setSelected(true);
  ProcessPendingEvents();
  ASSERT_TRUE(dialog.sbtnApply->isEnabled());
  Click(dialog.sbtnApply);

  EXPECT_EQ(Setting("LANGUAGE SETTINGS", "LANG_FILE_PATH"), LanguageFileName("Russian"));
  EXPECT_EQ(dialog.windowTitle().toStdString(), Text("Russian", "SETTINGS FORM", "LNG_SETTINGS"));
  EXPECT_EQ(dialog.sfbSettingsButton->item(1)->text().toStdString(),
            Text("Russian", "SETTINGS FORM", "LNG_UPDATE_TIME"));
  EXPECT_EQ(dialog.sbtnCancel->text().toStdString(),
            Text("Russian", "SETTINGS FORM", "LNG_CANCEL"));
  EXPECT_EQ(
      Dialog->Page(TfrmSettings::piUpdateTime)->slblPageCaption->text().toStdString(),
      Text("Russian", "UPDATE TIME SETTINGS FRAME", "LNG_UPDATE_TIME_SETTINGS_FRAME_CAPTION"));
  EXPECT_EQ(tray.miClose->text().toStdString(), Text("Russian", "HIDE FORM", "LNG_CLOSE"));
  EXPECT_TRUE(page.slvLanguageSelect->item(1)->isSelected()) << "the choice stays selected";
}

TEST_F(SettingsForm, MissingLanguageFolderGivesAnEmptyList) {
  // With no folder there is no language file to list, yet the page must still open.
  std::filesystem::remove_all(Folder / "Language");
  OpenDialog();
  EXPECT_EQ(Page<TfrmLanguageSettings>(TfrmSettings::piLanguage).slvLanguageSelect->count(), 0);
}

TEST_F(SettingsForm, AutostartBoxWritesAndRemovesTheEntry) {
  OpenDialog();
  auto* box = Page<TfrmStartProgramSettings>(TfrmSettings::piStartProgram).schbRunWithWindows;
  EXPECT_FALSE(box->isChecked());
  // Click also delivers the events the click posted, so Apply below sees the ticked box as a
  // change.
  Click(box);
  Click(Dialog->sbtnApply);
  ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
  EXPECT_NE(ReadText(AutostartEntry()).find(TfrmStartProgramSettings::ProgramFileName()),
            std::string::npos);

  // The new dialog replaces the old one and takes the box's state from the entry on disk.
  OpenDialog();
  box = Page<TfrmStartProgramSettings>(TfrmSettings::piStartProgram).schbRunWithWindows;
  EXPECT_TRUE(box->isChecked()) << "the entry is found when the page opens";
  Click(box);
  Click(Dialog->sbtnApply);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SettingsForm, AutostartWriteErrorReachesTheUserAndEndsTheApply) {
  // The autostart folder cannot be made: a file stands in its way.
  guitest::WriteText(Folder / "config" / "autostart", "not a folder");
  OpenDialog();
  Click(Page<TfrmStartProgramSettings>(TfrmSettings::piStartProgram).schbRunWithWindows);
  Click(Dialog->sbtnApply);
  ASSERT_EQ(Errors.size(), 1u);
  // rfind from position 0 can only match at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(Errors[0].rfind("Autostart entry write error; ", 0), 0u) << Errors[0];
  EXPECT_TRUE(Dialog->sbtnApply->isEnabled()) << "nothing pretends to be saved";
  Dialog.reset();

  // Confirmed with OK, the error leaves the dialog for the main window's error display.
  EXPECT_THROW(RunDialog([](TfrmSettings& dialog) {
                 auto& page = dynamic_cast<TfrmStartProgramSettings&>(
                     *dialog.Page(TfrmSettings::piStartProgram));
                 page.schbRunWithWindows->click();
                 dialog.sbtnOk->click();
               }),
               EKDError);
}

}  // namespace
}  // namespace kd
