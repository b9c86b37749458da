// Text routines for the strings that drives return: fixed-width fields padded with spaces,
// byte-swapped ATA strings, control characters, hexadecimal dumps. All return new strings;
// HexTextToChars and StrToInt are the only ones that raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

// Whether `text` begins or ends with `part` (exactly, case included).
inline bool StartsWith(std::string_view text, std::string_view part) {
  return text.starts_with(part);
}
inline bool EndsWith(std::string_view text, std::string_view part) {
  return text.ends_with(part);
}

// Remove leading, trailing or both space characters (code 32 only; tabs and other white space
// stay).
std::string TrimLeftSpaces(std::string_view text);
std::string TrimRightSpaces(std::string_view text);
std::string TrimSpaces(std::string_view text);

// Every byte with a code below 32 becomes `replacement`.
std::string ReplaceControlChars(std::string_view text, char replacement);

// The items in order, separated by the one character; an empty list gives an empty text.
std::string JoinStrings(const std::vector<std::string>& list, char separator);

// Empties `list`, then cuts `text` at every `separator`. A part that ends at a separator is
// trimmed of spaces and added even when empty; the text after the last separator is added
// unchanged when it is not empty. "a ; b;;c" gives "a", "b", "", "c"; "a;" gives "a".
void SplitString(std::string_view text, std::vector<std::string>& list, char separator);
std::vector<std::string> SplitString(std::string_view text, char separator);

// Two upper-case hexadecimal digits per byte. `groupPrefix` goes before the first byte of every
// group of `groupSize` bytes, `separator` after the last byte of every group except after the
// final byte. A group size of 0 makes all bytes one group.
std::string BytesToHexText(std::span<const uint8_t> bytes, std::string_view groupPrefix,
                           std::string_view separator, size_t groupSize);
std::string BytesToHexText(const void* bytes, size_t count, std::string_view groupPrefix,
                           std::string_view separator, size_t groupSize);

// Swaps characters 1 and 2, 3 and 4, ...; a final odd character stays (ATA strings hold two
// characters per word, high byte first).
std::string SwapCharPairs(std::string_view text);

// One character per pair of hexadecimal digits; a final unpaired digit is ignored. A pair that
// is not hexadecimal raises EKDError "'<pair>' is not a valid integer value".
std::string HexTextToChars(std::string_view text);

// The integer forms of the settings files: an optional sign, then decimal digits, or
// hexadecimal digits after "$", "0x" or "0X". Decimal must fit a signed 32-bit integer;
// hexadecimal takes up to 8 digits as the 32-bit pattern ("$FFFFFFFF" is -1). Anything else,
// the empty text included, is not a number.
std::optional<int32_t> ParseInteger(std::string_view text);

// ParseInteger, raising EKDError "'<text>' is not a valid integer value" for a non-number.
int32_t StrToInt(std::string_view text);

}  // namespace kd
