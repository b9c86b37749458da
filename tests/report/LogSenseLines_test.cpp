/*
 * Tests that SCSI Log Sense parameters become report texts and tagged lines. GetLogParameterTexts
 * picks a name and a caption by page and parameter code, and puts the code in hex into a name that
 * takes one string. FormatWithOneString checks such a name format before it is used.
 * GetLogSenseLines turns every parameter of a loaded TSCSILogSense into eight tagged lines.
 */
#include "report/LogSenseLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../device_model/DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;

TEST(LogParameterTexts, NamesByPageAndParameter) {
  // Only these keys exist, so every other text looked up comes back as "Error". Under "%-4s" the
  // code "01" is left-justified in four columns, which gives "Exception 01  |".
  const TLanguageText lang = testing::TableLanguage({
      {"LOG SENSE/LNG_VENDOR_SPECIFIC", "Vendor specific"},
      {"LOG SENSE/LNG_BACKG_SCAN_STATUS_PARAMS", "Background scan status"},
      {"LOG SENSE/LNG_BACKG_SCAN_STATUS_PARAMS_CAPT", "How far the scan got."},
      {"LOG SENSE/LNG_MEDIUM_SCAN_PARAMETER", "Medium scan parameter %s"},
      {"LOG SENSE/LNG_APPLICATION_CLIENT_LOG_PARAM", "Application client %s"},
      {"LOG SENSE/LNG_INFOR_EXCEPTIONS_LOG_PARAM", "Exception %-4s|"},
      {"LOG SENSE/LNG_TEMPERATURE", "Temperature"},
  });
  struct TCase {
    int Page, Parameter;
    const char* Name;
    const char* Description;
  };
  // The code prints as at least two hex digits: 5 gives "05", 2048 gives "800" and 0x1234 gives
  // "1234". On page 15h, 2048 is the last code that gets a medium scan name, so 2049 falls back to
  // vendor specific.
  for (const TCase& c : std::vector<TCase>{
           {0x15, 0, "Background scan status", "How far the scan got."},
           {0x15, 5, "Medium scan parameter 05", "Error"},
           {0x15, 2048, "Medium scan parameter 800", "Error"},
           {0x15, 2049, "Vendor specific", ""},
           {0x0F, 0x1234, "Application client 1234", "Error"},
           {0x2F, 1, "Exception 01  |", "Error"},
           {0x0D, 0, "Temperature", "Error"},  // a missing text reads "Error"
           {0x0E, 0, "Vendor specific", ""},   // only codes 1 to 4 are named
           {0x02, 7, "Vendor specific", ""},
           {0x30, 0, "Vendor specific", ""},
       }) {
    const TLogParameterTexts texts = GetLogParameterTexts(c.Page, c.Parameter, lang);
    // The page and the parameter are streamed so that a failing case names itself.
    EXPECT_EQ(texts.Name, c.Name) << c.Page << "/" << c.Parameter;
    EXPECT_EQ(texts.Description, c.Description) << c.Page << "/" << c.Parameter;
  }
}

// A literal "%%" and a format with no conversion pass. A second "%s", another conversion, "%n", a
// lone trailing "%" and an oversized width all throw.
TEST(LogParameterTexts, ANameFormatTakesOnlyOneString) {
  EXPECT_EQ(FormatWithOneString("100%% of %s", "x"), "100% of x");
  EXPECT_EQ(FormatWithOneString("no argument", "x"), "no argument");
  for (const char* bad : {"%d", "%s and %s", "%n", "trailing %", "%99999s"}) {
    EXPECT_THROW(FormatWithOneString(bad, "x"), EKDError) << bad;
  }
  const TLanguageText lang =
      testing::TableLanguage({{"LOG SENSE/LNG_APPLICATION_CLIENT_LOG_PARAM", "Client %x"}});
  // The error from a bad language text quotes the whole format, so a translator can find the text
  // that is wrong.
  try {
    GetLogParameterTexts(0x0F, 1, lang);
    ADD_FAILURE() << "no error";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "Format 'Client %x' invalid or incompatible with argument");
  }
}

// Page 2Fh has length 7 and one 3-byte parameter: 5D 10 26 is 0x5D1026 = 6098982. Page 03h has
// length 18, with a 2-byte parameter (code 2) and an 8-byte one (code 5).
TEST(LogSenseLines, EightLinesPerParameter) {
  TSCSILogSense logs;
  logs.LoadPage(testing::TBytes{0x2F, 0, 0, 7, 0, 0, 3, 3, 0x5D, 0x10, 0x26});
  logs.LoadPage(
      testing::TBytes{0x03, 0, 0, 18, 0, 2, 3, 2, 0x01, 0x2C, 0, 5, 3, 8, 0, 0, 0, 1, 0, 0, 0, 2});
  // With KeyLanguage the name and caption lines show the language key, so the expectations pin
  // which key each parameter picks. Tag 5 is the page in decimal, so 2Fh shows as "47".
  const TTaggedLines lines = GetLogSenseLines(logs, testing::KeyLanguage());
  EXPECT_THAT(lines, ElementsAre(
                         // page 2Fh parameter 0: failure predicted
                         TaggedLine(1, ""), TaggedLine(5, "47"), TaggedLine(6, "0"),
                         TaggedLine(7, "LNG_INFOR_EXCEPTIONS_GEN_PARAM_DATA"),
                         TaggedLine(8, "LNG_INFOR_EXCEPTIONS_GEN_PARAM_DATA_CAPT"),
                         TaggedLine(9, "2"), TaggedLine(10, "6098982"), TaggedLine(11, "5D 10 26"),
                         // two bytes 01 2C: 300
                         TaggedLine(1, ""), TaggedLine(5, "3"), TaggedLine(6, "2"),
                         TaggedLine(7, "LNG_CNT_LBA_WITH_ID_TYPE_READ_ERR"),
                         TaggedLine(8, "LNG_CNT_LBA_WITH_ID_TYPE_READ_ERR_CAPT"),
                         TaggedLine(9, "0"), TaggedLine(10, "300"), TaggedLine(11, "01 2C"),
                         // an 8-byte counter has no single value
                         TaggedLine(1, ""), TaggedLine(5, "3"), TaggedLine(6, "5"),
                         TaggedLine(7, "LNG_TOTAL_BYTES_READ"),
                         TaggedLine(8, "LNG_TOTAL_BYTES_READ_CAPT"), TaggedLine(9, "0"),
                         TaggedLine(10, "-1"), TaggedLine(11, "00 00 00 01 00 00 00 02")));
  // A TSCSILogSense with no pages loaded yields no lines at all.
  EXPECT_THAT(GetLogSenseLines(TSCSILogSense(), testing::KeyLanguage()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace kd
