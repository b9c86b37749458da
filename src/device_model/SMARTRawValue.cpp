/*
 * Reads the stored decimal text of a S.M.A.R.T. raw-value reference back into a number for SameAs.
 */
#include "device_model/SMARTRawValue.h"

#include <charconv>

namespace kd {

std::optional<int64_t> TSMARTRawValue::ParseStored(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Inner spaces or trailing text, as in "12x", stop ptr short of end and are refused.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (value < INT32_MIN || value > static_cast<int64_t>(kMask)) return std::nullopt;
  return value;
}

}  // namespace kd
