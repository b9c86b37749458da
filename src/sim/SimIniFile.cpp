/*
 * Parses a narrow INI text into ordered sections of ordered keys, each carrying its line number,
 * and turns key values into bounded unsigned numbers. Parse walks the text one line at a time and
 * adds each key to the last section opened. It throws EKDError naming the line at the first
 * malformed one, so a caller gets either a whole file or nothing. The Find lookups are linear
 * scans with exact comparison over names that Parse upper-cased, so callers must pass upper-case
 * names.
 */
#include "sim/SimIniFile.h"

#include <algorithm>
#include <cctype>

#include "foundation/KDError.h"

namespace kd {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF files parse like LF files; an
// all-blank string yields an empty view.
std::string_view Trim(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r'))
    ++first;
  size_t last = text.size();
  while (last > first &&
         (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
    --last;
  return text.substr(first, last - first);
}

// The unsigned char cast keeps std::toupper defined for bytes above 0x7F.
std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

[[noreturn]] void LineError(int line, const std::string& what) {
  throw EKDError(Format("line %d: %s", line, what.c_str()));
}

}  // namespace

const TSimIniKey* TSimIniSection::Find(std::string_view key) const {
  for (const auto& k : Keys)
    if (k.Key == key) return &k;
  return nullptr;
}

const TSimIniSection* TSimIniFile::Find(std::string_view name) const {
  for (const auto& s : Sections_)
    if (s.Name == name) return &s;
  return nullptr;
}

TSimIniFile TSimIniFile::Parse(std::string_view text) {
  TSimIniFile file;
  // A UTF-8 byte order mark is what some editors put first; it is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNo = 0;
  while (!text.empty()) {
    // Every line counts, blank and comment lines included, so the reported numbers match the lines
    // an editor shows.
    ++lineNo;
    const size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may lack a newline; then the whole rest is consumed and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // This check runs only after comments are skipped, so a NUL inside a comment line is accepted.
    if (line.find('\0') != std::string_view::npos) LineError(lineNo, "holds a NUL byte");
    if (line[0] == '[') {
      if (line.back() != ']') LineError(lineNo, "section header without \"]\"");
      // Spaces inside the brackets are trimmed: "[ drive ]" becomes DRIVE, while "[]" leaves an
      // empty name and fails below.
      std::string name = Upper(Trim(line.substr(1, line.size() - 2)));
      if (name.empty()) LineError(lineNo, "empty section name");
      // Names are upper-cased before the check, so [Drive] and [DRIVE] count as duplicates.
      if (file.Find(name)) LineError(lineNo, Format("section [%s] appears twice", name.c_str()));
      file.Sections_.push_back(TSimIniSection{std::move(name), lineNo, {}});
      continue;
    }
    // The split is at the first '=', so a value may itself hold '=': "Mode = a=b" gives key MODE
    // and value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) LineError(lineNo, "neither a section header nor KEY=value");
    if (file.Sections_.empty()) LineError(lineNo, "key before the first section");
    std::string key = Upper(Trim(line.substr(0, eq)));
    if (key.empty()) LineError(lineNo, "empty key name");
    auto& section = file.Sections_.back();
    if (section.Find(key))
      LineError(lineNo, Format("key %s appears twice in [%s]", key.c_str(), section.Name.c_str()));
    section.Keys.push_back(
        TSimIniKey{std::move(key), std::string(Trim(line.substr(eq + 1))), lineNo});
  }
  return file;
}

uint64_t SimIniUnsigned(const TSimIniKey& key, uint64_t max) {
  std::string_view text = key.Value;
  int base = 10;
  // A bare "0x" has size 2 and stays decimal, so it fails on the 'x' below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty())
    throw EKDError(Format("line %d: %s: \"%s\" is not a number", key.Line, key.Key.c_str(),
                          key.Value.c_str()));
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      throw EKDError(Format("line %d: %s: \"%s\" is not a number", key.Line, key.Key.c_str(),
                            key.Value.c_str()));
    // Tests whether value*base+digit > max without overflowing. With max 255, value 25 and digit
    // 6, (255-6)/10 = 24 < 25, so "256" is rejected; digit 5 gives 25, so "255" passes.
    if (static_cast<uint64_t>(digit) > max ||
        value > (max - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      throw EKDError(Format("line %d: %s: %s is out of range (at most %llu)", key.Line,
                            key.Key.c_str(), key.Value.c_str(),
                            static_cast<unsigned long long>(max)));
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace kd
