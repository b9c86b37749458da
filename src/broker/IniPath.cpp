/*
 * Turns a requested file name into a folder and a file below the file directory. It refuses names
 * outside the directory, names with "." or ".." components, and files without a kept extension. It
 * also checks section, key and value text for length, line breaks, NUL and UTF-8. All of this is
 * string work; the file system is not touched.
 */
#include "broker/IniPath.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace kd {
namespace {

constexpr std::array<std::string_view, 3> kExtensions = {".ini", ".dev", ".lng"};

[[noreturn]] void RefusePath(const std::string& fileName, const char* reason) {
  throw EKDError(Format("File \"%s\" %s", fileName.c_str(), reason));
}

// The name must be longer than the extension, so a file named just ".ini" is refused.
bool IsKeptFile(std::string_view name) {
  for (auto extension : kExtensions) {
    if (name.size() > extension.size() && EndsWith(name, extension)) return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t length;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C3 A9 gives length 2 and code 3 << 6 | 29h = E9h, which is at least 80h, so it
    // passes. C0 80 gives code 0, an overlong NUL, and is refused.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

TIniTarget CheckIniPath(const std::string& fileDirectory, const std::string& fileName) {
  // With "/" as the directory the prefix is just "/" instead of "//".
  const std::string prefix = fileDirectory == "/" ? "/" : fileDirectory + "/";
  if (fileName.find('\0') != std::string::npos || fileName.compare(0, prefix.size(), prefix) != 0) {
    RefusePath(fileName, "is outside the service's file directory");
  }
  // The prefix ends with "/", so rfind always finds one, and Name is whatever follows the last
  // slash.
  const size_t slash = fileName.rfind('/');
  TIniTarget target;
  target.Name = fileName.substr(slash + 1);
  if (!IsKeptFile(target.Name)) RefusePath(fileName, "is not a settings, device or language file");

  // The folders between the directory and the file, each a plain name.
  std::string_view rest = std::string_view(fileName).substr(prefix.size());
  // Example: directory "/opt/r" and "/opt/r/lang//en.lng" give Name "en.lng" and rest "lang//".
  // That yields Folder "lang", since empty components are skipped.
  rest = rest.substr(0, rest.size() - target.Name.size());
  while (!rest.empty()) {
    const size_t end = rest.find('/');
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (component.empty()) continue;
    if (component == "." || component == "..") {
      RefusePath(fileName, "is outside the service's file directory");
    }
    if (!target.Folder.empty()) target.Folder += '/';
    target.Folder += component;
  }
  return target;
}

void CheckIniText(std::string_view text, const char* what) {
  if (text.size() > kMaxIniTextLength ||
      text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos ||
      !IsValidUtf8(text)) {
    throw EKDError(Format("Invalid INI %s", what));
  }
}

}  // namespace kd
