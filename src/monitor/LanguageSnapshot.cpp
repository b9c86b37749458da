/*
 * Reads the language file whole at construction and answers every lookup from that copy with
 * ini::FindValue. When that read fails, Contents stays empty and each lookup goes to the file
 * object's ReadString instead. Lookup wraps Text in a callable that captures this.
 */
#include "monitor/LanguageSnapshot.h"

#include "foundation/AtomicFile.h"
#include "foundation/IniText.h"
#include "foundation/LanguageTables.h"

namespace kd {

TLanguageSnapshot::TLanguageSnapshot() : TLanguageSnapshot(OpenLanguageFile()) {}

TLanguageSnapshot::TLanguageSnapshot(std::unique_ptr<TKDIniFile> file) : File(std::move(file)) {
  std::string text;
  bool missing = false;
  // A missing file is an empty one: every text is its default, as for the file object.
  if (ReadWholeFile(File->FileName(), text, missing) == 0) Contents = std::move(text);
}

std::string TLanguageSnapshot::Text(std::string_view section, std::string_view key,
                                    std::string_view defaultText) {
  if (!Contents) return File->ReadString(section, key, defaultText);
  // FindValue yields an optional, so a key present with an empty value keeps the empty text, and
  // only an absent key gets defaultText.
  auto value = ini::FindValue(*Contents, section, key);
  return value ? std::move(*value) : std::string(defaultText);
}

TLanguageText TLanguageSnapshot::Lookup() {
  return [this](const std::string& section, const std::string& key, const std::string& def) {
    return Text(section, key, def);
  };
}

}  // namespace kd
