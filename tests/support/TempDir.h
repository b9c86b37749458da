// A temporary folder of a test, made fresh under the system's temporary folder and removed with
// everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kd::test {

class TTempDir {
 public:
  // The folder's name is `prefix` followed by six random characters.
  explicit TTempDir(const std::string& prefix = "rodar-test-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    FFolder = pattern;
    FPath = pattern + "/";
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder with a trailing "/".
  const std::string& Path() const { return FPath; }
  // The folder as a path, without the trailing separator.
  const std::filesystem::path& Folder() const { return FFolder; }
  std::string File(const std::string& name) const { return FPath + name; }

  // Names in the folder (not recursive), sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path FFolder;
  std::string FPath;
};

}  // namespace kd::test
