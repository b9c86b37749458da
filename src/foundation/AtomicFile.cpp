#include "foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kd {
namespace {

// An owned file descriptor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }
  // Closes now and reports the error of close() (a delayed write error shows up here).
  int Close() {
    const int fd = FFd;
    FFd = -1;
    return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
  }

 private:
  int FFd = -1;
};

// Removes the temporary file unless the rename took it.
class TTempFileGuard {
 public:
  explicit TTempFileGuard(std::string path) : FPath(std::move(path)) {}
  ~TTempFileGuard() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;
  void Release() { FPath.clear(); }

 private:
  std::string FPath;
};

// Each retry means another writer replaced or removed the file meanwhile, i.e. made progress;
// the bound only stops a file system whose stat() and fstat() never agree on the inode.
constexpr int kMaxLockAttempts = 10000;

int ReadAll(int fd, std::string& text) {
  text.clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    text.append(buffer, static_cast<size_t>(got));
  }
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return ENOSPC;
    data.remove_prefix(static_cast<size_t>(put));
  }
  return 0;
}

int CheckRegular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

int LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// "dir/" (empty for a bare name) and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
  TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.Get());
}

// Temporary files of this file left by writers that died before their rename. Only the writer
// that holds the lock on the file the path currently names ever has a temporary file (a writer
// holding a lock on a replaced file starts over before making one), so while we hold that lock
// every ".<name>.XXXXXX" in the folder is garbage.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + ".";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (candidate.size() != prefix.size() + 6 || !candidate.starts_with(prefix)) continue;
    const std::string_view suffix = candidate.substr(prefix.size());
    if (std::all_of(suffix.begin(), suffix.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// With `locked` held and still named by `path`: read, edit, write the temporary file, rename.
int ReplaceLockedFile(int locked, const struct stat& held, bool created, const std::string& path,
                      const std::string& folder, const std::string& name, const TFileEdit& edit) {
  std::string current;
  if (const int error = ReadAll(locked, current)) return error;
  const std::string updated = edit(current);
  if (updated == current) {
    // Nothing to write; an empty file made only to hold the lock goes again.
    if (created) ::unlink(path.c_str());
    return 0;
  }

  std::string tempPath = folder + "." + name + ".XXXXXX";
  TFd temp(::mkostemp(tempPath.data(), O_CLOEXEC));
  if (!temp) return errno;
  TTempFileGuard guard(tempPath);
  // Keep the owner where we may (root serving another user), then the mode.
  if (held.st_uid != ::geteuid() || held.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(temp.Get(), held.st_uid, held.st_gid);
  }
  if (::fchmod(temp.Get(), held.st_mode & 07777) != 0) return errno;
  if (const int error = WriteAll(temp.Get(), updated)) return error;
  if (::fsync(temp.Get()) != 0) return errno;
  if (const int error = temp.Close()) return error;
  if (::rename(tempPath.c_str(), path.c_str()) != 0) return errno;
  guard.Release();
  SyncFolder(folder);
  return 0;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& text, bool& missing) {
  text.clear();
  missing = false;
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) {
      missing = true;
      return 0;
    }
    return errno;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (const int error = CheckRegular(st)) return error;
  return ReadAll(fd.Get(), text);
}

int UpdateWholeFile(const std::string& path, const TFileEdit& edit, bool followLinks) {
  std::string folder, name;
  SplitPath(path, folder, name);
  bool madeFolder = false;
  const int noFollow = followLinks ? 0 : O_NOFOLLOW;
  for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
    bool created = false;
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
    if (!fd && errno == ENOENT) {
      // An edit that leaves an empty text empty needs no file (and no folder) at all.
      if (edit(std::string_view()).empty()) return 0;
      // O_EXCL: never follow a dangling symbolic link to create its target.
      fd.Reset(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
      if (!fd) {
        if (errno == EEXIST) {
          struct stat link {};
          if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return ENOENT;
          continue;  // another writer created it meanwhile
        }
        if (errno == ENOENT && !madeFolder && !folder.empty()) {
          madeFolder = true;
          if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
          continue;
        }
        return errno;
      }
      created = true;
    }
    if (!fd) return errno;

    struct stat held {};
    if (::fstat(fd.Get(), &held) != 0) return errno;
    if (const int error = CheckRegular(held)) return error;
    if (const int error = LockExclusive(fd.Get())) return error;
    struct stat named {};
    if ((followLinks ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) != 0) {
      if (errno == ENOENT) continue;  // removed while we waited
      return errno;
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;  // replaced

    RemoveStaleTemporaries(folder, name);
    const int error = ReplaceLockedFile(fd.Get(), held, created, path, folder, name, edit);
    // A file this call created and could not fill goes again, so a failed write leaves no
    // trace. We still hold its lock; waiting writers see it gone and start over.
    if (error != 0 && created) ::unlink(path.c_str());
    return error;
  }
  return EAGAIN;
}

}  // namespace kd
