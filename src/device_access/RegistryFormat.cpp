/*
 * Turns property values of a few registry types into display text, and builds NUL-terminated
 * string values and combined vendor/product names; the unnamed helpers do the trimming and NUL
 * cutting for the string cases.
 */
#include "device_access/RegistryFormat.h"

#include <cstdio>
#include <vector>

namespace kd {

namespace {

// Trims only the space character, not tabs or other whitespace; empty or all-space input gives an
// empty string.
std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string UpToNul(std::span<const uint8_t> data) {
  std::string text;
  for (uint8_t b : data) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

}  // namespace

std::string FormatRegistryValue(uint32_t type, std::span<const uint8_t> data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return UpToNul(data);
    case REG_BINARY: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string text;
      text.reserve(data.size() * 3);
      for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text.push_back(' ');
        // High nibble first: byte ABh gives "AB". Empty data gives an empty string.
        text.push_back(kHex[data[i] >> 4]);
        text.push_back(kHex[data[i] & 0x0F]);
      }
      return text;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
      uint32_t value = 0;
      // Byte i is shifted left by 8*i, so bytes 78 56 34 12 give 12345678h, printed as 305419896.
      for (size_t i = 0; i < 4 && i < data.size(); ++i) value |= uint32_t{data[i]} << (8 * i);
      return std::to_string(value);
    }
    case REG_MULTI_SZ: {
      std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
      // Dropping one trailing NUL stops a terminated list from yielding a last empty item; a
      // double-NUL ending still leaves one, which the empty check drops.
      if (!all.empty() && all.back() == '\0') all.remove_suffix(1);
      std::string joined;
      size_t start = 0;
      // The <= lets the tail after the last NUL be read as an item. Example: "a\0 b \0\0" (7
      // bytes) becomes "a\0 b \0", giving items "a", "b" and an empty one, so the result is
      // "7<bytes>a;b".
      while (start <= all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string_view::npos) end = all.size();
        std::string item = TrimSpaces(all.substr(start, end - start));
        if (!item.empty()) {
          if (!joined.empty()) joined.push_back(';');
          joined += item;
        }
        start = end + 1;
      }
      return std::to_string(data.size()) + "<bytes>" + joined;
    }
    default:
      return "Unknown type";
  }
}

// Empty text has no value; any other text gets a terminating NUL.
std::optional<TRegistryValue> StringValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  TRegistryValue value{REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
  value.Data.push_back(0);
  return value;
}

std::string JoinNames(const std::string& vendor, const std::string& product) {
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  return vendor + " " + product;
}

}  // namespace kd
