// Filling the format strings of language files.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kd {

// Fills a format taken from a language file with arguments of known kinds, in order: "%s" (or
// "%S") takes a text, "%d" (also "%i", "%u") a number; a "-" flag and a width are honoured;
// "%%" is a percent sign. Arguments the format does not use are left out. Anything else
// (another conversion, a conversion of the wrong kind or without an argument left, a width
// over 1024) raises EKDError, so a bad translation never reaches printf.
using TFormatArgument = std::variant<std::string, int64_t>;
std::string FormatLanguageText(const std::string& format,
                               const std::vector<TFormatArgument>& arguments);

}  // namespace kd
