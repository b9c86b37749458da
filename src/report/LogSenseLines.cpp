/*
 * Turns the parameters of a SCSI Log Sense reader into tagged lines, eight for each parameter, and
 * finds the localized name and description for each page and parameter code. A name comes from the
 * exact-match table first, then from per-page rules whose language text is a format filled with
 * the parameter code in hex; anything else gets the vendor-specific text.
 */
#include "report/LogSenseLines.h"

#include <cstdint>

#include "foundation/KDError.h"
#include "foundation/LanguageFormat.h"
#include "foundation/LanguageKeys.h"

namespace kd {

namespace {

const std::string kLogSenseSection(lng::kLogSense);

struct TNamedParameter {
  int Page;
  int Parameter;
  const char* Key;
};

// Parameters named by code. Pages 0Fh, 15h (1 to 2048) and 2Fh (other than 0) get a formatted
// name, below.
constexpr TNamedParameter kNamedParameters[] = {
    {0x02, 0, "LNG_WRITE_ERR_REC_WOUT_DELAY"},
    {0x02, 1, "LNG_CNT_LBA_WITH_WRITE_FAULT_ERR"},
    {0x02, 2, "LNG_CNT_LBA_WITH_ID_TYPE_WRITE_ERR"},
    {0x02, 3, "LNG_TOTAL_WRITE_ERR_RECOVER"},
    {0x02, 4, "LNG_TIMES_RECOVER_INV_FOR_WRITE_ERR"},
    {0x02, 5, "LNG_TOTAL_BYTES_WRITTEN"},
    {0x02, 6, "LNG_CNT_LBA_WITH_HARD_WRITE_ERR"},
    {0x03, 0, "LNG_READ_ERR_REC_WOUT_DELAY"},
    {0x03, 1, "LNG_CNT_LBA_WITH_READ_FAULT_ERR"},
    {0x03, 2, "LNG_CNT_LBA_WITH_ID_TYPE_READ_ERR"},
    {0x03, 3, "LNG_TOTAL_READ_ERR_RECOVER"},
    {0x03, 4, "LNG_TIMES_RECOVER_INV_FOR_READ_ERR"},
    {0x03, 5, "LNG_TOTAL_BYTES_READ"},
    {0x03, 6, "LNG_CNT_LBA_WITH_HARD_READ_ERR"},
    {0x05, 0, "LNG_VERIFY_ERR_REC_WOUT_DELAY"},
    {0x05, 1, "LNG_CNT_LBA_WITH_VERIFY_FAULT_ERR"},
    {0x05, 2, "LNG_CNT_LBA_WITH_ID_TYPE_VERIFY_ERR"},
    {0x05, 3, "LNG_TOTAL_VERIFY_ERR_RECOVER"},
    {0x05, 4, "LNG_TIMES_RECOVER_INV_FOR_VERIFY_ERR"},
    {0x05, 5, "LNG_TOTAL_BYTES_VERIFY"},
    {0x05, 6, "LNG_CNT_LBA_WITH_HARD_VERIFY_ERR"},
    {0x06, 0, "LNG_NON_MEDIUM_ERROR_COUNT"},
    {0x0D, 0, "LNG_TEMPERATURE"},
    {0x0D, 1, "LNG_REFERENCE_TEMPERATURE"},
    {0x0E, 1, "LNG_DATE_OF_MANUFACTURE"},
    {0x0E, 2, "LNG_ACCOUNTING_DATE"},
    {0x0E, 3, "LNG_SPEC_CYCLE_CNT_OVER_LIFETIME"},
    {0x0E, 4, "LNG_ACCUMULATED_START_STOP_CYCLES"},
    {0x10, 1, "LNG_SELF_TEST_RESULTS_LOG_PARAM"},
    {0x15, 0, "LNG_BACKG_SCAN_STATUS_PARAMS"},
    {0x18, 1, "LNG_PROTOCOL_SPECIFIC_PORT_LOG"},
    {0x2F, 0, "LNG_INFOR_EXCEPTIONS_GEN_PARAM_DATA"},
    {0x37, 0, "LNG_BLOCKS_SENT_TO_INITIATOR"},
    {0x37, 1, "LNG_BLOCKS_RECEIVED_FROM_INITIATOR"},
    {0x37, 2, "LNG_BLOCKS_RD_FR_CASHE_TO_INITIATOR"},
    {0x37, 3, "LNG_IO_CMD_WITH_SIZE_SMALL_SEG_SIZE"},
    {0x37, 4, "LNG_IO_CMD_WITH_SIZE_LARGER_SEG_SIZE"},
    {0x3E, 0, "LNG_POWER_ON_MINUTES_COUNT"},
    {0x3E, 8, "LNG_REM_MINUTES_UNTIL_NEXT_INT_TEST"},
};

// The key of a parameter, and whether its text is a format taking the parameter code.
struct TParameterKey {
  const char* Key = nullptr;
  bool Formatted = false;
};

// The exact table is searched first, so page 15h parameter 0 and page 2Fh parameter 0 keep fixed
// names. Page 0Fh formats every code, page 15h only codes 1 to 2048; any other code returns an
// empty key.
TParameterKey KeyOf(int page, int parameter) {
  for (const TNamedParameter& p : kNamedParameters) {
    if (p.Page == page && p.Parameter == parameter) return {p.Key, false};
  }
  if (page == 0x0F) return {"LNG_APPLICATION_CLIENT_LOG_PARAM", true};
  if (page == 0x15 && parameter >= 1 && parameter <= 2048)
    return {"LNG_MEDIUM_SCAN_PARAMETER", true};
  if (page == 0x2F) return {"LNG_INFOR_EXCEPTIONS_LOG_PARAM", true};
  return {};
}

}  // namespace

std::string FormatWithOneString(const std::string& format, const std::string& argument) {
  return FormatLanguageText(format, {argument});
}

// The name starts as the vendor-specific text, and Description stays as constructed unless a key
// is found. A formatted name gets the code as at least two upper-case hex digits, so 5 becomes
// "05" and 300 becomes "12C". The description key is the name key with "_CAPT" appended.
TLogParameterTexts GetLogParameterTexts(int page, int parameter, const TLanguageText& lang) {
  TLogParameterTexts texts;
  texts.Name = lang(kLogSenseSection, "LNG_VENDOR_SPECIFIC", "Error");
  const TParameterKey key = KeyOf(page, parameter);
  if (!key.Key) return texts;
  const std::string name = lang(kLogSenseSection, key.Key, "Error");
  texts.Name = key.Formatted ? FormatWithOneString(name, Format("%.2X", parameter)) : name;
  texts.Description = lang(kLogSenseSection, std::string(key.Key) + "_CAPT", "Error");
  return texts;
}

TTaggedLines GetLogSenseLines(const TSCSILogSense& logs, const TLanguageText& lang) {
  TTaggedLines lines;
  if (!logs.Valid) return lines;
  // Each parameter adds exactly eight lines, so this reserves the final size.
  lines.reserve(static_cast<size_t>(logs.Count()) * 8);
  for (const TLogParameter& p : logs.Parameters()) {
    const TLogParameterTexts texts =
        GetLogParameterTexts(static_cast<int>(p.PageCode), static_cast<int>(p.ParameterCode), lang);
    // A parameter of up to four bytes is read as a big-endian number, so bytes 01 02 give 258; a
    // longer one keeps -1.
    int64_t value = -1;
    if (p.Length <= 4) {
      value = 0;
      for (const uint8_t b : p.Bytes()) value = (value << 8) | b;
    }
    // The record opens with an empty marker line; page and parameter are written in decimal, while
    // the formatted names show the code in hex.
    lines.push_back(TaggedLine(kinds::kRecordStart, ""));
    lines.push_back(TaggedLine(kinds::kLogPage, std::to_string(p.PageCode)));
    lines.push_back(TaggedLine(kinds::kLogParameter, std::to_string(p.ParameterCode)));
    lines.push_back(TaggedLine(kinds::kLogName, texts.Name));
    lines.push_back(TaggedLine(kinds::kLogDescription, texts.Description));
    lines.push_back(TaggedLine(kinds::kLogStatus, std::to_string(p.Status)));
    lines.push_back(TaggedLine(kinds::kLogValue, std::to_string(value)));
    // AddLogSenseTable writes a record's row when it reaches this raw line, so the raw line has to
    // stay last.
    lines.push_back(TaggedLine(kinds::kLogRawText, BytesToHex(p.Bytes())));
  }
  return lines;
}

}  // namespace kd
