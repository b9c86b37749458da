#include "device_access/UsbDescriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kd {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TBytes Endpoint(uint8_t address, uint16_t size) {
  return {7, 5, address, 2, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0};
}

// A configuration descriptor around the given descriptors, with a correct wTotalLength.
TBytes Configuration(std::initializer_list<TBytes> body) {
  TBytes inner = Concat(body);
  const size_t total = 9 + inner.size();
  TBytes config{9,    2, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), 1, 1, 0,
                0x80, 50};
  config.insert(config.end(), inner.begin(), inner.end());
  return config;
}

const TBytes kInterface{9, 4, 0, 0, 3, 8, 6, 0x50, 0};

struct TPacketCase {
  const char* Name;
  TBytes Configuration;
  uint32_t Expected;
};

class MaxPacketSizeTest : public testing::TestWithParam<TPacketCase> {};

TEST_P(MaxPacketSizeTest, SmallestNonZeroEndpoint) {
  const auto& c = GetParam();
  EXPECT_EQ(SmallestMaxPacketSize(c.Configuration), c.Expected);
}

TBytes WithByte(TBytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TBytes Truncated(TBytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

const TBytes kThreeEndpoints =
    Configuration({kInterface, Endpoint(0x81, 512), Endpoint(0x02, 0), Endpoint(0x83, 64)});

INSTANTIATE_TEST_SUITE_P(
    Walks, MaxPacketSizeTest,
    testing::Values(
        TPacketCase{"ZeroIsIgnored", kThreeEndpoints, 64},
        TPacketCase{"NoEndpoints", Configuration({kInterface}), 0}, TPacketCase{"Empty", {}, 0},
        // An audio endpoint is 9 bytes long; the walk follows bLength and finds the next one.
        TPacketCase{
            "LongEndpoint",
            Configuration({kInterface, {9, 5, 0x81, 1, 0xC0, 0x00, 1, 0, 0}, Endpoint(0x02, 64)}),
            64},
        TPacketCase{"ClassDescriptorBetween",
                    Configuration({kInterface, {5, 0x24, 0, 0x10, 1}, Endpoint(0x81, 8)}), 8},
        // bLength 0 ends the walk: the endpoint after it is not reached.
        TPacketCase{"ZeroLengthEnds",
                    Configuration({kInterface, {0, 0x24, 0, 0}, Endpoint(0x81, 8)}), 0},
        // Fewer bytes than wTotalLength claims: walk what is there, never past it.
        TPacketCase{"ShortBuffer", Truncated(kThreeEndpoints, 9 + 9 + 7 + 3), 512},
        TPacketCase{"EndpointCutInHalf", Truncated(kThreeEndpoints, 9 + 9 + 5), 0},
        // wTotalLength shorter than the bytes: what lies beyond it is not part of the walk.
        TPacketCase{"TotalLengthBounds", WithByte(kThreeEndpoints, 2, 9 + 9 + 7), 512},
        // An endpoint whose bLength does not cover wMaxPacketSize does not count.
        TPacketCase{"EndpointTooShort", Configuration({{4, 5, 0x81, 2}, Endpoint(0x81, 16)}), 16},
        // A bLength running past the end stops the walk without reading beyond it.
        TPacketCase{"LengthPastEnd", Configuration({{255, 5, 0x81, 2}}), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UsbDescriptorsTest, ConfigurationTotalLengthNeedsAHeader) {
  EXPECT_EQ(ConfigurationTotalLength(kThreeEndpoints), kThreeEndpoints.size());
  EXPECT_EQ(ConfigurationTotalLength(TBytes{9, 2, 0x20}), std::nullopt);
  EXPECT_EQ(ConfigurationTotalLength(TBytes{9, 4, 0x20, 0}), std::nullopt);
}

TEST(UsbDescriptorsTest, ConfigurationsInRawDescriptors) {
  const TBytes device(18, 0);
  const TBytes first = Configuration({kInterface, Endpoint(0x81, 512)});
  const TBytes second = Configuration({kInterface, Endpoint(0x81, 64), Endpoint(0x02, 64)});
  const TBytes raw = Concat({device, first, second});
  auto bytesOf = [](std::optional<std::span<const uint8_t>> s) {
    return s ? TBytes(s->begin(), s->end()) : TBytes{0xEE};
  };

  EXPECT_EQ(bytesOf(FindRawConfiguration(raw, 0)), first);
  EXPECT_EQ(bytesOf(FindRawConfiguration(raw, 1)), second);
  EXPECT_EQ(FindRawConfiguration(raw, 2), std::nullopt);
  // The second one cut short: what is there.
  EXPECT_EQ(bytesOf(FindRawConfiguration(Truncated(raw, raw.size() - 3), 1)),
            Truncated(second, second.size() - 3));
  // A wTotalLength of 0 would never advance: nothing after it can be found.
  EXPECT_EQ(FindRawConfiguration(WithByte(WithByte(raw, 20, 0), 21, 0), 1), std::nullopt);
  EXPECT_EQ(FindRawConfiguration(Truncated(raw, 18), 0), std::nullopt);
  EXPECT_EQ(FindRawConfiguration({}, 0), std::nullopt);
}

struct TLanguageCase {
  const char* Name;
  TBytes Descriptor;
  uint16_t Expected;
};

class LanguageIdTest : public testing::TestWithParam<TLanguageCase> {};

TEST_P(LanguageIdTest, Chooses) {
  const auto& c = GetParam();
  EXPECT_EQ(ChooseLanguageId(std::span<const uint8_t>(c.Descriptor)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LanguageIdTest,
    testing::Values(TLanguageCase{"UsEnglishFirstChoice", {6, 3, 0x07, 0x04, 0x09, 0x04}, 0x0409},
                    TLanguageCase{"UkEnglishNext", {6, 3, 0x0C, 0x04, 0x09, 0x08}, 0x0809},
                    TLanguageCase{"UsBeatsUk", {6, 3, 0x09, 0x08, 0x09, 0x04}, 0x0409},
                    TLanguageCase{"LowByteNine", {6, 3, 0x07, 0x04, 0x09, 0x0C}, 0x0C09},
                    TLanguageCase{"LowByteOne", {6, 3, 0x07, 0x04, 0x01, 0x04}, 0x0401},
                    TLanguageCase{"FirstOtherwise", {6, 3, 0x07, 0x04, 0x0C, 0x04}, 0x0407},
                    TLanguageCase{"OnlyGerman", {4, 3, 0x07, 0x04}, 0x0407},
                    TLanguageCase{"Empty", {2, 3}, 0}, TLanguageCase{"NoBytes", {}, 0},
                    // bLength bounds the list: the 0409h after it is not part of it.
                    TLanguageCase{"BoundedByLength", {4, 3, 0x07, 0x04, 0x09, 0x04}, 0x0407},
                    // A bLength beyond the bytes: only whole LANGIDs that are there count.
                    TLanguageCase{"LengthPastEnd", {255, 3, 0x07, 0x04, 0x09}, 0x0407}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TStringCase {
  const char* Name;
  TBytes Descriptor;
  std::string Expected;
};

class StringDescriptorTest : public testing::TestWithParam<TStringCase> {};

TEST_P(StringDescriptorTest, Decodes) {
  const auto& c = GetParam();
  EXPECT_EQ(DecodeStringDescriptor(c.Descriptor), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringDescriptorTest,
    testing::Values(
        TStringCase{"Ascii", {8, 3, 'U', 0, 'S', 0, 'B', 0}, "USB"},
        TStringCase{"StopsAtNul", {10, 3, 'A', 0, 0, 0, 'B', 0, 'C', 0}, "A"},
        TStringCase{"BoundedByLength", {4, 3, 'A', 0, 'B', 0}, "A"},
        TStringCase{"OddLength", {5, 3, 'A', 0, 'B'}, "A"},
        TStringCase{"LatinAndCyrillic", {6, 3, 0xE9, 0x00, 0x16, 0x04}, "\xC3\xA9\xD0\x96"},
        TStringCase{"SurrogatePair", {6, 3, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        TStringCase{"LoneSurrogate", {4, 3, 0x3D, 0xD8}, "\xEF\xBF\xBD"},
        TStringCase{"ZeroFilledTail", TBytes{0xFF, 3, 'X', 0} /* rest missing */, "X"},
        TStringCase{"Empty", {}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UsbDescriptorsTest, EncodedStringsDecodeToTheSameText) {
  for (const std::string text : {"", "JMicron",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 "\xF0\x9F\x98\x80!"}) {
    EXPECT_EQ(DecodeStringDescriptor(EncodeStringDescriptor(text)), text) << text;
  }
}

TEST(UsbDescriptorsTest, EncodingCutsToWhatADescriptorHolds) {
  const auto long_text = EncodeStringDescriptor(std::string(300, 'x'));
  EXPECT_EQ(long_text.size(), 254u);
  EXPECT_EQ(long_text[0], 254);
  // A pair that would not fit whole is left out rather than split.
  const auto pairs = EncodeStringDescriptor(std::string(125, 'x') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeStringDescriptor(pairs), std::string(125, 'x'));
  // Broken UTF-8 (a lone continuation byte, a cut sequence) becomes U+FFFD.
  EXPECT_EQ(DecodeStringDescriptor(EncodeStringDescriptor("a\x80"
                                                          "b\xE2\x82")),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UsbDescriptorsTest, DeviceDescriptorFields) {
  const TBytes descriptor{18,   1,    0x00, 0x02, 0,    0, 0, 64, 0x2D,
                          0x15, 0x78, 0x05, 0x08, 0x05, 1, 2, 3,  1};
  const auto fields = ParseUSBDeviceDescriptor(descriptor);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->idVendor, 0x152D);
  EXPECT_EQ(fields->idProduct, 0x0578);
  EXPECT_EQ(fields->iManufacturer, 1);
  EXPECT_EQ(fields->iProduct, 2);
  EXPECT_EQ(fields->iSerialNumber, 3);
  EXPECT_FALSE(ParseUSBDeviceDescriptor(Truncated(descriptor, 17)));
  EXPECT_FALSE(ParseUSBDeviceDescriptor(WithByte(descriptor, 1, 2)));
}

}  // namespace
}  // namespace kd
