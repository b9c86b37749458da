/*
 * Tests how the program builds its file paths from a program directory that the tests may
 * override. The paths covered are the settings-chosen language file, the Devices folder for
 * per-device files, and the default names. TProgramFilesTest points that directory at a temporary
 * folder and writes two small language files there. Each test then opens files through
 * OpenLanguageFile, OpenSettingsFile and OpenDeviceFile as the program would. TearDown sets the
 * override back to "", so later tests see the executable's own folder again.
 */
#include "foundation/LanguageTables.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"

namespace kd {
namespace {

using testfiles::ReadFileText;
using testfiles::TTempDir;
using testfiles::WriteFileText;

class TProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override must be set before the files are written. SettingsFileName, LanguageFileName
    // and the Open functions used later all derive their paths from it.
    SetProgramDirectoryForTesting(Dir.Path());
    WriteFileText(Dir.File("Language/English/English.lng"),
                  "[HIDE FORM]\nLNG_CLOSE=Close\n[MAIN FORM]\nLNG_CAPTION=Drives\n");
    // The Deutsch file has no [MAIN FORM] section. After the switch, its caption therefore reads
    // "Error" rather than the English text.
    WriteFileText(Dir.File("Language/Deutsch/Deutsch.lng"), "[HIDE FORM]\nLNG_CLOSE=Schließen\n");
  }
  void TearDown() override { SetProgramDirectoryForTesting(""); }

  void SetLanguagePath(const std::string& path) {
    // Stores the chosen language file path under the settings section and key that
    // OpenLanguageFile consults.
    OpenSettingsFile()->WriteString(Settings::LangFilePath.Section, Settings::LangFilePath.Key,
                                    path);
  }

  TTempDir Dir;
};

TEST_F(TProgramFilesTest, TheLanguageFileComesFromTheSettings) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no settings file
    std::string expectedFile;
    std::string closeText;
  };
  const std::string english = Dir.File("Language/English/English.lng");
  const std::string deutsch = Dir.File("Language/Deutsch/Deutsch.lng");
  const Case cases[] = {
      {"no settings file", nullptr, english, "Close"},
      {"no key", "[LANGUAGE SETTINGS]\n", english, "Close"},
      {"\"Error\" means English", "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=Error\n", english, "Close"},
      {"a chosen language", "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=", deutsch, "Schließen"},
      {"a relative path is used as it stands",
       "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=Language/none.lng\n", "Language/none.lng", "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the settings file first makes each case start from either no file or exactly its
    // own text.
    std::filesystem::remove(SettingsFileName());
    if (c.settings) {
      std::string text = c.settings;
      // The Deutsch path lies inside the temporary folder and is only known at run time. A
      // settings text ending in "=" therefore gets that absolute path appended.
      if (text.ends_with("=")) text += deutsch + "\n";
      WriteFileText(SettingsFileName(), text);
    }
    const auto language = OpenLanguageFile();
    // A relative path is kept as written, not resolved against the program folder. No such file
    // exists there, so LNG_CLOSE reads "Error".
    EXPECT_EQ(language->FileName(), c.expectedFile);
    EXPECT_EQ(LangString(*language, LanguageSection::HideForm, "LNG_CLOSE"), c.closeText);
  }
}

TEST_F(TProgramFilesTest, SwitchingLanguageAndEditingTheFileNeedNoRestart) {
  auto language = OpenLanguageFile();
  EXPECT_EQ(LangString(*language, LanguageSection::MainForm, "LNG_CAPTION"), "Drives");
  // Missing texts: "Error", except where a view reads with its own default.
  EXPECT_EQ(LangString(*language, LanguageSection::MainForm, "LNG_NOT_THERE"), "Error");
  // ReadString with an explicit default returns that default for a missing key, where LangString
  // returns "Error".
  EXPECT_EQ(language->ReadString(LanguageSection::HideForm, "LNG_ADVANCED_MODE_ON",
                                 LanguageDefault::AdvancedModeOn),
            "SCSI advanced mode on");

  SetLanguagePath(LanguageFileName("Deutsch"));
  // Each new OpenLanguageFile call reflects the current settings and the current file contents.
  // Neither the language switch nor the later file edit needs the old handle to be refreshed.
  language = OpenLanguageFile();  // what every view does at its refresh
  EXPECT_EQ(LangString(*language, LanguageSection::HideForm, "LNG_CLOSE"), "Schließen");
  EXPECT_EQ(LangString(*language, LanguageSection::MainForm, "LNG_CAPTION"), "Error");

  WriteFileText(Dir.File("Language/Deutsch/Deutsch.lng"), "[HIDE FORM]\n");
  language = OpenLanguageFile();
  EXPECT_EQ(LangString(*language, LanguageSection::HideForm, "LNG_CLOSE"), "Error");
}

TEST_F(TProgramFilesTest, DeviceFilesLieInTheDevicesFolder) {
  struct Case {
    std::string deviceName, fileName;
  };
  const Case cases[] = {
      {"WDC WD5000AAKS-00TMA0 WD-WCAPW1234567", "WDC WD5000AAKS-00TMA0 WD-WCAPW1234567.dev"},
      {"JMicron/USB 3.0 0123", "JMicron_USB 3.0 0123.dev"},  // "/" cannot be in a file name
      {"../../etc/passwd", ".._.._etc_passwd.dev"},          // so no name leaves the folder
      {std::string("A\0B", 3), "A_B.dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Each "/" and the NUL byte become "_", so every name stays a single file directly inside
    // Devices.
    EXPECT_EQ(DeviceFileName(c.deviceName), Dir.File("Devices/" + c.fileName));
  }
  // The first write creates the folder and the file.
  OpenDeviceFile("JMicron/USB 3.0 0123")->WriteInteger("MAIN", "INIT", 1);
  // The first write leaves the file on disk with exactly the one section and key.
  EXPECT_EQ(ReadFileText(Dir.File("Devices/JMicron_USB 3.0 0123.dev")), "[MAIN]\nINIT=1\n");
  EXPECT_EQ(OpenDeviceFile("JMicron/USB 3.0 0123")->ReadInteger("MAIN", "INIT", 0), 1);
}

TEST(ProgramDirectory, IsTheExecutablesFolder) {
  SetProgramDirectoryForTesting("");
  const std::string directory = ProgramDirectory();
  ASSERT_TRUE(directory.ends_with("/"));
  // With the override cleared, ProgramDirectory is the folder of the running test binary, ending
  // in "/". The test compares it through /proc/self/exe.
  EXPECT_EQ(std::filesystem::path(directory + "tests_foundation"),
            std::filesystem::read_symlink("/proc/self/exe"));
  // An override without a trailing slash still yields exactly one separator in every derived path.
  SetProgramDirectoryForTesting("/opt/keldor");
  EXPECT_EQ(SettingsFileName(), "/opt/keldor/Keldor.ini");
  EXPECT_EQ(DefaultLanguageFileName(), "/opt/keldor/Language/English/English.lng");
  EXPECT_EQ(LanguageFileName("Deutsch"), "/opt/keldor/Language/Deutsch/Deutsch.lng");
  // Resetting keeps the fake folder from leaking into later tests.
  SetProgramDirectoryForTesting("");
}

}  // namespace
}  // namespace kd
