/*
 * Table-driven test of FormatRegistryValue. Each case gives a registry type, raw bytes and the
 * expected text, and the case Name becomes the test name through the instantiation's name
 * generator.
 */
#include "device_access/RegistryFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kd {
namespace {

// Copies the characters byte for byte. Callers build the std::string with an explicit length so
// that embedded NULs survive.
std::vector<uint8_t> TextBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

struct TFormatCase {
  const char* Name;
  uint32_t Type;
  std::vector<uint8_t> Data;
  std::string Expected;
};

class RegistryFormatTest : public testing::TestWithParam<TFormatCase> {};

TEST_P(RegistryFormatTest, FormatsByType) {
  const auto& c = GetParam();
  EXPECT_EQ(FormatRegistryValue(c.Type, c.Data), c.Expected);
}

// Strings stop at the first NUL or at the end, and binary data is shown as spaced uppercase hex.
// DWORD data is read little-endian whatever the tag, with missing bytes taken as zero, so {05} is
// 5. A multi-string is prefixed by its byte count and "<bytes>", with entries trimmed, empty ones
// dropped and the rest joined by ';'. Type 11 is not handled and gives "Unknown type".
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryFormatTest,
    testing::Values(
        TFormatCase{"StringUpToNul", REG_SZ, TextBytes(std::string("Disk\0junk", 9)), "Disk"},
        TFormatCase{"StringWithoutNul", REG_SZ, TextBytes("ata"), "ata"},
        TFormatCase{"ExpandString", REG_EXPAND_SZ, TextBytes(std::string("%x%\0", 4)), "%x%"},
        TFormatCase{"RawBytes", REG_BINARY, {0x01, 0xAB}, "01 AB"},
        TFormatCase{"RawBytesEmpty", REG_BINARY, {}, ""},
        TFormatCase{"Number", REG_DWORD, {0xD2, 0x04, 0x00, 0x00}, "1234"},
        TFormatCase{"NumberFullRange", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        // The big-endian tag is read little-endian all the same.
        TFormatCase{"BigEndianTag", REG_DWORD_BIG_ENDIAN, {0xD2, 0x04, 0x00, 0x00}, "1234"},
        TFormatCase{"ShortNumber", REG_DWORD, {0x05}, "5"},
        TFormatCase{"MultiString", REG_MULTI_SZ, TextBytes(std::string("A\0B\0\0\0", 6)),
                    "6<bytes>A;B"},
        TFormatCase{"MultiStringTrimsAndDropsEmpty", REG_MULTI_SZ,
                    TextBytes(std::string(" A \0  \0B\0\0", 10)), "10<bytes>A;B"},
        TFormatCase{"MultiStringWithoutFinalNul", REG_MULTI_SZ, TextBytes(std::string("A\0B", 3)),
                    "3<bytes>A;B"},
        TFormatCase{"MultiStringEmpty", REG_MULTI_SZ, {}, "0<bytes>"},
        TFormatCase{"OtherType", 11, {1, 2, 3, 4, 5, 6, 7, 8}, "Unknown type"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kd
