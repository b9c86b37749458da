/*
 * Opens the shared block by name and copies records to and from its start with positional I/O.
 * Access is guarded by a separate block lock that Open recreates when it is missing.
 */
#include "channel/MapFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "channel/ChannelNames.h"
#include "foundation/KDError.h"

namespace kd {

TMapFile::TMapFile(std::string_view name, uint32_t size, TObjectAccess access)
    : Size_(size),
      Name_(name),
      Access_(access),
      BlockMutex_(std::make_unique<TSecurityMutex>(kBlockLockName, access)) {}

TMapFile::~TMapFile() {
  Close();
}

void TMapFile::Open() {
  const char* failure =
      Access_ == TObjectAccess::oaCreate ? "FileMapping create error" : "FileMapping open error";
  // Opened_ is set before the object is opened and cleared on each failure path, so a failed Open
  // leaves the object closed.
  Opened_ = true;
  try {
    Handle = OpenSharedObject(PosixObjectName(Name_), Access_, Size_);
  } catch (const EKDError&) {
    Opened_ = false;
    throw EKDError(failure);
  }
  // The lock may have appeared after this object was made (the service started meanwhile).
  if (!BlockMutex_->HasHandle()) {
    BlockMutex_ = std::make_unique<TSecurityMutex>(kBlockLockName, Access_);
  }
  if (!BlockMutex_->HasHandle()) {
    Handle.Reset();
    Opened_ = false;
    throw EKDError(failure);
  }
}

void TMapFile::Close() {
  // Releasing first drops the block lock if this thread still holds it; releasing a lock it does
  // not own does nothing.
  Unlock();
  if (Opened_) {
    Handle.Reset();
    Opened_ = false;
  }
}

void TMapFile::Lock() {
  if (!BlockMutex_->WaitFor(kBlockLockTimeout)) {
    throw EKDError("File lock error, wait time limit exceeded");
  }
}

void TMapFile::Unlock() {
  BlockMutex_->Release();
}

void TMapFile::CheckOpened() const {
  if (!Opened_) throw EKDError("File not opened");
}

void TMapFile::CheckSize(size_t n) const {
  // For example, a copy of 4097 bytes against a 4096-byte block raises here before any I/O.
  if (n > Size_) throw EKDError(Format("Shared block holds %u bytes, not %zu", Size_, n));
}

void TMapFile::Read(std::span<uint8_t> buffer) const {
  CheckOpened();
  CheckSize(buffer.size());
  size_t done = 0;
  while (done < buffer.size()) {
    // Each pass resumes at offset done, so a short read is followed by another read of the rest,
    // and EINTR retries the same pass.
    const ssize_t n =
        ::pread(Handle.Get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno);
    }
    if (n == 0) break;  // the object was cut short: the rest reads as zeros
    done += static_cast<size_t>(n);
  }
  // Zero-filling the tail makes bytes past a shrunken object's end read as zero rather than as
  // whatever the buffer held.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), 0);
}

void TMapFile::Write(std::span<const uint8_t> buffer) {
  CheckOpened();
  CheckSize(buffer.size());
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pwrite(Handle.Get(), buffer.data() + done, buffer.size() - done,
                               static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace kd
