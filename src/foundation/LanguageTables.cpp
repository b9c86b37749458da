/*
 * Builds language file paths under the program directory, picks the current one from the settings
 * file, and opens it so views can look up texts that read as "Error" when missing.
 */
#include "foundation/LanguageTables.h"

#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"

namespace kd {

std::string LanguageFileName(std::string_view languageName) {
  std::string path = ProgramDirectory();
  path += LANGUAGE_FOLDER;
  path += languageName;
  path += '/';
  path += languageName;
  path += LANGUAGE_FILE_EXTENSION;
  return path;
}

std::string DefaultLanguageFileName() {
  return LanguageFileName(DEFAULT_LANGUAGE);
}

std::string CurrentLanguageFileName() {
  std::string path;
  {
    // The inner block frees the settings object as soon as the path is read, before any default
    // path is built.
    const auto settings = OpenSettingsFile();
    path = settings->ReadString(Settings::LangFilePath.Section, Settings::LangFilePath.Key,
                                Settings::LangFilePathDefault);
  }
  return path == Settings::LangFilePathDefault ? DefaultLanguageFileName() : path;
}

std::unique_ptr<TKDIniFile> OpenLanguageFile() {
  return std::make_unique<TKDIniFile>(CurrentLanguageFileName());
}

std::string LangString(TIniFile& language, std::string_view section, std::string_view key) {
  // Only this helper supplies the "Error" default, so callers wanting another fallback call
  // ReadString themselves.
  return language.ReadString(section, key, LanguageDefault::Text);
}

}  // namespace kd
