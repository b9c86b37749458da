#include "device_access/SenseData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_access/ATAPassThroughError.h"

namespace kd {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

// Descriptor-format sense, key ABORTED COMMAND, with one ATA Status Return descriptor
// (error 04h, count 01h, LBA 00 4F C2, device A0h, status 51h).
const Bytes kDescriptorSense = {0x72, 0x0B, 0x00, 0x00, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                                0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x51};
const TATAStatusDescriptor kExpected = {0x09, 0x0C, 0x00, 0x04, 0x00, 0x01, 0x00,
                                        0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x51};

TEST(SenseData, DecodesKeyAndAdditionalSenseInBothFormats) {
  const struct {
    Bytes Sense;
    TSenseSummary Expected;
  } cases[] = {
      {{0x70, 0, 0x25, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x01}, {true, false, 0x05, 0x20, 0x01}},
      {{0xF1, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00}, {true, false, 0x03, 0x11, 0x00}},
      {{0x72, 0x01, 0x00, 0x1D}, {true, true, 0x01, 0x00, 0x1D}},
      {{0x70, 0, 0x06}, {true, false, 0x06, 0, 0}},  // short fixed answer
      {{0x72, 0x01, 0x00}, {}},                      // too short for ASCQ
      {{0x00, 0x00, 0x05, 0x00}, {}},                // no sense data
      {{}, {}},
  };
  for (const auto& c : cases) {
    const TSenseSummary s = DecodeSense(c.Sense);
    EXPECT_EQ(s.Valid, c.Expected.Valid);
    EXPECT_EQ(s.Descriptor, c.Expected.Descriptor);
    EXPECT_EQ(s.Key, c.Expected.Key);
    EXPECT_EQ(s.ASC, c.Expected.ASC);
    EXPECT_EQ(s.ASCQ, c.Expected.ASCQ);
  }
}

TEST(SenseData, FindsTheATAStatusReturnDescriptorWhereverItIs) {
  EXPECT_EQ(FindATAStatusReturn(kDescriptorSense), kExpected);

  // Behind an information descriptor (00h, 12 bytes in all).
  Bytes twoDescriptors = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 26, 0x00, 0x0A,
                          0x80, 0,    0,    0,    0, 0, 0, 0,  0,    0};
  twoDescriptors.insert(twoDescriptors.end(), kDescriptorSense.begin() + 8, kDescriptorSense.end());
  EXPECT_EQ(FindATAStatusReturn(twoDescriptors), kExpected);
}

TEST(SenseData, RebuildsTheRegistersOfFixedFormatSense) {
  // INFORMATION: error 04h, status 51h, device A0h, count 01h; COMMAND-SPECIFIC: extend, LBA.
  const Bytes fixed = {0xF0, 0, 0x0B, 0x04, 0x51, 0xA0, 0x01, 10, 0x80, 0x00, 0x4F, 0xC2, 0, 0};
  TATAStatusDescriptor expected = kExpected;
  expected[2] = 0x01;  // extend
  EXPECT_EQ(FindATAStatusReturn(fixed), expected);
}

TEST(SenseData, TruncatedOrForeignSenseYieldsNoRegisters) {
  // The descriptor is cut by the additional length, by the bytes received, or is missing.
  Bytes cut = kDescriptorSense;
  cut[7] = 0x0D;
  EXPECT_FALSE(FindATAStatusReturn(cut));
  EXPECT_FALSE(FindATAStatusReturn(std::span(kDescriptorSense).first(21)));
  EXPECT_FALSE(FindATAStatusReturn(Bytes{0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}));
  // A descriptor whose length byte would run past the end must not be followed.
  EXPECT_FALSE(FindATAStatusReturn(Bytes{0x72, 0, 0, 0, 0, 0, 0, 6, 0x00, 0xFF, 0, 0, 0, 0}));
  EXPECT_FALSE(FindATAStatusReturn(Bytes{0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0}));
  EXPECT_FALSE(FindATAStatusReturn(Bytes{0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(FindATAStatusReturn({}));
}

TEST(ATAPassThroughError, DescriptorComesFromTheSenseOrBytes8To21) {
  std::array<uint8_t, kSenseSize> sense{};
  std::copy(kDescriptorSense.begin(), kDescriptorSense.end(), sense.begin());
  const ESCSI_ATA_PASS_THROUGH fromDescriptor(ESCSI_ATA_PASS_THROUGH::DescriptorFromSense(sense));
  EXPECT_EQ(fromDescriptor.Descriptor, kExpected);
  EXPECT_STREQ(fromDescriptor.what(), "Device error detected 51/04 (ABR)");

  // No recognisable sense: bytes 8 to 21 as they stand.
  std::array<uint8_t, kSenseSize> raw{};
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i);
  const auto d = ESCSI_ATA_PASS_THROUGH::DescriptorFromSense(raw);
  EXPECT_THAT(d, ElementsAreArray({8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  EXPECT_STREQ(ESCSI_ATA_PASS_THROUGH(d).what(), "Device error detected 15/0B (AMN;TON;<bit3>)");
}

}  // namespace
}  // namespace kd
