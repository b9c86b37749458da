/*
 * Turns a drive's S.M.A.R.T. attribute list into tagged lines with language texts, and formats
 * table cells that mark a value against its stored reference. GetSmartLines fetches each
 * attribute's texts through GetAttributeTexts. The two cell functions share Number for the decimal
 * or hex form and Marked for the " (+d)" or " (-d)" suffix.
 */
#include "report/SmartLines.h"

#include <cinttypes>

#include "foundation/KDError.h"

namespace kd {

namespace {

const std::string kAttributeSection = "RODAR";

// In hex mode, -1 gives "FFFFFFFF" and 5 gives "05"; the precision .2 sets the minimum of two
// digits.
std::string Number(int64_t value, bool hexMode) {
  // Hex mode shows the two's-complement bits of the 32-bit cell value.
  if (hexMode) return Format("%.2" PRIX32, static_cast<uint32_t>(value));
  return std::to_string(value);
}

// A zero difference leaves the text unmarked. In hex mode the difference is also written in hex.
std::string Marked(const std::string& shown, uint64_t difference, bool greater, bool hexMode) {
  if (difference == 0) return shown;
  const std::string amount =
      hexMode ? Format("%.2" PRIX64, difference) : std::to_string(difference);
  return shown + (greater ? " (+" : " (-") + amount + ")";
}

}  // namespace

TAttributeTexts GetAttributeTexts(int id, const TLanguageText& lang) {
  const std::string key = "LNG_SMART_ATTR" + std::to_string(id);
  TAttributeTexts texts;
  texts.Name = lang(kAttributeSection, key, "");
  // An id with no text of its own, or an empty one, takes the shared vendor-specific name.
  if (texts.Name.empty()) texts.Name = lang(kAttributeSection, "LNG_VENDOR_SPECIFIC", "Error");
  texts.Description = lang(kAttributeSection, key + "_CAPTION", "");
  return texts;
}

TTaggedLines GetSmartLines(const TATASMART& smart, const TLanguageText& lang) {
  TTaggedLines lines;
  if (!smart.Valid) return lines;
  // Nine lines per attribute, matching the pushes below.
  lines.reserve(static_cast<size_t>(smart.Count()) * 9);
  for (const TSMARTAttribute& a : smart.Attributes()) {
    const TAttributeTexts texts = GetAttributeTexts(a.Id, lang);
    lines.push_back(TaggedLine(kinds::kRecordStart, ""));
    lines.push_back(TaggedLine(kinds::kSmartStatus, std::to_string(a.Status)));
    lines.push_back(TaggedLine(kinds::kSmartId, std::to_string(a.Id)));
    lines.push_back(TaggedLine(kinds::kSmartName, texts.Name));
    lines.push_back(TaggedLine(kinds::kSmartDescription, texts.Description));
    lines.push_back(TaggedLine(kinds::kSmartValue, std::to_string(a.Value)));
    lines.push_back(TaggedLine(kinds::kSmartThreshold, std::to_string(a.Threshold)));
    lines.push_back(TaggedLine(kinds::kSmartWorst, std::to_string(a.Worst)));
    lines.push_back(TaggedLine(kinds::kSmartRaw, std::to_string(a.Raw)));
  }
  return lines;
}

std::string SmartCellText(int32_t current, int32_t reference, bool hexMode) {
  // -1 on either side means no number, so the cell stays empty.
  if (current == -1 || reference == -1) return {};
  // The subtraction is done in unsigned arithmetic, so wide gaps cannot overflow a signed int:
  // current 100 and reference 90 give "100 (+10)".
  const uint32_t difference =
      current > reference ? static_cast<uint32_t>(current) - static_cast<uint32_t>(reference)
                          : static_cast<uint32_t>(reference) - static_cast<uint32_t>(current);
  return Marked(Number(current, hexMode), difference, current > reference, hexMode);
}

std::string SmartRawCellText(TSMARTRawValue raw, int64_t storedReference, bool hexMode) {
  const std::string shown = Number(raw.Low32Signed(), hexMode);
  // When the reference stands for the same raw value, the cell is not marked.
  if (raw.SameAs(storedReference)) return shown;
  // A reference in the older signed 32-bit form stands for its unsigned low 32 bits.
  const uint64_t reference = storedReference >= 0
                                 ? static_cast<uint64_t>(storedReference)
                                 : static_cast<uint32_t>(static_cast<int32_t>(storedReference));
  const bool greater = raw.Value() > reference;
  const uint64_t difference = greater ? raw.Value() - reference : reference - raw.Value();
  return Marked(shown, difference, greater, hexMode);
}

}  // namespace kd
