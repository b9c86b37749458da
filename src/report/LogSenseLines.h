// The SCSI log parameters as tagged lines, with their language names.
#pragma once

#include <string>

#include "device_model/SCSILogSense.h"
#include "report/TaggedLines.h"

namespace kd {

struct TLogParameterTexts {
  std::string Name;
  std::string Description;
};

// Section "LOG SENSE" (every key defaults to "Error"). A known page and parameter gets the name
// key's text and the description key (name key + "_CAPT"); some names are a format whose one
// string argument is the parameter code in hexadecimal (at least two upper-case digits). Every
// other parameter is "LNG_VENDOR_SPECIFIC" without description. Raises EKDError when such a
// format holds another conversion than one "%s".
TLogParameterTexts GetLogParameterTexts(int page, int parameter, const TLanguageText& lang);

// Eight lines per parameter in list order (start, page, parameter, name, description, status,
// value, hex bytes); empty when the list is not valid. The value is the bytes read as one
// big-endian number, or -1 when there are more than four.
TTaggedLines GetLogSenseLines(const TSCSILogSense& logs, const TLanguageText& lang);

// Fills the one "%s" of a format taken from a language file ("%%" is a percent sign; a width and
// "-" flag are honoured). Raises EKDError for any other conversion or a second "%s".
std::string FormatWithOneString(const std::string& format, const std::string& argument);

}  // namespace kd
