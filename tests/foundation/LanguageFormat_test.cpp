/*
 * Checks FormatLanguageText against a table of formats and arguments. Each conversion must fit the
 * argument in the same position, or the call throws EKDError instead of returning text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/KDError.h"
#include "foundation/LanguageFormat.h"

namespace kd {
namespace {

struct TFormatCase {
  const char* Format;
  std::vector<TFormatArgument> Arguments;
  const char* Expected;  // nullptr: the format is refused
};

TEST(LanguageFormats, FillOnlyConversionsThatFitTheirArguments) {
  // Extra arguments are allowed, as "no conversion" with two arguments shows. Too few arguments, a
  // swapped order, "%x", "%n", a precision on "%s", a lone trailing percent sign and a width of
  // 2000 all throw.
  const std::vector<TFormatCase> cases = {
      {"%s is running: %d%% done.", {"Short self-test", int64_t{70}},
       "Short self-test is running: 70% done."},
      {"%-6s|%4d|%i|%u", {"ab", int64_t{42}, int64_t{-3}, int64_t{5}}, "ab    |  42|-3|5"},
      {"no conversion", {"unused", int64_t{1}}, "no conversion"},
      {"%d%% then %s", {"name", int64_t{1}}, nullptr},  // a translation that swapped them
      {"%s %s", {"one", int64_t{2}}, nullptr},
      {"%s %d %d", {"one", int64_t{2}}, nullptr},  // more conversions than arguments
      {"%x", {int64_t{1}}, nullptr},
      {"%n", {int64_t{1}}, nullptr},
      {"%.3s", {"abcdef"}, nullptr},
      {"100%", {}, nullptr},
      {"%2000s", {"a"}, nullptr},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Format);
    if (c.Expected) {
      EXPECT_EQ(FormatLanguageText(c.Format, c.Arguments), c.Expected);
    } else {
      EXPECT_THROW(FormatLanguageText(c.Format, c.Arguments), EKDError);
    }
  }
}

}  // namespace
}  // namespace kd
