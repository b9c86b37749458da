#include "channel/SharedObject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/KDError.h"

namespace kd {
namespace {

constexpr mode_t kObjectMode = 0666;
constexpr int kCreateAttempts = 8;

bool TrustedByClient(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

bool OwnedByService(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

TUniqueFd OpenExisting(const std::string& name) {
  // shm_open adds O_NOFOLLOW and O_CLOEXEC: a symlink under the name is not followed.
  TUniqueFd fd(::shm_open(name.c_str(), O_RDWR, 0));
  if (!fd) RaiseSystemError(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) RaiseSystemError(errno);
  if (!TrustedByClient(st)) RaiseSystemError(EPERM);
  return fd;
}

// Makes an object of ours usable by everyone and gives it its size.
void Prepare(int fd, const struct stat& st, uint32_t size) {
  if ((st.st_mode & 07777) != kObjectMode && ::fchmod(fd, kObjectMode) != 0) {
    RaiseSystemError(errno);
  }
  if (static_cast<uint64_t>(st.st_size) != size && ::ftruncate(fd, size) != 0) {
    RaiseSystemError(errno);
  }
}

TUniqueFd CreateOwned(const std::string& name, uint32_t size) {
  int lastError = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    TUniqueFd fd(::shm_open(name.c_str(), O_RDWR, 0));
    if (fd) {
      struct stat st {};
      if (::fstat(fd.Get(), &st) != 0) RaiseSystemError(errno);
      if (OwnedByService(st)) {
        Prepare(fd.Get(), st, size);
        return fd;
      }
      // Someone else's object under our name: remove it and make our own.
      fd.Reset();
      if (::shm_unlink(name.c_str()) != 0 && errno != ENOENT) RaiseSystemError(errno);
      continue;
    }
    if (errno != ENOENT) {
      // A symlink (ELOOP) or another non-object under the name: remove the name.
      lastError = errno;
      if (::shm_unlink(name.c_str()) != 0 && errno != ENOENT) RaiseSystemError(lastError);
      continue;
    }
    // O_EXCL: if someone slips an object in between, the next round looks at it again.
    fd.Reset(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kObjectMode));
    if (!fd) {
      lastError = errno;
      if (errno == EEXIST) continue;
      RaiseSystemError(errno);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) RaiseSystemError(errno);
    Prepare(fd.Get(), st, size);  // the umask may have narrowed the mode
    return fd;
  }
  RaiseSystemError(lastError);
}

}  // namespace

TUniqueFd OpenSharedObject(const std::string& posixName, TObjectAccess access, uint32_t size) {
  return access == TObjectAccess::oaCreate ? CreateOwned(posixName, size) : OpenExisting(posixName);
}

}  // namespace kd
