#include "foundation/IniText.h"

#include <unordered_set>

namespace kd::ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LowerName(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

enum class TLineKind { Other, Section, Key };

struct TLine {
  size_t Begin = 0;  // first byte of the line
  size_t End = 0;    // end of its content, before "\r\n" or "\n"
  size_t Next = 0;   // first byte of the following line
  bool HasBreak = false;
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;   // section or key name, trimmed
  std::string_view Value;  // key lines: the value, trimmed
};

// Walks the lines of a file's text; every view points into that text.
class TLineScanner {
 public:
  explicit TLineScanner(std::string_view text) : FText(text) {
    if (text.starts_with(kByteOrderMark)) FPos = kByteOrderMark.size();
  }

  // The offset of the first line (after a byte order mark).
  size_t Start() const { return FText.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0; }

  bool Next(TLine& line) {
    if (FPos >= FText.size()) return false;
    line = TLine{};
    line.Begin = FPos;
    const size_t newline = FText.find('\n', FPos);
    size_t end = newline == std::string_view::npos ? FText.size() : newline;
    line.Next = newline == std::string_view::npos ? FText.size() : newline + 1;
    line.HasBreak = newline != std::string_view::npos;
    if (end > FPos && FText[end - 1] == '\r') --end;
    line.End = end;
    FPos = line.Next;
    Classify(line);
    return true;
  }

 private:
  void Classify(TLine& line) const {
    const std::string_view content = Trim(FText.substr(line.Begin, line.End - line.Begin));
    if (content.empty()) return;
    if (content[0] == '[') {
      const size_t close = content.find(']');
      if (close != std::string_view::npos) {
        line.Kind = TLineKind::Section;
        line.Name = Trim(content.substr(1, close - 1));
      }
      return;
    }
    if (content[0] == ';' || content[0] == '#') return;
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = Trim(content.substr(0, equals));
    if (key.empty()) return;
    line.Kind = TLineKind::Key;
    line.Name = key;
    line.Value = Trim(content.substr(equals + 1));
  }

  std::string_view FText;
  size_t FPos = 0;
};

// The line break the file already uses, so that inserted lines match it.
std::string_view LineBreakOf(std::string_view text) {
  const size_t newline = text.find('\n');
  return (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') ? "\r\n"
                                                                                         : "\n";
}

// What ends the text's unterminated last line: nothing when the text is empty or ends with a
// line break; "\n" after a lone "\r" (which the reader already takes as part of the break, so
// adding a second "\r" would change that line's value); else the file's own line break.
std::string LineBreakAfter(std::string_view text) {
  if (text.empty() || text.back() == '\n') return {};
  if (text.back() == '\r') return "\n";
  return std::string(LineBreakOf(text));
}

// Copies the text, leaving out the lines for which drop(line, inSection) is true.
template <class Drop>
std::string CopyLinesExcept(std::string_view text, std::string_view section, Drop drop) {
  TLineScanner scanner(text);
  std::string result(text.substr(0, scanner.Start()));
  result.reserve(text.size());
  TLine line;
  bool inSection = false;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section) inSection = SameName(line.Name, section);
    if (!drop(line, inSection)) result.append(text.substr(line.Begin, line.Next - line.Begin));
  }
  return result;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Back off over continuation bytes (10xxxxxx) to the start of the cut sequence; a sequence is
  // at most 4 bytes, so text that is not UTF-8 loses at most 3 more bytes.
  const size_t floor = maxBytes >= 3 ? maxBytes - 3 : 0;
  while (cut > floor && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool IsValidSectionName(std::string_view section) {
  const std::string_view name = Trim(section);
  return !name.empty() && name.find_first_of("]\r\n") == std::string_view::npos;
}

bool IsValidKeyName(std::string_view key) {
  const std::string_view name = Trim(key);
  return !name.empty() && name.find_first_of("=\r\n") == std::string_view::npos && name[0] != '[' &&
         name[0] != ';' && name[0] != '#';
}

std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  TLineScanner scanner(text);
  TLine line;
  bool inSection = false;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section) {
      inSection = SameName(line.Name, section);
    } else if (inSection && line.Kind == TLineKind::Key && SameName(line.Name, key)) {
      return std::string(CutUtf8(line.Value, MaxValueLength));
    }
  }
  return std::nullopt;
}

bool HasSection(std::string_view text, std::string_view section) {
  section = Trim(section);
  TLineScanner scanner(text);
  TLine line;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section && SameName(line.Name, section)) return true;
  }
  return false;
}

std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  TLineScanner scanner(text);
  TLine line;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section && seen.insert(LowerName(line.Name)).second) {
      names.emplace_back(line.Name);
    }
  }
  return names;
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
  section = Trim(section);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  TLineScanner scanner(text);
  TLine line;
  bool inSection = false;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section) {
      inSection = SameName(line.Name, section);
    } else if (inSection && line.Kind == TLineKind::Key &&
               seen.insert(LowerName(line.Name)).second) {
      names.emplace_back(line.Name);
    }
  }
  return names;
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const std::string_view lineBreak = LineBreakOf(text);
  std::string entry(key);
  entry += '=';
  for (const char c : value) entry += (c == '\r' || c == '\n') ? ' ' : c;

  TLineScanner scanner(text);
  TLine line;
  bool inSection = false;
  bool firstBlockEnded = false;
  // The line after which a new key goes: the last key line of the section's first block, or
  // its header.
  std::optional<TLine> anchor;
  while (scanner.Next(line)) {
    if (line.Kind == TLineKind::Section) {
      if (inSection) firstBlockEnded = true;
      inSection = SameName(line.Name, section);
      if (inSection && !anchor) anchor = line;
    } else if (inSection && line.Kind == TLineKind::Key) {
      if (SameName(line.Name, key)) {
        std::string result(text);
        result.replace(line.Begin, line.End - line.Begin, entry);
        return result;
      }
      if (!firstBlockEnded) anchor = line;
    }
  }

  std::string result(text);
  if (anchor) {
    std::string inserted;
    if (!anchor->HasBreak) inserted = LineBreakAfter(text);
    inserted += entry;
    inserted += lineBreak;
    result.insert(anchor->Next, inserted);
    return result;
  }
  result += LineBreakAfter(text);
  result += '[';
  result += section;
  result += ']';
  result += lineBreak;
  result += entry;
  result += lineBreak;
  return result;
}

std::string EraseSection(std::string_view text, std::string_view section) {
  section = Trim(section);
  return CopyLinesExcept(text, section, [](const TLine&, bool inSection) { return inSection; });
}

std::string EraseKey(std::string_view text, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  return CopyLinesExcept(text, section, [key](const TLine& line, bool inSection) {
    return inSection && line.Kind == TLineKind::Key && SameName(line.Name, key);
  });
}

}  // namespace kd::ini
