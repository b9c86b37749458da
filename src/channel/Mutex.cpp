/*
 * Gives process-private locks a timed, re-entrant acquire. TThreadOwnership tracks the owning
 * thread and its depth under a std::mutex, TLocalLock adapts it to the TLockObject interface, and
 * THandledObject forwards WaitFor and Release to whichever lock object it holds.
 */
#include "channel/Mutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/KDError.h"

namespace kd {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> DeadlineAfter(uint32_t milliseconds) {
  // INFINITE maps to no deadline, which Acquire turns into an unbounded wait.
  if (milliseconds == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// Re-entrant ownership by one thread, with timed waits. Level() is the owner's depth.
class TThreadOwnership {
 public:
  bool Acquire(const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(mutex_);
    const auto me = std::this_thread::get_id();
    // Taking the lock twice and releasing once leaves level 1, so the lock is still owned; only
    // the second Release frees it.
    if (level_ > 0 && owner_ == me) {
      ++level_;
      return true;
    }
    const auto free = [this] { return level_ == 0; };
    if (deadline) {
      // With a predicate, wait_until returns false only when the deadline passes with the lock
      // still held, so spurious wakeups just wait again.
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
      // Only one waiter is woken, since only one can become the owner.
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

}  // namespace

THandledObject::~THandledObject() = default;

bool THandledObject::WaitFor(uint32_t milliseconds) {
  // Without a handle, both calls return false instead of dereferencing null.
  return Handle && Handle->Acquire(milliseconds);
}

bool THandledObject::Release() {
  return Handle && Handle->Release();
}

TMutex::TMutex(std::string_view name) : TMutex(name, std::make_unique<TLocalLock>()) {}

TMutex::TMutex(std::string_view name, std::unique_ptr<TLockObject> handle)
    : THandledObject(std::move(handle)), Name_(name) {}

}  // namespace kd
