// The reader of a simulation folder's small INI files (drive.ini and NAME.medium).
//
// The format is deliberately narrow so that a typing mistake in a test rig or the demo folder
// is reported instead of silently ignored:
//   [SECTION]          a section header; names are upper-cased
//   KEY=value          a key of the current section; keys are upper-cased, both sides trimmed
//   ; comment, # comment, blank lines
// A key before the first section, a line that is none of the above, a section that appears
// twice and a key that appears twice in one section are errors that name the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

struct TSimIniKey {
  std::string Key;    // upper-cased
  std::string Value;  // trimmed, case kept
  int Line = 0;
};

struct TSimIniSection {
  std::string Name;  // upper-cased, trimmed
  int Line = 0;
  std::vector<TSimIniKey> Keys;

  // The value of a key, or nullptr.
  const TSimIniKey* Find(std::string_view key) const;
};

class TSimIniFile {
 public:
  // Parses the whole text; raises EKDError "line N: ..." on the first malformed line.
  static TSimIniFile Parse(std::string_view text);

  const std::vector<TSimIniSection>& Sections() const { return Sections_; }
  const TSimIniSection* Find(std::string_view name) const;

 private:
  std::vector<TSimIniSection> Sections_;
};

// Whole-string number parsers for INI values: decimal, or hexadecimal with a 0x prefix.
// Raise EKDError naming the key when the text is not a number or does not fit.
uint64_t SimIniUnsigned(const TSimIniKey& key, uint64_t max);

}  // namespace kd
