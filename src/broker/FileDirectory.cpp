/*
 * Keeps the canonical file directory and its descriptor; every folder in it is checked for owner
 * and write bits when the object is built. For each request, CheckIniPath splits the name into
 * folder and file. OpenFolder then reaches that folder from the directory's descriptor through
 * OpenBeneath, and the file is opened or rewritten relative to the folder's descriptor. A missing
 * folder or file yields the default on reading; on writing, a missing folder is an error.
 */
#include "broker/FileDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/IniText.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// ReadAll stops with EFBIG as soon as the text would pass this, so a larger file is refused
// instead of read.
constexpr size_t kMaxFileSize = 4u << 20;  // no settings file comes near it
// The top folder has depth 0, so a folder 16 levels below it is refused.
constexpr int kMaxDepth = 16;

[[noreturn]] void Refuse(const std::string& fileName, const char* reason) {
  throw EKDError(Format("File \"%s\" %s", fileName.c_str(), reason));
}

[[noreturn]] void RefuseDirectory(const std::string& directory, const std::string& reason) {
  throw EKDError(ContextMessage(Format("File directory %s", directory.c_str()), reason));
}

// Checks the folder open at `fd` (named `path` in messages) and every folder below it.
void CheckFolders(int fd, const std::string& path, const std::string& top, int depth) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) RefuseDirectory(top, path + ": " + SystemErrorText(errno));
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    RefuseDirectory(top, Format("%s is owned by user %u, not by root", path.c_str(),
                                static_cast<unsigned>(st.st_uid)));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    RefuseDirectory(top, path + " is writable by group or others");
  }
  if (depth >= kMaxDepth) RefuseDirectory(top, path + " lies too deep");
  // fdopendir takes over the descriptor it gets, and closedir closes it. A duplicate of "."
  // therefore goes to it, and fd stays open for the fstatat and openat calls below.
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) RefuseDirectory(top, path + ": " + SystemErrorText(errno));
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    RefuseDirectory(top, path + ": " + SystemErrorText(errno));
  }
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat child {};
    // AT_SYMLINK_NOFOLLOW shows a link to a folder as a link, so it is not descended. An entry
    // whose fstatat fails is skipped.
    if (::fstatat(fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode)) {
      folders.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : folders) {
    // O_NOFOLLOW refuses a folder swapped for a link between the listing and this open.
    TUniqueFd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) RefuseDirectory(top, path + "/" + name + ": " + SystemErrorText(errno));
    CheckFolders(child.Get(), path + "/" + name, top, depth + 1);
  }
}

