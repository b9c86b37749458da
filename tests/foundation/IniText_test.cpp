#include "foundation/IniText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace kd::ini {
namespace {

using ::testing::ElementsAre;

// One file with every rule of the format in it.
const std::string kMixed =
    "; a comment line\n"
    "orphan=before any section\n"
    "[Alpha]\n"
    "Key=1\n"
    "  spaced key  =  spaced value  \n"
    "KEY=second duplicate\n"
    "# another comment=not a key\n"
    "[Beta] text after the bracket\n"
    "Key=beta\n"
    "empty=\n"
    "[alpha]\n"
    "Later=from the second block\n"
    "[Broken\n"
    "Inside=still alpha\n"
    "no equals sign\n"
    "=no key\n";

TEST(IniText, ReadRules) {
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Alpha", "Key", "1"},                        // the first of duplicate keys wins
      {"ALPHA", "key", "1"},                        // names match without regard to case
      {"Alpha", "Spaced Key", "spaced value"},      // spaces around key and value are trimmed
      {"alpha", "later", "from the second block"},  // a section may come in several blocks
      {"Alpha", "Inside", "still alpha"},           // "[Broken" is no section header
      {"Broken", "Inside", std::nullopt},
      {"Beta", "Key", "beta"},
      {"Beta", "empty", ""},                         // present but empty
      {"Alpha", "orphan", std::nullopt},             // keys before the first section belong nowhere
      {"Alpha", "# another comment", std::nullopt},  // comment lines are not key lines
      {"Alpha", "no equals sign", std::nullopt},
      {"Gamma", "Key", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(FindValue(kMixed, c.section, c.key), c.value);
  }
  EXPECT_TRUE(HasSection(kMixed, "beta"));
  EXPECT_FALSE(HasSection(kMixed, "Broken"));
  EXPECT_THAT(SectionNames(kMixed), ElementsAre("Alpha", "Beta"));
  EXPECT_THAT(KeyNames(kMixed, "alpha"), ElementsAre("Key", "spaced key", "Later", "Inside"));
}

TEST(IniText, LineEndingsAndByteOrderMark) {
  const std::string crlf = "\xEF\xBB\xBF[S]\r\nK=v\r\n[T]\r\nX=1";
  EXPECT_EQ(FindValue(crlf, "S", "K"), "v");
  EXPECT_EQ(FindValue(crlf, "T", "X"), "1");
  // Added lines follow the file's own line breaks; the mark stays.
  EXPECT_EQ(SetValue(crlf, "S", "N", "new"), "\xEF\xBB\xBF[S]\r\nK=v\r\nN=new\r\n[T]\r\nX=1");
  EXPECT_EQ(SetValue(crlf, "T", "Y", "2"), "\xEF\xBB\xBF[S]\r\nK=v\r\n[T]\r\nX=1\r\nY=2\r\n");
  EXPECT_EQ(SetValue(crlf, "S", "k", "w"), "\xEF\xBB\xBF[S]\r\nk=w\r\n[T]\r\nX=1");
  // A last line ending in a lone CR only needs the LF, or its value would gain a CR.
  const std::string loneCr = "[S]\r\nk=v\r";
  EXPECT_EQ(SetValue(loneCr, "T", "x", "1"), "[S]\r\nk=v\r\n[T]\r\nx=1\r\n");
  EXPECT_EQ(SetValue(loneCr, "S", "x", "1"), "[S]\r\nk=v\r\nx=1\r\n");
  EXPECT_EQ(FindValue(SetValue(loneCr, "S", "x", "1"), "S", "k"), "v");
}

TEST(IniText, WriteChangesOnlyItsOwnLine) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  };
  const std::string text =
      "; keep me\n"
      "[MAIN]\n"
      "INIT=1\n"
      "\n"
      "[5]\n"
      "VALUE=100\n"
      "VALUE=duplicate\n"
      "; trailing comment of 5\n"
      "\n"
      "[Unknown]\n"
      "x = y\n"
      "[main]\n"
      "LATER=2\n";
  const Case cases[] = {
      {"replace the first duplicate", "5", "value", "99",
       "; keep me\n[MAIN]\nINIT=1\n\n[5]\nvalue=99\nVALUE=duplicate\n; trailing comment of 5\n\n"
       "[Unknown]\nx = y\n[main]\nLATER=2\n"},
      {"replace in a later block", "MAIN", "later", "3",
       "; keep me\n[MAIN]\nINIT=1\n\n[5]\nVALUE=100\nVALUE=duplicate\n; trailing comment of 5\n\n"
       "[Unknown]\nx = y\n[main]\nlater=3\n"},
      {"new key after the last key of the first block", "main", "ICON", "0",
       "; keep me\n[MAIN]\nINIT=1\nICON=0\n\n[5]\nVALUE=100\nVALUE=duplicate\n"
       "; trailing comment of 5\n\n[Unknown]\nx = y\n[main]\nLATER=2\n"},
      {"new section at the end", "10", "CHECKED", "1",
       "; keep me\n[MAIN]\nINIT=1\n\n[5]\nVALUE=100\nVALUE=duplicate\n; trailing comment of 5\n\n"
       "[Unknown]\nx = y\n[main]\nLATER=2\n[10]\nCHECKED=1\n"},
      {"a line break cannot enter the file", "5", "VALUE", "a\r\n[MAIN]\nINIT=0",
       "; keep me\n[MAIN]\nINIT=1\n\n[5]\nVALUE=a  [MAIN] INIT=0\nVALUE=duplicate\n"
       "; trailing comment of 5\n\n[Unknown]\nx = y\n[main]\nLATER=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = SetValue(text, c.section, c.key, c.value);
    EXPECT_EQ(written, c.expected);
  }
  EXPECT_EQ(SetValue("", "S", "K", "v"), "[S]\nK=v\n");
  EXPECT_EQ(SetValue("[S]", "S", "K", "v"), "[S]\nK=v\n");
  EXPECT_EQ(SetValue("x=1", "S", "K", "v"), "x=1\n[S]\nK=v\n");
}

