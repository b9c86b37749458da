/*
 * Implements the text helpers as plain scans over copies of the input. ParseInteger is the one
 * integer parser; StrToInt wraps it, and both raisers go through RaiseNotAnInteger.
 */
#include "foundation/TextHelpers.h"

#include "foundation/KDError.h"

namespace kd {
namespace {

// Returns 0 to 15, or -1 for any character that is not a hexadecimal digit, which both callers
// reject.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void RaiseNotAnInteger(std::string_view text) {
  // %.*s with the explicit length is needed because a string_view need not end in NUL.
  throw EKDError(
      Format("'%.*s' is not a valid integer value", static_cast<int>(text.size()), text.data()));
}

}  // namespace

std::string TrimLeftSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRightSpaces(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string ReplaceControlChars(std::string_view text, char replacement) {
  std::string result(text);
  for (char& c : result) {
    // The cast keeps bytes of 128 and above, such as UTF-8 sequences, from counting as negative
    // and being replaced.
    if (static_cast<unsigned char>(c) < 32) c = replacement;
  }
  return result;
}

std::string JoinStrings(const std::vector<std::string>& list, char separator) {
  std::string result;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) result += separator;
    result += list[i];
  }
  return result;
}

void SplitString(std::string_view text, std::vector<std::string>& list, char separator) {
  list.clear();
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    list.push_back(TrimSpaces(text.substr(start, at - start)));
    start = at + 1;
  }
  // The last part is kept untrimmed: "a; b" gives "a" then " b".
  if (start < text.size()) list.emplace_back(text.substr(start));
}

std::vector<std::string> SplitString(std::string_view text, char separator) {
  std::vector<std::string> list;
  SplitString(text, list, separator);
  return list;
}

std::string BytesToHexText(std::span<const uint8_t> bytes, std::string_view groupPrefix,
                           std::string_view separator, size_t groupSize) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // With an empty span the size stays 0, but the loop then never runs, so the modulo below never
  // divides by zero.
  if (groupSize == 0) groupSize = bytes.size();
  std::string result;
  result.reserve(bytes.size() * (2 + separator.size()) +
                 (groupSize ? bytes.size() / groupSize + 1 : 0) * groupPrefix.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t inGroup = i % groupSize;
    if (inGroup == 0) result += groupPrefix;
    result += kDigits[bytes[i] >> 4];
    result += kDigits[bytes[i] & 0x0F];
    // Example: bytes 12 AB 01, prefix "$", separator " ", group size 2 give "$12AB $01"; nothing
    // follows the final byte.
    if (inGroup == groupSize - 1 && i + 1 < bytes.size()) result += separator;
  }
  return result;
}

std::string BytesToHexText(const void* bytes, size_t count, std::string_view groupPrefix,
                           std::string_view separator, size_t groupSize) {
  // Returns before the span is built, so a count of 0 never touches the pointer.
  if (count == 0) return {};
  return BytesToHexText(std::span(static_cast<const uint8_t*>(bytes), count), groupPrefix,
                        separator, groupSize);
}

std::string SwapCharPairs(std::string_view text) {
  std::string result(text);
  // Example: "abc" gives "bac"; the loop stops when fewer than two characters remain.
  for (size_t i = 0; i + 1 < result.size(); i += 2) std::swap(result[i], result[i + 1]);
  return result;
}

std::string HexTextToChars(std::string_view text) {
  std::string result;
  result.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) RaiseNotAnInteger(text.substr(i, 2));
    // Example: the pair "7F" gives 7 * 16 + 15 = 127.
    result += static_cast<char>(high * 16 + low);
  }
  return result;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The sign is taken before the base prefix, so "-$10" is accepted but "$-10" is not.
  if (text.starts_with('$')) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else {
    // Decimal: accumulate in 64 bits, the range check is on the signed 32-bit result.
    if (text.empty() || text.size() > 10) return std::nullopt;
    // Ten digits keep the value below 10^10, which 64 bits hold; leading zeros count, so
    // "00000000001" is rejected.
    int64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    // Negating before the check lets "-2147483648" through while "2147483648" fails.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
  }
  // Eight digits fill exactly 32 bits, so the shifts below lose nothing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  // Negation wraps modulo 2^32: "-$1" gives 0xFFFFFFFF, which reads as -1.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  const auto value = ParseInteger(text);
  if (!value) RaiseNotAnInteger(text);
  return *value;
}

}  // namespace kd
