// USB standard descriptors as raw bytes: the device descriptor, the walk over a configuration
// descriptor, string descriptor 0 (the LANGID list) and string descriptors. Pure functions,
// bounded by the bytes they are given; none does I/O.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

constexpr size_t kUSBDeviceDescriptorSize = 18;
constexpr size_t kUSBConfigurationHeaderSize = 9;
constexpr size_t kUSBStringRequestLength = 256;

using TUSBDeviceDescriptor = std::array<uint8_t, kUSBDeviceDescriptorSize>;

// wValue of a GET_DESCRIPTOR request: the descriptor type in the high byte, the index low.
constexpr uint16_t USBDescriptorValue(uint8_t type, uint8_t index) {
  return static_cast<uint16_t>((type << 8) | index);
}

// The fields of an 18-byte device descriptor that the system reads.
struct TUSBDeviceFields {
  uint16_t bcdUSB = 0;
  uint8_t bDeviceClass = 0;
  uint8_t bMaxPacketSize0 = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  uint8_t iManufacturer = 0;
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
  uint8_t bNumConfigurations = 0;
};

// nullopt unless the bytes hold a whole device descriptor (bLength >= 18, type 1).
std::optional<TUSBDeviceFields> ParseUSBDeviceDescriptor(std::span<const uint8_t> bytes);

// wTotalLength of a configuration descriptor; nullopt when fewer than 4 bytes are given or
// the descriptor type is not 2.
std::optional<uint16_t> ConfigurationTotalLength(std::span<const uint8_t> bytes);

// Configuration `index` within a device's raw descriptors as Linux keeps them: the 18-byte
// device descriptor, then each configuration descriptor of wTotalLength bytes. Gives the
// configuration's bytes, cut to what is there when the bytes end early; nullopt when there is
// no such configuration or a wTotalLength below the 9-byte header makes the rest unreadable.
std::optional<std::span<const uint8_t>> FindRawConfiguration(std::span<const uint8_t> raw,
                                                             uint8_t index);

// The smallest non-zero wMaxPacketSize of the endpoint descriptors in a configuration
// descriptor, 0 when there is none. The walk goes from the start by each descriptor's bLength
// (7 for a standard endpoint, 9 for an audio endpoint); a bLength of 0 ends it, and so does the
// end of the bytes or of wTotalLength. An endpoint counts only when its wMaxPacketSize lies
// within both its bLength and the bytes.
uint32_t SmallestMaxPacketSize(std::span<const uint8_t> configuration);

// The LANGIDs of string descriptor 0: the 16-bit values after the two header bytes, up to
// bLength (and the bytes given).
std::vector<uint16_t> LanguageIds(std::span<const uint8_t> descriptor0);

// The language to read strings in: the first 0409h; else the first 0809h; else the first whose
// low byte has no bits outside 09h (00h, 01h, 08h, 09h); else the first of the list; 0 when the
// list is empty.
uint16_t ChooseLanguageId(std::span<const uint16_t> languageIds);
uint16_t ChooseLanguageId(std::span<const uint8_t> descriptor0);

// The text of a string descriptor in UTF-8: the UTF-16LE code units after the two header
// bytes up to the first NUL, bLength or the end of the bytes, whichever comes first. An
// unpaired surrogate becomes U+FFFD.
std::string DecodeStringDescriptor(std::span<const uint8_t> descriptor);

// A string descriptor for a UTF-8 text (what a device would send). The text is cut to the 126
// code units a descriptor can hold (never inside a surrogate pair); invalid UTF-8 bytes become
// U+FFFD.
std::vector<uint8_t> EncodeStringDescriptor(std::string_view utf8);

// String descriptor 0 listing the given LANGIDs (at most 126).
std::vector<uint8_t> EncodeLanguageDescriptor(std::span<const uint16_t> languageIds);

}  // namespace kd
