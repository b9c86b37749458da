// The INI text parser and editor on arbitrary bytes.
//
// Input: three length bytes, then a section name, a key and a value of those lengths, then the
// file's text. Besides running every reader, it checks the editor's promises: a value written
// with valid names reads back (trimmed, with line breaks as spaces), no other key of the file
// changes its value, and an erased section or key is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/IniText.h"
#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace {

std::string_view Take(std::string_view& input, size_t count) {
  const std::string_view part = input.substr(0, count);
  input.remove_prefix(part.size());
  return part;
}

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string ExpectedReadBack(std::string_view value) {
  std::string stored(value);
  for (char& c : stored) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return std::string(kd::ini::CutUtf8(Trim(stored), kd::ini::MaxValueLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 3) return 0;
  const size_t sectionLength = static_cast<uint8_t>(input[0]) % 16;
  const size_t keyLength = static_cast<uint8_t>(input[1]) % 16;
  const size_t valueLength = static_cast<uint8_t>(input[2]) % 64;
  input.remove_prefix(3);
  const std::string_view section = Take(input, sectionLength);
  const std::string_view key = Take(input, keyLength);
  const std::string_view value = Take(input, valueLength);
  const std::string_view text = input;

  using namespace kd::ini;
  (void)FindValue(text, section, key);
  (void)HasSection(text, section);
  const auto sections = SectionNames(text);
  if (HasSection(EraseSection(text, section), section)) std::abort();
  if (FindValue(EraseKey(text, section, key), section, key)) std::abort();
  (void)kd::ParseInteger(value);
  try {
    (void)kd::HexTextToChars(value);
  } catch (const kd::EKDError&) {
  }

  if (!IsValidSectionName(section) || !IsValidKeyName(key)) return 0;
  const std::string written = SetValue(text, section, key, value);
  if (FindValue(written, section, key) != ExpectedReadBack(value)) std::abort();

  // Every other key keeps its value (a bounded sample, so huge inputs stay fast).
  size_t checked = 0;
  for (const std::string& name : sections) {
    for (const std::string& other : KeyNames(text, name)) {
      if (++checked > 64) return 0;
      if (SameName(name, Trim(section)) && SameName(other, Trim(key))) continue;
      if (FindValue(written, name, other) != FindValue(text, name, other)) std::abort();
    }
  }
  if (!HasSection(written, section)) std::abort();
  return 0;
}
