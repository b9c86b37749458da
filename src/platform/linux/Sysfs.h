// Small helpers for reading sysfs: bounded attribute reads (also relative to an open
// directory), uevent files, numbers, safe instance paths and the natural order of names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kd::sysfs {

// Largest attribute read by default; sysfs text attributes are at most a page.
constexpr size_t kAttributeLimit = 4096;

// The bytes of a file, at most `limit`; nullopt when it cannot be opened or read. `dirfd` may
// be AT_FDCWD for a path of its own.
std::optional<std::string> ReadFileAt(int dirfd, const std::string& name,
                                      size_t limit = kAttributeLimit);
std::optional<std::string> ReadFile(const std::string& path, size_t limit = kAttributeLimit);

// A text attribute without its final newline.
std::optional<std::string> ReadAttribute(const std::string& path);
std::optional<std::string> ReadAttributeAt(int dirfd, const std::string& name);

// A text with its blanks (spaces, tabs, newlines) removed from both ends.
std::string Trim(std::string_view text);

// An unsigned number in the given base, the whole text after trimming; nullopt otherwise.
std::optional<uint64_t> ParseUnsigned(std::string_view text, int base = 10);
std::optional<uint64_t> ReadNumber(const std::string& path, int base = 10);

// KEY=VALUE lines of a uevent file.
std::map<std::string, std::string> ParseUevent(std::string_view text);
// One value of a device directory's uevent file ("" when absent).
std::string UeventValue(const std::string& deviceDir, const std::string& key);

// The last path component, and the path without it ("/a/b" -> "b", "/a").
std::string_view Basename(std::string_view path);
std::string_view Dirname(std::string_view path);

// A device path as the instance identifiers are written: "/devices/" followed by components
// that are neither empty, "." nor "..". Anything else is refused before it reaches the disk.
bool IsDevicePath(std::string_view path);

// "sda" < "sdb" < "sdaa", "ata2" < "ata10": runs of digits compare by value.
bool NaturalLess(std::string_view a, std::string_view b);

bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

// The canonical form of a path (symbolic links resolved); nullopt when it does not exist.
std::optional<std::string> Canonical(const std::string& path);

// The target of a symbolic link; nullopt when the path is not one.
std::optional<std::string> ReadLink(const std::string& path);

// "/a/b/../c/./d" -> "/a/c/d": "." and ".." resolved by the text alone (".." above the root
// stays at the root), repeated slashes folded.
std::string LexicallyNormal(std::string_view path);

// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace kd::sysfs
