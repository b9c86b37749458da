// Qt's standard dialogs in the program's language, and the save dialog's pictures where no
// icon theme is installed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QToolButton>

#include <filesystem>

#include "foundation/IniFile.h"
#include "foundation/LanguageTables.h"
#include "gui/GuiTestSupport.h"
#include "gui/QtTranslations.h"
#include "gui/SaveDialog.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

// Copies the shipped Language folder into the per-test folder, so language names resolve to real
// files.
class QtTranslations : public guitest::TGuiTest {
 protected:
  void SetUp() override {
    guitest::TGuiTest::SetUp();
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "data" / "Language", Folder / "Language",
             fs::copy_options::recursive);
  }
  // Switches back to English and reloads, so later tests see Qt's untranslated texts.
  void TearDown() override {
    UseLanguage("English");
    LoadQtTranslations();
    guitest::TGuiTest::TearDown();
  }
  // Writes the chosen language file's path to the settings file that LoadQtTranslations reads.
  void UseLanguage(const std::string& name) {
    TIniFile(SettingsFileName()).WriteString("LANGUAGE SETTINGS", "LANG_FILE_PATH",
                                             LanguageFileName(name));
  }
  // One string from Qt's file dialog serves as the probe: it differs from "Look in:" only while a
  // translation is loaded.
  static QString LookIn() { return QCoreApplication::translate("QFileDialog", "Look in:"); }
};

TEST_F(QtTranslations, StandardDialogsFollowTheProgramsLanguage) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // The test is skipped when Qt's own Russian translation file is absent.
  if (!QFileInfo::exists(folder + "/qtbase_ru.qm")) {
    GTEST_SKIP() << "Qt's Russian translation is not installed (qt6-translations-l10n)";
  }
  EXPECT_EQ(LocaleOfLanguageName("Russian").left(2), "ru");
  // An unknown language name gives an empty locale.
  EXPECT_TRUE(LocaleOfLanguageName("Klingonese").isEmpty());

  UseLanguage("Russian");
  EXPECT_TRUE(LoadQtTranslations());
  EXPECT_NE(LookIn(), "Look in:");
  EXPECT_TRUE(LoadQtTranslations()) << "a second call without a change keeps it";
  // Back to English: Qt's own texts again.
  UseLanguage("English");
  LoadQtTranslations();
  EXPECT_EQ(LookIn(), "Look in:");
}

// Each tool button of the save dialog must have an icon with at least one size, even where no icon
// theme is installed.
TEST_F(QtTranslations, SaveDialogButtonsHavePictures) {
  TKDSaveDialog dialog("report.txt", "txt", "Text|*.txt");
  for (const char* name : {"backButton", "forwardButton", "toParentButton", "newFolderButton",
                           "listModeButton", "detailModeButton"}) {
    const auto* button = dialog.findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->icon().availableSizes().isEmpty()) << name << " has a blank picture";
  }
}

}  // namespace
}  // namespace kd
