#include "foundation/ProgramFiles.h"

#include <unistd.h>

#include <mutex>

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

std::string SettingsFileName() {
  return ProgramDirectory() + std::string(SETTINGS_FILE_NAME);
}

std::string DeviceFileName(std::string_view deviceName) {
  std::string name(deviceName);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  return ProgramDirectory() + std::string(DEVICES_FOLDER) + name +
         std::string(DEVICE_FILE_EXTENSION);
}

std::unique_ptr<TKDIniFile> OpenSettingsFile() {
  return std::make_unique<TKDIniFile>(SettingsFileName());
}

std::unique_ptr<TKDIniFile> OpenDeviceFile(std::string_view deviceName) {
  return std::make_unique<TKDIniFile>(DeviceFileName(deviceName));
}

}  // namespace kd
