#include "broker/IniPath.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace kd {
namespace {

constexpr std::array<std::string_view, 3> kExtensions = {".ini", ".dev", ".lng"};

[[noreturn]] void Refuse(const std::string& fileName, const char* reason) {
  throw EKDError(Format("File \"%s\" %s", fileName.c_str(), reason));
}

bool IsKeptFile(std::string_view name) {
  for (auto extension : kExtensions) {
    if (name.size() > extension.size() && EndsWith(name, extension)) return true;
  }
  return false;
}

// realpath(); 0 or the errno of the failure.
int Resolve(const std::string& path, std::string& resolved) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return errno;
  resolved = buffer;
  return 0;
}

bool Inside(const std::string& directory, const std::string& path) {
  if (path == directory) return true;
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TIniTarget CheckIniPath(const std::string& fileDirectory, const std::string& fileName) {
  if (fileName.empty() || fileName[0] != '/' || fileName.find('\0') != std::string::npos) {
    Refuse(fileName, "is outside the service's file directory");
  }
  const size_t slash = fileName.rfind('/');
  const std::string name = fileName.substr(slash + 1);
  if (!IsKeptFile(name)) Refuse(fileName, "is not a settings, device or language file");

  // The folder, resolved; of a folder that does not exist, its nearest existing ancestor is
  // resolved and the missing rest appended, which may hold no "." or "..".
  TIniTarget target;
  std::string existing = slash == 0 ? "/" : fileName.substr(0, slash);
  std::vector<std::string> missing;
  std::string resolved;
  for (;;) {
    const int error = Resolve(existing, resolved);
    if (error == 0) break;
    if (error != ENOENT)
      throw EKDError(Format("File \"%s\": %s", fileName.c_str(), SystemErrorText(error).c_str()));
    const size_t up = existing.rfind('/');
    std::string component = existing.substr(up + 1);
    if (component == "." || component == "..") {
      Refuse(fileName, "is outside the service's file directory");
    }
    if (!component.empty()) missing.push_back(std::move(component));
    existing = up == 0 ? "/" : existing.substr(0, up);
    target.FolderExists = false;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    resolved += (resolved == "/" ? "" : "/") + *it;
  }
  if (!Inside(fileDirectory, resolved)) Refuse(fileName, "is outside the service's file directory");
  target.Path = (resolved == "/" ? "" : resolved) + "/" + name;

  if (target.FolderExists) {
    struct stat st {};
    if (::lstat(target.Path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) Refuse(fileName, "is a symbolic link");
      if (!S_ISREG(st.st_mode)) Refuse(fileName, "is not a regular file");
    } else if (errno != ENOENT) {
      throw EKDError(Format("File \"%s\": %s", fileName.c_str(), SystemErrorText(errno).c_str()));
    }
  }
  return target;
}

}  // namespace kd
