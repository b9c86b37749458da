/*
 * Small file helpers for reading sysfs and procfs: bounded reads of whole files or one-line
 * attributes, number and uevent parsing, and path handling done on strings alone. The read
 * functions return nullopt on any open or read failure instead of raising. Only Exists,
 * IsDirectory, Canonical, ReadLink, ListDirectory and the readers touch the file system.
 * NaturalLess orders names with embedded numbers by their numeric value.
 */
#include "platform/linux/Sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "foundation/UniqueFd.h"

namespace kd::sysfs {

std::optional<std::string> ReadFileAt(int dirfd, const std::string& name, size_t limit) {
  // O_CLOEXEC keeps the descriptor out of child processes; O_NOCTTY stops a terminal device from
  // becoming the controlling terminal.
  TUniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return std::nullopt;
  std::string data;
  char buffer[4096];
  // Stops at limit bytes, so a longer file comes back cut short without error; EINTR retries, and
  // any other read error throws away what was read.
  while (data.size() < limit) {
    const size_t want = std::min(sizeof buffer, limit - data.size());
    const ssize_t got = ::read(fd.Get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  return data;
}

std::optional<std::string> ReadFile(const std::string& path, size_t limit) {
  // AT_FDCWD resolves relative paths against the current directory.
  return ReadFileAt(AT_FDCWD, path, limit);
}

namespace {

std::optional<std::string> StripNewline(std::optional<std::string> text) {
  // Only one trailing newline is removed, the one that ends a single-line sysfs attribute.
  if (text && !text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

}  // namespace

std::optional<std::string> ReadAttribute(const std::string& path) {
  return StripNewline(ReadFile(path));
}

std::optional<std::string> ReadAttributeAt(int dirfd, const std::string& name) {
  return StripNewline(ReadFileAt(dirfd, name));
}

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  // All-blank input gives an empty string.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<uint64_t> ParseUnsigned(std::string_view text, int base) {
  const std::string trimmed = Trim(text);
  // strtoull skips leading blanks and accepts a sign, turning "-1" into a huge value; trimming
  // first and refusing signs leaves only plain digits.
  if (trimmed.empty() || trimmed[0] == '-' || trimmed[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(trimmed.c_str(), &end, base);
  // The whole trimmed text must be used and fit in unsigned long long: "12abc" and
  // "99999999999999999999" both give nullopt.
  if (errno != 0 || end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  return static_cast<uint64_t>(value);
}

std::optional<uint64_t> ReadNumber(const std::string& path, int base) {
  const auto text = ReadFile(path);
  if (!text) return std::nullopt;
  return ParseUnsigned(*text, base);
}

std::map<std::string, std::string> ParseUevent(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    const auto eq = line.find('=');
    // Lines with no "=" or with an empty key are skipped; emplace keeps the first value of a
    // repeated key.
    if (eq != std::string_view::npos && eq > 0) {
      values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return values;
}

std::string UeventValue(const std::string& deviceDir, const std::string& key) {
  const auto text = ReadFile(deviceDir + "/uevent");
  if (!text) return {};
  const auto values = ParseUevent(*text);
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::string_view Basename(std::string_view path) {
  const auto slash = path.rfind('/');
  // "/sys/block/sda" gives "sda"; a trailing slash gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Dirname(std::string_view path) {
  const auto slash = path.rfind('/');
  // No slash gives an empty view, and so does "/sda", since nothing comes before its slash.
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash);
}

bool IsDevicePath(std::string_view path) {
  constexpr std::string_view kPrefix = "/devices/";
  // Accepts only "/devices/" paths up to PATH_MAX whose components are all non-empty and neither
  // "." nor "..", so a trailing slash or "//" is refused and the path cannot climb out of
  // /devices.
  if (path.substr(0, kPrefix.size()) != kPrefix || path.size() > PATH_MAX) return false;
  std::string_view rest = path.substr(kPrefix.size());
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool NaturalLess(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Digit runs are compared by value: leading zeros are skipped, then the longer run is larger,
    // so "sda2" sorts before "sda10".
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t i0 = i, j0 = j;
      while (i0 < a.size() && a[i0] == '0') ++i0;
      while (j0 < b.size() && b[j0] == '0') ++j0;
      size_t i1 = i0, j1 = j0;
      while (i1 < a.size() && isDigit(a[i1])) ++i1;
      while (j1 < b.size() && isDigit(b[j1])) ++j1;
      const auto na = a.substr(i0, i1 - i0), nb = b.substr(j0, j1 - j0);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      if ((i1 - i) != (j1 - j)) return (i1 - i) < (j1 - j);  // fewer leading zeros first
      i = i1, j = j1;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
    }
  }
  // When one string runs out after equal parts, the shorter comes first; equal strings compare
  // false.
  return (a.size() - i) < (b.size() - j);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as a directory.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> Canonical(const std::string& path) {
  // realpath with a null buffer allocates the result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  // A result that fills the buffer may be cut short, so it is refused; readlink does not add a
  // terminating zero, hence the explicit length.
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

// Works on text alone: "/a/./b/../c" gives "/a/c", ".." at the root is dropped, and the result is
// always absolute, "/" for empty input.
std::string LexicallyNormal(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string normal;
  for (const auto part : parts) {
    normal += '/';
    normal += part;
  }
  return normal.empty() ? "/" : normal;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  struct TCloseDir {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
  };
  std::unique_ptr<DIR, TCloseDir> dir(::opendir(path.c_str()));
  // A directory that cannot be opened looks the same as an empty one.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Names come in readdir order, unsorted.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace kd::sysfs
