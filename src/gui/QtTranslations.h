// Qt's own texts (the standard dialogs' buttons, labels and context menus) in the program's
// language: the translations that Qt installs (qtbase_<language>.qm in Qt's translations folder,
// Debian's qt6-translations-l10n) are loaded for the language whose folder the current language
// file lies in ("Language/Russian/Russian.lng" -> Russian). English, or a language Qt has no
// translation for, leaves Qt's own English texts.
#pragma once

#include <QString>

namespace kd {

// Loads (or replaces) the Qt translation of the current language file's language; calling it
// again without a change of language does nothing. True when a translation is installed.
bool LoadQtTranslations();

// The locale name ("ru_RU") of a language named in English ("Russian"), empty when Qt knows no
// such language.
QString LocaleOfLanguageName(const QString& englishName);

}  // namespace kd
