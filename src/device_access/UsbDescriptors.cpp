/*
 * Reads and builds USB standard descriptors held as byte spans. It pulls fields out of a device
 * descriptor, walks raw configuration data to one configuration and its endpoints, reads the
 * LANGID list and picks a language, and converts string descriptors between UTF-16LE and UTF-8.
 * Each reader checks offsets against the span before indexing and stops at bLength or wTotalLength
 * when that comes before the end of the bytes. The Encode functions produce the same layouts the
 * readers accept.
 */
#include "device_access/UsbDescriptors.h"

#include <algorithm>

namespace kd {

namespace {

// Little-endian read of two bytes. The caller must make sure offset + 1 is in range; bytes 34h 12h
// give 1234h.
uint16_t LE16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Picks the 1 to 4 byte UTF-8 form by range. For example, U+00E9 becomes C3h A9h. Its only caller
// never passes more than 10FFFFh or an unpaired surrogate.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at `pos`, advancing it; invalid input yields U+FFFD and
// consumes one byte.
uint32_t NextCodePoint(std::string_view text, size_t& pos) {
  // The caller's loop keeps pos below text.size(), so this read is in range.
  const auto b0 = static_cast<uint8_t>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t length;
  uint32_t cp;
  uint32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // A truncated sequence consumes only its lead byte, so the bytes after it are decoded on their
  // own.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0h 80h would give 0, below 80h), values past 10FFFFh and UTF-16
  // surrogates.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

}  // namespace

std::optional<TUSBDeviceFields> ParseUSBDeviceDescriptor(std::span<const uint8_t> bytes) {
  // A bLength above 18 is accepted and the extra bytes are ignored; a shorter one is not.
  if (bytes.size() < kUSBDeviceDescriptorSize || bytes[0] < kUSBDeviceDescriptorSize ||
      bytes[1] != USB_DEVICE_DESCRIPTOR_TYPE) {
    return std::nullopt;
  }
  TUSBDeviceFields f;
  f.bcdUSB = LE16(bytes, 2);
  f.bDeviceClass = bytes[4];
  f.bMaxPacketSize0 = bytes[7];
  f.idVendor = LE16(bytes, 8);
  f.idProduct = LE16(bytes, 10);
  f.bcdDevice = LE16(bytes, 12);
  f.iManufacturer = bytes[14];
  f.iProduct = bytes[15];
  f.iSerialNumber = bytes[16];
  f.bNumConfigurations = bytes[17];
  return f;
}

std::optional<uint16_t> ConfigurationTotalLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE) return std::nullopt;
  return LE16(bytes, 2);
}

std::optional<std::span<const uint8_t>> FindRawConfiguration(std::span<const uint8_t> raw,
                                                             uint8_t index) {
  // The walk starts after the device descriptor. Each earlier configuration is skipped by its
  // wTotalLength, and the n <= index bound stops it at the wanted one.
  size_t pos = kUSBDeviceDescriptorSize;
  // Each step advances by at least the 9-byte header, so the walk ends.
  for (unsigned n = 0; n <= index && pos + 4 <= raw.size(); ++n) {
    const size_t total = LE16(raw, pos + 2);
    if (total < kUSBConfigurationHeaderSize) break;
    // Example: 75 raw bytes with configurations of 32 and 25 bytes and index 1. pos goes 18 then
    // 50, and the result is subspan(50, 25).
    if (n == index) return raw.subspan(pos, std::min(total, raw.size() - pos));
    pos += total;
  }
  return std::nullopt;
}

