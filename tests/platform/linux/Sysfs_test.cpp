/*
 * Tests the sysfs text helpers. IsDevicePath must accept paths under /devices only when no
 * component is empty, "." or "..", and there is no trailing slash. LexicallyNormal must resolve
 * ".", ".." and repeated slashes from the text alone. NaturalLess must order names with numeric
 * runs compared by value. ParseUevent and ParseUnsigned must read KEY=value lines and bare
 * numbers, refusing anything else.
 */
#include "platform/linux/Sysfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kd::sysfs {
namespace {

TEST(SysfsTest, DevicePathsThatStayInTheTree) {
  // "a..b" is accepted because ".." is refused only as a whole component.
  for (const char* good :
       {"/devices/pci0000:00/0000:00:1f.2/ata1", "/devices/x", "/devices/a..b"}) {
    EXPECT_TRUE(IsDevicePath(good)) << good;
  }
  for (const char* bad :
       {"/devices/", "/devices", "/devices/..", "/devices/a/../../etc", "/devices/./a",
        "/devices//a", "/devices/a/", "devices/a", "/sys/devices/a", ""}) {
    EXPECT_FALSE(IsDevicePath(bad)) << bad;
  }
}

TEST(SysfsTest, LexicalNormalisation) {
  EXPECT_EQ(LexicallyNormal("/sys/class/block/../../devices/pci/block/sda"),
            "/sys/devices/pci/block/sda");
  EXPECT_EQ(LexicallyNormal("/a//b/./c/"), "/a/b/c");
  // ".." above the root stops at "/", and an empty path normalises to "/".
  EXPECT_EQ(LexicallyNormal("/a/../../.."), "/");
  EXPECT_EQ(LexicallyNormal(""), "/");
}

TEST(SysfsTest, NaturalOrder) {
  std::vector<std::string> names{"ata10", "ata2", "ata1", "host002", "host2", "host10", "a", ""};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  // "ata2" sorts before "ata10" because the digits compare by value. "host2" and "host002" share a
  // value, and the one with fewer digits comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"", "a", "ata1", "ata2", "ata10", "host2", "host002",
                                             "host10"}));
}

TEST(SysfsTest, UeventAndNumbers) {
  // Six lines give four entries: the line with an empty key and the line with no "=" are dropped,
  // while an empty value is kept.
  const auto values = ParseUevent("MAJOR=8\nDEVNAME=sda\n=x\nNOVALUE\nEMPTY=\nDEVTYPE=disk");
  EXPECT_EQ(values.size(), 4u);
  EXPECT_EQ(values.at("DEVNAME"), "sda");
  EXPECT_EQ(values.at("DEVTYPE"), "disk");
  EXPECT_EQ(values.at("EMPTY"), "");

  // Surrounding whitespace is allowed, and an optional base applies ("09" in base 16 is 9). A
  // sign, trailing text, empty input or a value past 64 bits gives nullopt.
  EXPECT_EQ(ParseUnsigned(" 32767\n"), 32767u);
  EXPECT_EQ(ParseUnsigned("09", 16), 9u);
  EXPECT_EQ(ParseUnsigned("-1"), std::nullopt);
  EXPECT_EQ(ParseUnsigned("12 kB"), std::nullopt);
  EXPECT_EQ(ParseUnsigned(""), std::nullopt);
  EXPECT_EQ(ParseUnsigned("99999999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace kd::sysfs
