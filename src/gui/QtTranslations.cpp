/*
 * Installs Qt's own translation for the program's language. The name of the folder that holds the
 * current language file is read as an English language name and matched against Qt's language list
 * to get a locale. The qtbase translation for that locale is then loaded from Qt's translations
 * folder. Function-local statics keep the installed translator and the folder it was tried for, so
 * a repeat call without a language change returns at once.
 */
#include "gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/LanguageTables.h"

namespace kd {

QString LocaleOfLanguageName(const QString& englishName) {
  // Starts after QLocale::C and compares case-insensitively, so "russian" matches as well; the
  // first matching language wins.
  for (int i = QLocale::C + 1; i <= QLocale::LastLanguage; ++i) {
    const auto language = static_cast<QLocale::Language>(i);
    if (QLocale::languageToString(language).compare(englishName, Qt::CaseInsensitive) == 0) {
      return QLocale(language).name();
    }
  }
  return {};
}

bool LoadQtTranslations() {
  static std::unique_ptr<QTranslator> installed;
  // Records the folder even when loading then fails, so a language without a translation is not
  // tried again on every call.
  static std::optional<QString> loadedFor;
  const QString folder = QString::fromStdString(
      std::filesystem::path(CurrentLanguageFileName()).parent_path().filename().string());
  // For an unchanged folder this reports whether a translator is still installed; a failed attempt
  // keeps returning false.
  if (loadedFor == folder) return installed != nullptr;
  loadedFor = folder;
  // The old translator is removed before the new one is looked up, so a language Qt cannot
  // translate leaves Qt's English texts rather than the previous language.
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString locale = LocaleOfLanguageName(folder);
  if (locale.isEmpty()) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  // The installed translator must stay alive; this static owns it until the next language change
  // removes it.
  installed = std::move(translator);
  return true;
}

}  // namespace kd
