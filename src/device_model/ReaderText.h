// Small text rules for the fixed-width, space-padded fields that drives return.
#pragma once

#include <string>
#include <string_view>

namespace kd::readers {

// Every character below 32 (NUL included) becomes a space.
inline std::string ControlCharsToSpaces(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return result;
}

// Removes spaces (code 32 only) at both ends.
inline std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Swaps characters 1 and 2, 3 and 4, ...; a final odd character stays.
inline std::string SwapCharPairs(std::string text) {
  for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return text;
}

}  // namespace kd::readers
