// Which INI files the broker reads and writes for a requester.
//
// Any local user can put an INI request into the shared block, and the broker runs as root, so
// the file name of a request decides what root writes. A request is served only when:
//   - the name is an absolute path whose folder, with ".." and symbolic links resolved, lies
//     inside the file directory (the directory itself or below it);
//   - the last component is not a symbolic link and, when it exists, is a regular file;
//   - the file is one of the kinds RODAR keeps there: a settings file (".ini"), a device file
//     (".dev") or a language file (".lng"). Without this rule a requester could replace the
//     programs themselves, which lie in the same directory, with INI text.
// The folder must exist; the broker never creates folders. A read in a missing folder gives
// the default, a write there fails with the INI writer's "Unable to write to <file>" text.
//
// Only the owner of the file directory (root, in an installed system) can change what lies
// under it, so the result stays true while the request is served.
#pragma once

#include <string>

namespace kd {

struct TIniTarget {
  std::string Path;  // the resolved folder + "/" + the file's name
  bool FolderExists = true;
};

// `fileDirectory` must be an absolute path without symbolic links (realpath). Raises EKDError
// with the reason when the request may not be served.
TIniTarget CheckIniPath(const std::string& fileDirectory, const std::string& fileName);

}  // namespace kd
