#include "channel/Mutex.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "channel/ChannelNames.h"
#include "foundation/KDError.h"
#include "foundation/UniqueFd.h"

namespace kd {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> DeadlineAfter(uint32_t milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// Re-entrant ownership by one thread, with timed waits. Level() is the owner's depth.
class TThreadOwnership {
 public:
  bool Acquire(const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(mutex_);
    const auto me = std::this_thread::get_id();
    if (level_ > 0 && owner_ == me) {
      ++level_;
      return true;
    }
    const auto free = [this] { return level_ == 0; };
    if (deadline) {
      if (!freed_.wait_until(lock, *deadline, free)) return false;
    } else {
      freed_.wait(lock, free);
    }
    owner_ = me;
    level_ = 1;
    return true;
  }

  // The level the calling thread holds (0 when it does not own the lock).
  uint32_t Level() const {
    std::lock_guard lock(mutex_);
    return level_ > 0 && owner_ == std::this_thread::get_id() ? level_ : 0;
  }

  bool Release() {
    std::lock_guard lock(mutex_);
    if (level_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--level_ == 0) {
      owner_ = {};
      freed_.notify_one();
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::thread::id owner_;
  uint32_t level_ = 0;
};

class TLocalLock : public THandledObject::TLockObject {
 public:
  bool Acquire(uint32_t milliseconds) override {
    return ownership_.Acquire(DeadlineAfter(milliseconds));
  }
  bool Release() override { return ownership_.Release(); }

 private:
  TThreadOwnership ownership_;
};

// One try at the kernel lock on byte 0; false when another description holds it.
bool TryKernelLock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    RaiseSystemError(errno);
  }
}

class TSharedLock : public THandledObject::TLockObject {
 public:
  explicit TSharedLock(TUniqueFd fd) : fd_(std::move(fd)) {}

  bool Acquire(uint32_t milliseconds) override {
    const auto deadline = DeadlineAfter(milliseconds);
    if (!ownership_.Acquire(deadline)) return false;
    if (ownership_.Level() > 1) return true;  // this thread already holds the kernel lock
    try {
      if (WaitForKernelLock(deadline)) return true;
    } catch (...) {
      ownership_.Release();
      throw;
    }
    ownership_.Release();
    return false;
  }

  bool Release() override {
    if (ownership_.Level() == 1) {
      struct flock request {};
      request.l_type = F_UNLCK;
      request.l_whence = SEEK_SET;
      request.l_start = 0;
      request.l_len = 1;
      ::fcntl(fd_.Get(), F_OFD_SETLK, &request);  // cannot fail on our own open descriptor
    }
    return ownership_.Release();
  }

 private:
  bool WaitForKernelLock(const std::optional<Clock::time_point>& deadline) {
    using std::chrono::microseconds;
    for (int round = 0;; ++round) {
      if (TryKernelLock(fd_.Get(), F_WRLCK)) return true;
      // Holders keep the block lock for microseconds and the channel lock for milliseconds:
      // look again soon at first, then every millisecond.
      auto pause = round < 10 ? microseconds(100) : microseconds(1000);
      if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) return false;
        pause = std::min(
            pause, std::chrono::duration_cast<microseconds>(*deadline - now) + microseconds(1));
      }
      std::this_thread::sleep_for(pause);
    }
  }

  TUniqueFd fd_;
  TThreadOwnership ownership_;
};

std::unique_ptr<THandledObject::TLockObject> OpenSharedLock(std::string_view name,
                                                            TObjectAccess access) {
  try {
    return std::make_unique<TSharedLock>(OpenSharedObject(PosixObjectName(name), access, 0));
  } catch (const EKDError&) {
    return nullptr;  // the silent failure: no Handle
  }
}

}  // namespace

THandledObject::~THandledObject() = default;

bool THandledObject::WaitFor(uint32_t milliseconds) {
  return Handle && Handle->Acquire(milliseconds);
}

bool THandledObject::Release() {
  return Handle && Handle->Release();
}

TMutex::TMutex(std::string_view name) : TMutex(name, std::make_unique<TLocalLock>()) {}

TMutex::TMutex(std::string_view name, std::unique_ptr<TLockObject> handle)
    : THandledObject(std::move(handle)), Name_(name) {}

TSecurityMutex::TSecurityMutex(std::string_view name, TObjectAccess access)
    : TMutex(name, OpenSharedLock(name, access)) {}

}  // namespace kd
