/*
 * Table-driven tests of the text helpers: trimming, splitting and joining on a separator, hex text
 * in both directions, character-pair swapping, control-character replacement and integer parsing.
 * Invalid numeric text makes HexTextToChars and StrToInt throw EKDError with "'<text>' is not a
 * valid integer value". ParseInteger returns an empty optional instead.
 */
#include "foundation/TextHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/KDError.h"

namespace kd {
namespace {

using ::testing::ElementsAreArray;

TEST(TextHelpers, TrimRemovesOnlySpaceCharacters) {
  struct Case {
    std::string text, left, right, both;
  };
  // In " \tx\t " the trim stops at the first tab from each side, so only the outer spaces go.
  const Case cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\t\tx\t", "\t\tx\t", "\t\tx\t", "\t\tx\t"},  // tabs are not spaces
      {" \tx\t ", "\tx\t ", " \tx\t", "\tx\t"},
      {"   ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: [" + c.text + "]");
    EXPECT_EQ(TrimLeftSpaces(c.text), c.left);
    EXPECT_EQ(TrimRightSpaces(c.text), c.right);
    EXPECT_EQ(TrimSpaces(c.text), c.both);
  }
}

TEST(TextHelpers, SplitStringTrimsSeparatedPartsAndKeepsTheRemainderAsItIs) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a ; b;;c", {"a", "b", "", "c"}},  {"a;", {"a"}}, {";", {""}}, {"", {}},
      {" x ;  y ", {"x", "  y "}},  // the text after the last separator is not trimmed
      {"no separator", {"no separator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: [" + c.text + "]");
    // The list starts with a stale entry to show that SplitString replaces the list's contents
    // rather than appending to them.
    std::vector<std::string> list = {"stale"};
    SplitString(c.text, list, ';');
    EXPECT_THAT(list, ElementsAreArray(c.items));
  }
}

TEST(TextHelpers, JoinStrings) {
  EXPECT_EQ(JoinStrings({}, ';'), "");
  EXPECT_EQ(JoinStrings({"a"}, ';'), "a");
  EXPECT_EQ(JoinStrings({"AMN", "", "UNC"}, ';'), "AMN;;UNC");
}

TEST(TextHelpers, BytesToHexTextGroups) {
  const uint8_t bytes[] = {0x01, 0xAB, 0x20, 0xFF, 0x0C};
  struct Case {
    size_t count;
    std::string prefix, separator;
    size_t group;
    std::string expected;
  };
  // The prefix opens every group and the separator goes only between groups. A group of 2 prints
  // two bytes per group; a group of 0 puts all bytes in one group.
  const Case cases[] = {
      {3, "", " ", 1, "01 AB 20"},
      {5, "0x", ", ", 2, "0x01AB, 0x20FF, 0x0C"},  // no separator after the final byte
      {4, "[", "] ", 2, "[01AB] [20FF"},
      {5, "$", "-", 0, "$01AB20FF0C"},  // group size 0: one group
      {0, "$", " ", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(BytesToHexText(bytes, c.count, c.prefix, c.separator, c.group), c.expected);
  }
}

TEST(TextHelpers, SwapCharPairsAndReplaceControlChars) {
  // Adjacent characters trade places pair by pair and a final odd character stays: "aD" becomes
  // "Da", "si" becomes "is", " k" becomes "k ", and "n" is kept.
  EXPECT_EQ(SwapCharPairs("aDsi kn"), "Daisk n");
  EXPECT_EQ(SwapCharPairs("abcd"), "badc");
  EXPECT_EQ(SwapCharPairs(""), "");
  // Only codes below 32 change; DEL and the bytes of UTF-8 characters stay.
  EXPECT_EQ(ReplaceControlChars("a\tb\x01\x1f c\x7f\xC3\xA9", '.'), "a.b.. c\x7f\xC3\xA9");
}

TEST(TextHelpers, HexTextToChars) {
  // Digits are read two at a time: "41" gives 'A', and the lone trailing "4" is dropped.
  EXPECT_EQ(HexTextToChars("414"), "A");  // the final unpaired digit is ignored
  EXPECT_EQ(HexTextToChars("4142ff00"), std::string("AB\xff\0", 4));
  EXPECT_EQ(HexTextToChars(""), "");
  // "41 4" fails because " 4" forms a pair, and a sign or "x" inside a pair is refused as well.
  for (const char* bad : {"4G", "41 4", "+1", "x1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(HexTextToChars(bad), EKDError);
  }
  try {
    // The message names only the failing pair "4G", not the whole text.
    HexTextToChars("414G");
    FAIL();
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "'4G' is not a valid integer value");
  }
}

TEST(TextHelpers, ParseIntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"60", 60},
      {"0x3C", 60},
      {"0X3c", 60},
      {"$3C", 60},
      {"-5", -5},
      {"+7", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},  // out of range
      {"99999999999", std::nullopt},
      {"$FFFFFFFF", -1},  // hexadecimal is the 32-bit pattern
      {"0x100000000", std::nullopt},
      {"abc", std::nullopt},
      {"yes", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
  };
  // The prefixes "0x", "0X" and "$" select hexadecimal. A prefix or sign with no digits, trailing
  // letters and a decimal point all give an empty optional.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text), c.value);
  }
  // StrToInt reads the same "$" hexadecimal form and throws the same message wording as
  // HexTextToChars for text it cannot read.
  EXPECT_EQ(StrToInt("$10"), 16);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace kd
