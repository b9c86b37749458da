// The current language file, read once for one text list or one report.
//
// A language file is read whole at every lookup (TIniFile keeps no copy), and a drive's lists
// look up a few hundred texts. A snapshot reads the file once and answers every lookup from
// that text, so one list (or a report of many drives) costs one file read and all its texts
// come from the same version of the file. When the file exists but cannot be read directly,
// every lookup goes through the language file object, which asks the privileged service.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KDIniFile.h"
#include "report/TaggedLines.h"

namespace kd {

class TLanguageSnapshot {
 public:
  // The current language file (OpenLanguageFile).
  TLanguageSnapshot();
  // Any language file, e.g. one a test made.
  explicit TLanguageSnapshot(std::unique_ptr<TKDIniFile> file);
  TLanguageSnapshot(const TLanguageSnapshot&) = delete;
  TLanguageSnapshot& operator=(const TLanguageSnapshot&) = delete;

  // What the file's ReadString would give: the value, or `defaultText` when it is missing.
  std::string Text(std::string_view section, std::string_view key, std::string_view defaultText);

  // A TLanguageText bound to this object; valid while the object lives.
  TLanguageText Lookup();

 private:
  std::unique_ptr<TKDIniFile> File;
  std::optional<std::string> Contents;  // none: the file could not be read directly
};

}  // namespace kd