TEST(IniText, EraseSectionAndKey) {
  const std::string text = "; head\n[A]\nk=1\nk=2\nj=3\n[B]\nk=4\n[a]\nk=5\n";
  EXPECT_EQ(EraseSection(text, "a"), "; head\n[B]\nk=4\n");
  EXPECT_EQ(EraseKey(text, "A", "K"), "; head\n[A]\nj=3\n[B]\nk=4\n[a]\n");
  EXPECT_EQ(EraseSection(text, "missing"), text);
}

TEST(IniText, LongValuesAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(FindValue("[S]\nK=" + std::string(3000, 'x'), "S", "K"), std::string(2047, 'x'));
  // "é" is two bytes; cutting at 2047 would split it, so it goes whole.
  const std::string accented = std::string(2046, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(FindValue("[S]\nK=" + accented, "S", "K"), std::string(2046, 'x'));
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 4), "ab");  // "€" is three bytes
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
}

TEST(IniText, NamesThatCouldNotBeReadBackAreInvalid) {
  for (const char* good : {"MAIN", "5", " spaced ", "LNG_ABOUT", "a[b"}) {
    EXPECT_TRUE(IsValidSectionName(good)) << good;
    EXPECT_TRUE(IsValidKeyName(good)) << good;
  }
  for (const char* bad : {"", "  ", "a]b", "a\nb", "a\rb"}) EXPECT_FALSE(IsValidSectionName(bad));
  for (const char* bad : {"", " ", "a=b", "a\nb", "[k", ";k", "#k"})
    EXPECT_FALSE(IsValidKeyName(bad));
}

TEST(IniText, MalformedTextReadsAsMissing) {
  std::mt19937 random(12345);
  std::string junk(1 << 16, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  std::string hugeLine(10 << 20, 'A');  // a 10 MB line with no break
  hugeLine += "\n[S]\nK=after the long line\n";
  const std::string unclosed = "[S\nK=v\n[S\n";

  const std::string* texts[] = {&junk, &hugeLine, &unclosed};
  for (const std::string* text : texts) {
    EXPECT_EQ(FindValue(*text, "X", "K"), std::nullopt);
    EXPECT_FALSE(HasSection(*text, "X"));
    (void)SectionNames(*text);
    (void)KeyNames(*text, "S");
    // A write to junk still gives a file that reads back the value.
    EXPECT_EQ(FindValue(SetValue(*text, "X", "K", "v"), "X", "K"), "v");
  }
  EXPECT_EQ(FindValue(hugeLine, "S", "K"), "after the long line");
  EXPECT_EQ(FindValue(unclosed, "S", "K"), std::nullopt);
}

}  // namespace
}  // namespace kd::ini
