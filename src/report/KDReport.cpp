/*
 * Renders tagged-line lists as fixed-width text tables and writes the collected lines to a file.
 * Each Add*Table method walks its list once, holding the cells of the row being built in local
 * strings, writing the row when the line that completes it arrives and then clearing the cells for
 * the next row. Padding and truncation count UTF-8 characters rather than bytes, through CharCount
 * and PrefixBytes. Text joins the lines with CR LF, and SaveToFile writes that text in binary
 * mode.
 */
#include "report/KDReport.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "foundation/KDError.h"

namespace kd {

namespace {

constexpr size_t kBufferLimit = 255;  // characters kept of one cell text
constexpr size_t kRawRowWidth = 29;   // ten bytes of "XX " text

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; every other byte starts a character.
bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts the bytes that start a character: "héllo" is 6 bytes but 5 characters.
size_t CharCount(const std::string& text) {
  size_t count = 0;
  for (const char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The byte length of the first `chars` characters of `text`.
size_t PrefixBytes(const std::string& text, size_t chars) {
  // Stops at the byte where character chars + 1 begins, or at the end of a shorter text. For
  // "héllo" and chars 2 it stops at byte 3, keeping "hé" whole; chars 0 gives 0.
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++i) {
    if (!IsContinuationByte(text[i]) && seen++ == chars) break;
  }
  return i;
}

// Cuts a cell text to its first 255 characters without splitting a multi-byte character.
std::string Limited(std::string_view text) {
  std::string s(text);
  s.resize(PrefixBytes(s, kBufferLimit));
  return s;
}

// printf-style "%-Ns" (left) and "%Ns" (right), counting characters.
std::string Left(const std::string& text, size_t width) {
  const size_t n = CharCount(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}
std::string Right(const std::string& text, size_t width) {
  const size_t n = CharCount(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

const std::string kIdentifySeparator(76, '-');
const std::string kSmartSeparator(94, '-');
const std::string kLogSeparator(119, '-');

std::string IdentifyWideRow(const std::string& text) {
  return "| " + Left(text, 73) + " |";
}
std::string IdentifyItemRow(const std::string& name, const std::string& value) {
  return "| " + Left(name, 50) + " | " + Left(value, 20) + " |";
}

// Codes and numbers are right-aligned and names left-aligned; with the framing a row is 2 + 3 + 3
// + 45 + 3 + 5 + 3 + 9 + 3 + 5 + 3 + 9 + 2 = 95 characters.
std::string SmartRow(const std::string& id, const std::string& name, const std::string& value,
                     const std::string& threshold, const std::string& worst,
                     const std::string& raw) {
  return "| " + Right(id, 3) + " | " + Left(name, 45) + " | " + Right(value, 5) + " | " +
         Right(threshold, 9) + " | " + Right(worst, 5) + " | " + Right(raw, 9) + " |";
}

std::string LogRow(const std::string& page, const std::string& parameter, const std::string& name,
                   const std::string& value, const std::string& raw) {
  return "| " + Right(page, 5) + " | " + Right(parameter, 6) + " | " + Left(name, 55) + " | " +
         Right(value, 9) + " | " + Left(raw, 29) + " |";
}

}  // namespace

// A group or subgroup line writes its framed heading at once; name and value lines only fill the
// pending cells until the item ends.
void TKDReport::AddIdentifyTable(const TTaggedLines& lines) {
  std::string heading, name, value;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int kind = LineKind(lines[i]);
    const std::string_view text = LineText(lines[i]);
    if (kind == kinds::kGroup || kind == kinds::kSubgroup) {
      heading = Limited(text);
      Add(kIdentifySeparator);
      Add(IdentifyWideRow(heading));
      Add(kIdentifySeparator);
    } else if (kind == kinds::kItemName || kind == kinds::kSubItemName) {
      name = Limited(text);
    } else if (kind == kinds::kItemValue || kind == kinds::kSubItemValue) {
      value = Limited(text);
    }
    // A line whose successor does not continue it (a name followed by its value does) ends the
    // pending item.
    if (i + 1 == lines.size() || kind >= LineKind(lines[i + 1])) {
      // A name with no value, whether a name-only item or a value whose text is empty, takes the
      // full width; otherwise name and value get their two columns.
      Add(value.empty() ? IdentifyWideRow(name) : IdentifyItemRow(name, value));
      heading.clear();
      name.clear();
      value.clear();
    }
  }
  Add(kIdentifySeparator);
}

// The cells wait until a raw line arrives; that line writes the row and clears them, so a cell
// missing from one record stays blank instead of repeating the previous record's value. Lines of
// other kinds are ignored.
void TKDReport::AddSmartTable(const TTaggedLines& lines) {
  Add(kSmartSeparator);
  Add(SmartRow("ID#", "Parameter", "Value", "Threshold", "Worst", "Raw"));
  Add(kSmartSeparator);
  std::string id, name, value, threshold, worst;
  for (const std::string& line : lines) {
    const std::string text = Limited(LineText(line));
    switch (LineKind(line)) {
      case kinds::kSmartId:
        id = text;
        break;
      case kinds::kSmartName:
        name = text;
        break;
      case kinds::kSmartValue:
        value = text;
        break;
      case kinds::kSmartThreshold:
        threshold = text;
        break;
      case kinds::kSmartWorst:
        worst = text;
        break;
      case kinds::kSmartRaw:
        Add(SmartRow(id, name, value, threshold, worst, text));
        id.clear();
        name.clear();
        value.clear();
        threshold.clear();
        worst.clear();
        break;
      default:
        break;
    }
  }
  Add(kSmartSeparator);
}

// Description and status lines fall to the default branch and are not shown; the raw-text line
// closes each record.
void TKDReport::AddLogSenseTable(const TTaggedLines& lines) {
  Add(kLogSeparator);
  Add(LogRow("Page#", "Param#", "Parameter name", "Value", "Raw"));
  Add(kLogSeparator);
  std::string page, parameter, name, value;
  for (const std::string& line : lines) {
    const std::string_view text = LineText(line);
    switch (LineKind(line)) {
      case kinds::kLogPage:
        page = Limited(text);
        break;
      case kinds::kLogParameter:
        parameter = Limited(text);
        break;
      case kinds::kLogName:
        name = Limited(text);
        break;
      case kinds::kLogValue:
        value = Limited(text);
        break;
      case kinds::kLogRawText: {
        // The raw hex is not cut to 255 characters; it is split into 29-character pieces, the
        // first beside the record's cells and the rest on rows with empty cells. For 16 bytes in
        // "XX " form, which is 47 characters, the first row holds ten bytes and the second row
        // holds the remaining 17 characters once its leading blank is dropped.
        std::string raw(text);
        size_t cut = PrefixBytes(raw, kRawRowWidth);
        Add(LogRow(page, parameter, name, value, raw.substr(0, cut)));
        raw.erase(0, cut);
        while (!raw.empty()) {
          if (raw[0] == ' ') raw.erase(0, 1);
          cut = PrefixBytes(raw, kRawRowWidth);
          Add(LogRow("", "", "", "", raw.substr(0, cut)));
          raw.erase(0, cut);
        }
        page.clear();
        parameter.clear();
        name.clear();
        value.clear();
        break;
      }
      default:
        break;
    }
  }
  Add(kLogSeparator);
}

// Every line, including the last, ends with CR LF; an empty report gives an empty string.
std::string TKDReport::Text() const {
  std::string text;
  for (const std::string& line : Lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TKDReport::SaveToFile(const std::string& path) const {
  struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Binary mode keeps the CR LF pairs from being translated, and the unique_ptr closes the file
  // when either write check throws.
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "wb"));
  const std::string context = Format("Cannot create file \"%s\"", path.c_str());
  if (!file) throw EKDError(ContextMessage(context, SystemErrorText(errno)));
  const std::string text = Text();
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
      std::fflush(file.get()) != 0) {
    throw EKDError(
        ContextMessage(Format("Cannot write file \"%s\"", path.c_str()), SystemErrorText(errno)));
  }
  // A failing close (a full disk on some file systems) would lose the report silently.
  if (std::fclose(file.release()) != 0) {
    throw EKDError(
        ContextMessage(Format("Cannot write file \"%s\"", path.c_str()), SystemErrorText(errno)));
  }
}

}  // namespace kd
