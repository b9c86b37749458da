// The INI text format of the settings, language and device files, as pure functions over the
// bytes of a whole file. The file layer (IniFile.h) reads a file, calls these, and writes the
// result back.
//
// Format:
// - Lines end with "\n" or "\r\n"; a UTF-8 byte order mark before the first line is skipped.
//   Spaces and tabs around a line, a section name, a key and a value are not part of them.
// - "[NAME]" opens section NAME (text after the closing bracket is ignored). A line that begins
//   with "[" but has no "]" is not a section header; it is ignored and does not end the section.
// - "KEY=VALUE" (split at the first "=") is a key line. Lines without "=", with an empty key, or
//   beginning with ";" or "#" are ignored. Key lines before the first section belong nowhere.
// - Section and key names match without regard to ASCII letter case. A section may be split
//   over several blocks with the same name; they count as one, in file order.
// - Duplicate keys: the first one wins for reads, and a write replaces the first one.
// - A write changes only the one line it concerns (or inserts one), so comments, unknown
//   sections, order and line endings of the rest of the file stay as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kd::ini {

// Longest value a read returns, in bytes; a longer value is cut there (and back to the start of
// a UTF-8 sequence so that no character is split).
inline constexpr size_t MaxValueLength = 2047;

// ASCII case-insensitive name comparison.
bool SameName(std::string_view a, std::string_view b);

// The first `maxBytes` bytes of `text`, shortened further so that the cut does not split a
// UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// Names a write can store so that a read finds them again: after trimming, a section is
// non-empty and holds no "]" or line break; a key is non-empty, holds no "=" or line break and
// does not begin with "[", ";" or "#".
bool IsValidSectionName(std::string_view section);
bool IsValidKeyName(std::string_view key);

// The value of the first matching key, cut to MaxValueLength; nullopt when missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

bool HasSection(std::string_view text, std::string_view section);

// Section names in file order, each once (first spelling).
std::vector<std::string> SectionNames(std::string_view text);

// Key names of a section in file order, each once (first spelling).
std::vector<std::string> KeyNames(std::string_view text, std::string_view section);

// The text with the key set to `value`. A value cannot hold a line break: CR and LF become
// spaces. The names must be valid (checked by the caller).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// The text without any block of the section.
std::string EraseSection(std::string_view text, std::string_view section);

// The text without any line of the key in the section.
std::string EraseKey(std::string_view text, std::string_view section, std::string_view key);

}  // namespace kd::ini
