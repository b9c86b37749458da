/*
 * Fills a language-file format without printf. It walks the format character by character and
 * copies literal text. For each conversion it takes the next argument in order, checks the
 * argument's kind against the conversion letter, and pads the field with spaces to the width.
 */
#include "foundation/LanguageFormat.h"

#include <cctype>

#include "foundation/KDError.h"

namespace kd {
namespace {

// No legitimate text pads this far; a larger width is a broken translation.
constexpr size_t kMaxWidth = 1024;

[[noreturn]] void RaiseBadFormat(const std::string& format) {
  throw EKDError(Format("Format '%s' invalid or incompatible with argument", format.c_str()));
}

}  // namespace

std::string FormatLanguageText(const std::string& format,
                               const std::vector<TFormatArgument>& arguments) {
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      result += '%';
      i = j;
      continue;
    }
    const bool left = j < format.size() && format[j] == '-';
    if (left) ++j;
    size_t width = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
      width = width * 10 + static_cast<size_t>(format[j] - '0');
      // Checked after every digit, so the width cannot grow without bound. "%2000s" raises at its
      // fourth digit, when 2000 exceeds 1024.
      if (width > kMaxWidth) RaiseBadFormat(format);
      ++j;
    }
    // A trailing "%" or "%-5", or a conversion with no argument left, raises.
    if (j >= format.size() || next >= arguments.size()) RaiseBadFormat(format);
    const char conversion = format[j];
    const TFormatArgument& argument = arguments[next++];
    std::string field;
    // Precision is not parsed, so "%.2f" reaches here with '.' as the letter and raises.
    if ((conversion == 's' || conversion == 'S') && std::holds_alternative<std::string>(argument)) {
      field = std::get<std::string>(argument);
    } else if ((conversion == 'd' || conversion == 'i' || conversion == 'u') &&
               std::holds_alternative<int64_t>(argument)) {
      field = std::to_string(std::get<int64_t>(argument));
    } else {
      RaiseBadFormat(format);
    }
    // "%-5d" with 42 gives "42   " and "%5d" gives "   42". A field longer than the width is kept
    // whole.
    const std::string pad(width > field.size() ? width - field.size() : 0, ' ');
    result += left ? field + pad : pad + field;
    // Points i at the conversion letter; the loop's ++i then resumes after it.
    i = j;
  }
  return result;
}

}  // namespace kd
