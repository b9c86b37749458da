// The broker's file directory: the folder whose settings, device and language files it reads
// (and, for root's programs, writes) on a requester's behalf.
//
// At start the directory is opened once and checked: it and every folder in it must be owned
// by root (or by the user the broker runs as, for tests) and writable by nobody else. Then no
// one but root can swap a folder or a file in it for a symbolic link while a request is served.
// On top of that every file is reached from the directory's descriptor with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) (per component with O_NOFOLLOW on kernels
// without openat2), so no path, however it changes meanwhile, leads root outside.
#pragma once

#include <string>

#include "broker/IniPath.h"
#include "foundation/UniqueFd.h"

namespace kd {

class TFileDirectory {
 public:
  // Opens `path` and checks its folders. Raises EKDError "File directory <path>; <reason>",
  // the reason naming the first folder that is writable by group or others or owned by another
  // user.
  explicit TFileDirectory(const std::string& path);

  const std::string& Path() const { return Path_; }  // absolute, without symbolic links

  // One value of the file a request names (CheckIniPath), or `defaultValue` when the file or its
  // folder does not exist. Raises EKDError "File "<name>" <reason>" or the read error.
  std::string ReadValue(const std::string& fileName, const std::string& section,
                        const std::string& key, const std::string& defaultValue) const;

  // Writes one value with RODAR's atomic, locked rewrite. The folder must exist (the broker
  // makes none): "Unable to write to <name>; <system text>".
  void WriteValue(const std::string& fileName, const std::string& section, const std::string& key,
                  const std::string& value) const;

 private:
  // The descriptor of the request's folder; invalid when it does not exist.
  TUniqueFd OpenFolder(const std::string& fileName, const TIniTarget& target) const;

  std::string Path_;
  TUniqueFd Directory_;
};

// Opens `relative` below `directory` without leaving it and without following any symbolic
// link. -1 with errno set on failure (ELOOP or EXDEV for a link or an escape).
int OpenBeneath(int directory, const std::string& relative, int flags);

}  // namespace kd
