#include "foundation/ProgramFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "foundation/UniqueFd.h"

namespace kd {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

std::string& OverrideDirectory() {
  static std::string directory;
  return directory;
}

std::string ExecutableDirectory() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "./";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

// Makes every missing folder of `path` (without a trailing "/"), each private to the user.
void MakePrivateFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// Copies `from` to `to` when `to` does not exist yet; the copy is private (0600).
void CopyIfMissing(const std::string& from, const std::string& to) {
  TUniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!source) return;
  struct stat st {};
  if (::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  TUniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target) return;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (::write(target.Get(), buffer, static_cast<size_t>(n)) != n) {
      ::unlink(to.c_str());  // a part of the defaults would be worse than none
      return;
    }
  }
}

std::string DeviceFileOf(std::string_view deviceName) {
  std::string name(deviceName);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  return std::string(DEVICES_FOLDER) + name + std::string(DEVICE_FILE_EXTENSION);
}

}  // namespace

std::string ProgramDirectory() {
  {
    std::lock_guard lock(OverrideMutex());
    if (!OverrideDirectory().empty()) return OverrideDirectory();
  }
  static const std::string directory = ExecutableDirectory();
  return directory;
}

void SetProgramDirectoryForTesting(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  std::lock_guard lock(OverrideMutex());
  OverrideDirectory() = std::move(directory);
}

std::string PerUserSettingsDirectory(uid_t euid, bool programFolderWritable,
                                     const char* xdgConfigHome, const char* home) {
  if (euid == 0 || programFolderWritable) return {};
  std::string base;
  if (xdgConfigHome && xdgConfigHome[0] == '/') {  // a relative value is to be ignored
    base = xdgConfigHome;
  } else if (home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};  // nowhere of his own: the program folder, read through the broker
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/keldor/";
}

void PrepareSettingsDirectory(const std::string& directory, const std::string& programDirectory) {
  MakePrivateFolders(directory.substr(0, directory.size() - 1));
  ::mkdir((directory + std::string(DEVICES_FOLDER)).c_str(), 0700);
  CopyIfMissing(programDirectory + std::string(SETTINGS_FILE_NAME),
                directory + std::string(SETTINGS_FILE_NAME));
}

std::string SettingsDirectory() {
  const std::string program = ProgramDirectory();
  const std::string own =
      PerUserSettingsDirectory(::geteuid(), ::access(program.c_str(), W_OK) == 0,
                               std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (own.empty()) return program;
  // Prepared once per folder and process. A folder that could not be made (a home that does
  // not exist, as for system users) or is not the user's own leaves the program folder in use.
  static std::mutex prepared;
  static std::map<std::string, bool> usable;
  std::lock_guard lock(prepared);
  const auto it = usable.find(own);
  if (it != usable.end()) return it->second ? own : program;
  PrepareSettingsDirectory(own, program);
  struct stat st {};
  const bool ok = ::stat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  usable[own] = ok;
  return ok ? own : program;
}

std::string SettingsFileName() {
  return SettingsDirectory() + std::string(SETTINGS_FILE_NAME);
}

std::string DeviceFileName(std::string_view deviceName) {
  return SettingsDirectory() + DeviceFileOf(deviceName);
}

std::unique_ptr<TKDIniFile> OpenSettingsFile() {
  return std::make_unique<TKDIniFile>(SettingsFileName());
}

std::unique_ptr<TKDIniFile> OpenDeviceFile(std::string_view deviceName) {
  const std::string directory = SettingsDirectory();
  const std::string program = ProgramDirectory();
  const std::string file = DeviceFileOf(deviceName);
  if (directory != program) CopyIfMissing(program + file, directory + file);
  return std::make_unique<TKDIniFile>(directory + file);
}

}  // namespace kd