uint32_t SmallestMaxPacketSize(std::span<const uint8_t> configuration) {
  size_t end = configuration.size();
  // Without a valid configuration header, the whole span is walked.
  if (const auto total = ConfigurationTotalLength(configuration)) {
    end = std::min<size_t>(end, *total);
  }
  uint32_t smallest = 0;
  size_t pos = 0;
  // Every step advances by a non-zero bLength, so the walk ends after at most `end` steps.
  while (pos + 2 <= end) {
    const uint8_t length = configuration[pos];
    if (length == 0) break;
    // wMaxPacketSize sits at bytes 4-5 of an endpoint descriptor. A size of 0 is skipped, so a
    // result of 0 means no endpoint had a size.
    if (configuration[pos + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= 6 && pos + 6 <= end) {
      const uint32_t size = LE16(configuration, pos + 4);
      if (size != 0 && (smallest == 0 || size < smallest)) smallest = size;
    }
    pos += length;
  }
  return smallest;
}

std::vector<uint16_t> LanguageIds(std::span<const uint8_t> descriptor0) {
  std::vector<uint16_t> ids;
  if (descriptor0.empty()) return ids;
  // bLength is capped by the bytes present, and an odd trailing byte is dropped. A bLength of 4
  // yields one id from bytes 2-3.
  const size_t end = std::min<size_t>(descriptor0[0], descriptor0.size());
  for (size_t pos = 2; pos + 2 <= end; pos += 2) ids.push_back(LE16(descriptor0, pos));
  return ids;
}

uint16_t ChooseLanguageId(std::span<const uint16_t> ids) {
  for (uint16_t id : ids)
    if (id == 0x0409) return id;
  for (uint16_t id : ids)
    if (id == 0x0809) return id;
  // Example: 0C09h passes because its low byte is 09h. 0407h fails because 07h & ~09h is 06h.
  for (uint16_t id : ids)
    if ((id & 0xFF & ~0x09) == 0) return id;
  return ids.empty() ? 0 : ids.front();
}

uint16_t ChooseLanguageId(std::span<const uint8_t> descriptor0) {
  const auto ids = LanguageIds(descriptor0);
  return ChooseLanguageId(std::span<const uint16_t>(ids));
}

std::string DecodeStringDescriptor(std::span<const uint8_t> descriptor) {
  std::string text;
  if (descriptor.empty()) return text;
  const size_t end = std::min<size_t>(descriptor[0], descriptor.size());
  for (size_t pos = 2; pos + 2 <= end; pos += 2) {
    const uint16_t unit = LE16(descriptor, pos);
    if (unit == 0) break;
    // A high surrogate followed by a low one forms one code point. D83Dh DE00h gives 10000h +
    // F400h + 200h = 1F600h.
    if (unit >= 0xD800 && unit <= 0xDBFF && pos + 4 <= end) {
      const uint16_t low = LE16(descriptor, pos + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((uint32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
        // This skips the low unit, which has already been used.
        pos += 2;
        continue;
      }
    }
    AppendUtf8(text, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
  }
  return text;
}

std::vector<uint8_t> EncodeStringDescriptor(std::string_view utf8) {
  // bLength is one byte, so 255 minus the 2-byte header leaves room for 126 units (252 bytes).
  constexpr size_t kMaxUnits = (255 - 2) / 2;
  std::vector<uint16_t> units;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const uint32_t cp = NextCodePoint(utf8, pos);
    if (cp >= 0x10000) {
      // Stopping here drops the rest of the text, so a surrogate pair is never split at the limit.
      if (units.size() + 2 > kMaxUnits) break;
      units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      if (units.size() + 1 > kMaxUnits) break;
      units.push_back(static_cast<uint16_t>(cp));
    }
  }
  std::vector<uint8_t> descriptor{static_cast<uint8_t>(2 + 2 * units.size()),
                                  USB_STRING_DESCRIPTOR_TYPE};
  for (uint16_t u : units) {
    descriptor.push_back(static_cast<uint8_t>(u & 0xFF));
    descriptor.push_back(static_cast<uint8_t>(u >> 8));
  }
  return descriptor;
}

std::vector<uint8_t> EncodeLanguageDescriptor(std::span<const uint16_t> languageIds) {
  // The same 126 cap keeps bLength at most 254, which fits its byte.
  const size_t count = std::min<size_t>(languageIds.size(), 126);
  std::vector<uint8_t> descriptor{static_cast<uint8_t>(2 + 2 * count), USB_STRING_DESCRIPTOR_TYPE};
  for (size_t i = 0; i < count; ++i) {
    descriptor.push_back(static_cast<uint8_t>(languageIds[i] & 0xFF));
    descriptor.push_back(static_cast<uint8_t>(languageIds[i] >> 8));
  }
  return descriptor;
}

}  // namespace kd
