// Which INI files the broker reads and writes for a requester.
//
// The broker runs as root, so the file name of a request decides what root reads or writes. A
// request names a file by its full path; it is served only when:
//   - the path lies inside the file directory: it begins with the directory and "/", and the
//     rest holds no "." or ".." component (symbolic links are refused when the file is opened:
//     FileDirectory.h);
//   - the file is one of the kinds RODAR keeps there: a settings file (".ini"), a device file
//     (".dev") or a language file (".lng"). Without this rule a requester could replace the
//     programs themselves, which lie in the same directory, with INI text.
// Section, key and value must be text this system writes (CheckIniText).
#pragma once

#include <string>
#include <string_view>

namespace kd {

struct TIniTarget {
  std::string Folder;  // below the file directory, "" for the directory itself; no "/" at the ends
  std::string Name;    // the file's name
};

// `fileDirectory`: absolute, without a trailing "/" (except "/" itself). Raises EKDError
// "File "<name>" <reason>" when the request may not be served.
TIniTarget CheckIniPath(const std::string& fileDirectory, const std::string& fileName);

// The longest section, key or value the broker accepts, in bytes (what a record carries).
inline constexpr size_t kMaxIniTextLength = 255;

// Raises EKDError "Invalid INI <what>" unless `text` is valid UTF-8 without NUL, CR or LF and
// at most kMaxIniTextLength bytes long. `what` is "section", "key" or "value".
void CheckIniText(std::string_view text, const char* what);

}  // namespace kd
