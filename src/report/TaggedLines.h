// The tagged-line list: the one text form in which a drive's S.M.A.R.T. attributes, IDENTIFY
// data and log parameters travel to the tree pages and the reports.
//
// Every line starts with a kind code (a character with code 1 to 14); the rest of the line is
// the text. What a kind means depends on the list:
//
//   code  S.M.A.R.T. list       Log Sense list             Identify list
//   1     attribute start       parameter start            group heading
//   2                                                      subgroup heading
//   5     status                page code                  item name in a group
//   6     id                    parameter code             item value in a group
//   7     name                  name
//   8     description           description
//   9     value                 status
//   10    threshold             value (-1: over 4 bytes)
//   11    worst                 bytes as spaced hex
//   12    raw (64-bit)
//   13                                                     item name in a subgroup
//   14                                                     item value in a subgroup
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

using TTaggedLines = std::vector<std::string>;

namespace kinds {
// Identify list.
constexpr int kGroup = 1;
constexpr int kSubgroup = 2;
constexpr int kItemName = 5;
constexpr int kItemValue = 6;
constexpr int kSubItemName = 13;
constexpr int kSubItemValue = 14;
// S.M.A.R.T. and Log Sense lists.
constexpr int kRecordStart = 1;
constexpr int kSmartStatus = 5;
constexpr int kSmartId = 6;
constexpr int kSmartName = 7;
constexpr int kSmartDescription = 8;
constexpr int kSmartValue = 9;
constexpr int kSmartThreshold = 10;
constexpr int kSmartWorst = 11;
constexpr int kSmartRaw = 12;
constexpr int kLogPage = 5;
constexpr int kLogParameter = 6;
constexpr int kLogName = 7;
constexpr int kLogDescription = 8;
constexpr int kLogStatus = 9;
constexpr int kLogValue = 10;
constexpr int kLogRawText = 11;
}  // namespace kinds

inline std::string TaggedLine(int kind, std::string_view text) {
  std::string line(1, static_cast<char>(kind));
  line += text;
  return line;
}

// The kind code of a line (0 for an empty line) and its text without the code.
inline int LineKind(std::string_view line) {
  return line.empty() ? 0 : static_cast<unsigned char>(line[0]);
}
inline std::string_view LineText(std::string_view line) {
  return line.empty() ? line : line.substr(1);
}

// A text of the current language: (section, key, default) -> text. The device gives its
// language file's ReadString; tests give a table.
using TLanguageText = std::function<std::string(const std::string& section, const std::string& key,
                                                const std::string& defaultText)>;

}  // namespace kd
