/*
 * Tests how S.M.A.R.T. attributes become report lines and cells. GetSmartLines emits nine tagged
 * lines per attribute and GetAttributeTexts falls back to a vendor-specific text. SmartCellText
 * and SmartRawCellText mark the change from a stored reference. TSMARTRawValue parses, prints and
 * compares stored references in their 48-bit form as well as in the 32-bit forms an older file may
 * hold.
 */
#include "report/SmartLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../device_model/DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;

TEST(SmartLines, NineLinesPerAttributeInListOrder) {
  testing::TBytes data(512, 0), thresholds(512, 0);
  // The entry is ID 5, two flag bytes, value 30, worst 90 and six raw bytes with the lowest first.
  // So 05 00 00 00 01 00 is 0x0001'0000'0005.
  const uint8_t entry[] = {5, 0x33, 0x00, 30, 90, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00};
  std::copy(std::begin(entry), std::end(entry), data.begin() + 2);
  // Threshold entries mirror data entries: the ID at offset 2 and the threshold at offset 3.
  thresholds[3] = 36;
  TATASMART smart;
  smart.Load(data, thresholds);
  const TLanguageText lang =
      testing::TableLanguage({{"RODAR/LNG_SMART_ATTR5", "Reallocated sectors"},
                              {"RODAR/LNG_SMART_ATTR5_CAPTION", "Remapped."}});
  // Tag 5 is the attribute's position, then come the ID, name, caption, value (9), threshold (10),
  // worst (11) and raw (12).
  EXPECT_THAT(GetSmartLines(smart, lang),
              ElementsAre(TaggedLine(1, ""), TaggedLine(5, "1"), TaggedLine(6, "5"),
                          TaggedLine(7, "Reallocated sectors"), TaggedLine(8, "Remapped."),
                          TaggedLine(9, "30"), TaggedLine(10, "36"), TaggedLine(11, "90"),
                          TaggedLine(12, "4294967301")));  // 2^32 + 5: all 48 bits
  EXPECT_THAT(GetSmartLines(TATASMART(), lang), ::testing::IsEmpty());
}

TEST(SmartLines, AttributeTextsFallBackToVendorSpecific) {
  const TLanguageText lang =
      testing::TableLanguage({{"RODAR/LNG_SMART_ATTR194", "Temperature"},
                              {"RODAR/LNG_VENDOR_SPECIFIC", "Vendor specific"}});
  EXPECT_EQ(GetAttributeTexts(194, lang).Name, "Temperature");
  EXPECT_EQ(GetAttributeTexts(194, lang).Description, "");
  EXPECT_EQ(GetAttributeTexts(250, lang).Name, "Vendor specific");
  // When even the vendor-specific text is missing, the name reads "Error".
  EXPECT_EQ(GetAttributeTexts(250, testing::TableLanguage({})).Name, "Error");
}

TEST(SmartLines, CellsMarkTheChangeAgainstTheReference) {
  struct TCase {
    int32_t Current, Reference;
    bool Hex;
    const char* Text;
  };
  // The difference is signed and is printed in hex when the value is: 100 against 98 gives "64
  // (+02)". A reference of -1, or a current value of -1, gives an empty cell.
  for (const TCase& c : std::vector<TCase>{
           {100, 98, false, "100 (+2)"},
           {100, 98, true, "64 (+02)"},
           {98, 100, false, "98 (-2)"},
           {100, 100, false, "100"},
           {5, 5, true, "05"},
           {-1, 100, false, ""},
           {100, -1, false, ""},
       }) {
    EXPECT_EQ(SmartCellText(c.Current, c.Reference, c.Hex), c.Text)
        << c.Current << " " << c.Reference;
  }
}

TEST(SmartLines, RawCellsCompareTheWholeRawValue) {
  const uint64_t wide = (uint64_t{1} << 32) + 5;
  struct TCase {
    uint64_t Raw;
    int64_t Stored;
    const char* Text;
  };
  // The cell shows the low 32 bits as a signed number, so the wide value reads "5" and 0xFFFFFFFB
  // reads "-5". A stored value equal to the full 48 bits, to the low 32 bits or to their signed
  // form counts as unchanged.
  for (const TCase& c : std::vector<TCase>{
           {wide, static_cast<int64_t>(wide), "5"},  // unchanged wide value: no marker
           {wide, 5, "5"},                           // an older file's low 32 bits: the same
           {0xFFFFFFFBull, -5, "-5"},                // an older file's negative form
           {0xFFFFFFFBull, 0xFFFFFFFBll, "-5"},
           {10, 7, "10 (+3)"},
           {wide, static_cast<int64_t>(wide) + 2, "5 (-2)"},
       }) {
    EXPECT_EQ(SmartRawCellText(TSMARTRawValue(c.Raw), c.Stored, false), c.Text)
        << c.Raw << " " << c.Stored;
  }
}

TEST(SMARTRawValue, StoredReferences) {
  // 0x1234'5678'9ABC is 20015998343868 in decimal.
  EXPECT_EQ(TSMARTRawValue(0x1234'5678'9ABCull).StoredText(), "20015998343868");
  EXPECT_EQ(TSMARTRawValue::ParseStored("20015998343868"), 20015998343868);
  EXPECT_EQ(TSMARTRawValue::ParseStored("-5"), -5);
  EXPECT_EQ(TSMARTRawValue::ParseStored(" 7 "), 7);
  // Accepted values run from -2147483648 up to 2^48 - 1. Spaces around the number are trimmed, and
  // trailing letters or an empty text give nullopt.
  EXPECT_EQ(TSMARTRawValue::ParseStored("-2147483649"), std::nullopt);      // below any 32-bit form
  EXPECT_EQ(TSMARTRawValue::ParseStored("281474976710656"), std::nullopt);  // wider than 48 bits
  EXPECT_EQ(TSMARTRawValue::ParseStored("12abc"), std::nullopt);
  EXPECT_EQ(TSMARTRawValue::ParseStored(""), std::nullopt);

  const TSMARTRawValue wide(0x0001'0000'0007ull);
  EXPECT_TRUE(wide.SameAs(0x0001'0000'0007ll));
  EXPECT_TRUE(wide.SameAs(7));  // written by an older version
  EXPECT_FALSE(wide.SameAs(8));
  EXPECT_FALSE(TSMARTRawValue(8).SameAs(7));
  // -1 is masked to its low 48 bits.
  EXPECT_EQ(TSMARTRawValue::FromAttribute(-1).Value(), 0xFFFF'FFFF'FFFFull);  // only 48 bits
}

}  // namespace
}  // namespace kd
