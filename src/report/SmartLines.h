// The S.M.A.R.T. attribute list as tagged lines, the attributes' language texts, and the cell
// texts that mark a value against its stored reference.
#pragma once

#include <cstdint>
#include <string>

#include "device_model/ATASMART.h"
#include "device_model/SMARTRawValue.h"
#include "report/TaggedLines.h"

namespace kd {

struct TAttributeTexts {
  std::string Name;
  std::string Description;
};

// Section "RODAR": the name is "LNG_SMART_ATTR<id>" (default empty), falling back to
// "LNG_VENDOR_SPECIFIC" (default "Error"); the description is "LNG_SMART_ATTR<id>_CAPTION"
// (default empty).
TAttributeTexts GetAttributeTexts(int id, const TLanguageText& lang);

// Nine lines per attribute in list order (start, status, id, name, description, value,
// threshold, worst, raw); empty when the list is not valid.
TTaggedLines GetSmartLines(const TATASMART& smart, const TLanguageText& lang);

// A table cell of a number and its reference: empty when either is -1; otherwise the number,
// followed by " (+d)" or " (-d)" when they differ (d the absolute difference in 32-bit
// arithmetic). In hex mode every number is written in hexadecimal with at least two digits.
std::string SmartCellText(int32_t current, int32_t reference, bool hexMode);

// The raw column: the low 32 bits of the raw value as a signed number, marked when the stored
// reference does not stand for the same raw value (the whole value counts, see TSMARTRawValue).
std::string SmartRawCellText(TSMARTRawValue raw, int64_t storedReference, bool hexMode);

}  // namespace kd
