// Locks that are owned by a thread, taken with a time limit and released by their owner.
//
// THandledObject holds the lock object (its Handle) and gives it these operations:
//   WaitFor(ms)  true when the calling thread now owns the lock (re-entrant: an owner may take
//                it again and releases it as often); false on time-out or when there is no
//                Handle; a failure of the system call itself raises its text.
//   Release()    true when the calling thread owned the lock; releasing a lock that this
//                thread does not own is harmless and returns false.
//
// TMutex is private to the process (the per-drive and device-list locks; their names only
// ever made them private, so the name is kept for diagnostics only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kd {

// WaitFor(INFINITE) waits without a time limit.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class THandledObject {
 public:
  // What a Handle must do; the deadline is on the steady clock, or none for INFINITE.
  class TLockObject {
   public:
    virtual ~TLockObject() = default;
    virtual bool Acquire(uint32_t milliseconds) = 0;
    virtual bool Release() = 0;
  };

  THandledObject(const THandledObject&) = delete;
  THandledObject& operator=(const THandledObject&) = delete;
  virtual ~THandledObject();

  bool WaitFor(uint32_t milliseconds);
  bool Release();
  bool HasHandle() const { return Handle != nullptr; }

 protected:
  explicit THandledObject(std::unique_ptr<TLockObject> handle) : Handle(std::move(handle)) {}

  std::unique_ptr<TLockObject> Handle;
};

class TMutex : public THandledObject {
 public:
  explicit TMutex(std::string_view name = {});
  const std::string& Name() const { return Name_; }

 protected:
  TMutex(std::string_view name, std::unique_ptr<TLockObject> handle);

 private:
  std::string Name_;
};

// Holds a lock for a scope: WaitFor in the constructor, Release in the destructor when taken.
class TMutexHolder {
 public:
  TMutexHolder(THandledObject& lock, uint32_t milliseconds)
      : lock_(lock), acquired_(lock.WaitFor(milliseconds)) {}
  TMutexHolder(const TMutexHolder&) = delete;
  TMutexHolder& operator=(const TMutexHolder&) = delete;
  ~TMutexHolder() {
    if (acquired_) lock_.Release();
  }
  bool Acquired() const { return acquired_; }

 private:
  THandledObject& lock_;
  bool acquired_;
};

}  // namespace kd