// The file's bytes, bounded.
int ReadAll(int fd, std::string& text) {
  // Returns 0 at end of file, EFBIG when the text would exceed kMaxFileSize, or the read's errno.
  // EINTR is retried.
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (text.size() + static_cast<size_t>(n) > kMaxFileSize) return EFBIG;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

int OpenBeneath(int directory, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  // RESOLVE_BENEATH rejects absolute paths and ".." escapes with EXDEV. RESOLVE_NO_SYMLINKS
  // rejects a link in any component with ELOOP.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how);
  // Only ENOSYS, a kernel without openat2, falls back to the walk below; any other failure is the
  // answer.
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);

  // Without openat2: one component at a time, none followed if it is a link. The components
  // hold no "." or ".." (CheckIniPath), so this stays below `directory` as well.
  if (relative.empty() || relative[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  // The walk starts from a duplicate, so that Reset can close each step's descriptor without
  // closing the caller's directory.
  TUniqueFd current(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string component = relative.substr(start, end - start);
    if (component == "." || component == "..") {
      errno = EXDEV;
      return -1;
    }
    const bool last = end == std::string::npos;
    // Folders on the way are opened O_PATH, which is enough to serve as the base of the next
    // openat; only the last component gets the caller's flags. Example: "lang/en.lng" opens "lang"
    // as a path, then "en.lng" with the flags.
    const int next = ::openat(
        current.Get(), component.c_str(),
        last ? flags | O_CLOEXEC | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    current.Reset(next);
    if (last) return current.Release();
    start = end + 1;
  }
}

TFileDirectory::TFileDirectory(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) {
    RefuseDirectory(path, SystemErrorText(errno));
  }
  Path_ = buffer;
  Directory_.Reset(::open(Path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!Directory_) RefuseDirectory(path, SystemErrorText(errno));
  CheckFolders(Directory_.Get(), Path_, Path_, 0);
}

TUniqueFd TFileDirectory::OpenFolder(const std::string& fileName, const TIniTarget& target) const {
  // An empty Folder means the directory itself. A duplicate is returned so the caller owns its own
  // descriptor.
  if (target.Folder.empty()) return TUniqueFd(::fcntl(Directory_.Get(), F_DUPFD_CLOEXEC, 0));
  TUniqueFd folder(OpenBeneath(Directory_.Get(), target.Folder, O_PATH | O_DIRECTORY));
  if (folder) return folder;
  // An invalid descriptor with errno ENOENT is how callers learn that the folder is missing.
  if (errno == ENOENT) return folder;
  // ENOTDIR comes from a component that is a file, ELOOP from a link and EXDEV from an escape. All
  // three are reported as leaving the directory.
  if (errno == ELOOP || errno == EXDEV || errno == ENOTDIR) {
    Refuse(fileName, "is outside the service's file directory");
  }
  throw EKDError(Format("File \"%s\": %s", fileName.c_str(), SystemErrorText(errno).c_str()));
}

std::string TFileDirectory::ReadValue(const std::string& fileName, const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue) const {
  const TIniTarget target = CheckIniPath(Path_, fileName);
  const TUniqueFd folder = OpenFolder(fileName, target);
  if (!folder) return defaultValue;
  // O_NONBLOCK lets a FIFO open without waiting for a writer; the S_ISREG check below then refuses
  // it.
  TUniqueFd file(OpenBeneath(folder.Get(), target.Name, O_RDONLY | O_NONBLOCK));
  if (!file) {
    if (errno == ENOENT) return defaultValue;
    if (errno == ELOOP) Refuse(fileName, "is a symbolic link");
    throw EKDError(
        ContextMessage(Format("Unable to read %s", fileName.c_str()), SystemErrorText(errno)));
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Refuse(fileName, "is not a regular file");
  }
  std::string text;
  if (const int error = ReadAll(file.Get(), text)) {
    throw EKDError(
        ContextMessage(Format("Unable to read %s", fileName.c_str()), SystemErrorText(error)));
  }
  auto found = ini::FindValue(text, section, key);
  return found ? std::move(*found) : defaultValue;
}

void TFileDirectory::WriteValue(const std::string& fileName, const std::string& section,
                                const std::string& key, const std::string& value) const {
  const TIniTarget target = CheckIniPath(Path_, fileName);
  const TUniqueFd folder = OpenFolder(fileName, target);
  if (!folder) {
    throw EKDError(
        ContextMessage(Format("Unable to write to %s", fileName.c_str()), SystemErrorText(ENOENT)));
  }
  struct stat st {};
  if (::fstatat(folder.Get(), target.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) Refuse(fileName, "is a symbolic link");
    if (!S_ISREG(st.st_mode)) Refuse(fileName, "is not a regular file");
  } else if (errno != ENOENT) {
    throw EKDError(Format("File \"%s\": %s", fileName.c_str(), SystemErrorText(errno).c_str()));
  }
  if (!ini::IsValidSectionName(section)) throw EKDError("Invalid INI section");
  if (!ini::IsValidKeyName(key)) throw EKDError("Invalid INI key");
  // The folder's descriptor pins it: "/proc/self/fd/N" is that folder whatever its path does;
  // the file itself is neither read nor replaced through a link.
  const std::string path = "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + target.Name;
  const int error = UpdateWholeFile(
      path, [&](std::string_view text) { return ini::SetValue(text, section, key, value); }, false);
  if (error == ELOOP) Refuse(fileName, "is a symbolic link");
  if (error != 0) {
    throw EKDError(
        ContextMessage(Format("Unable to write to %s", fileName.c_str()), SystemErrorText(error)));
  }
}

}  // namespace kd
