#include "channel/Mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>


namespace kd {
namespace {

// Runs f on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

// Both kinds must behave as a thread-owned, re-entrant lock inside one process.
void CheckThreadOwnership(THandledObject& lock) {
  ASSERT_TRUE(lock.WaitFor(0));
  ASSERT_TRUE(lock.WaitFor(0));  // the owner takes it again
  EXPECT_FALSE(OnOtherThread([&] { return lock.WaitFor(30); }));
  EXPECT_FALSE(OnOtherThread([&] { return lock.Release(); }));  // not the owner: harmless
  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(OnOtherThread([&] { return lock.WaitFor(0); }));  // still held once
  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(lock.Release());  // no longer owned
  EXPECT_TRUE(OnOtherThread([&] { return lock.WaitFor(0) && lock.Release(); }));
}

TEST(Mutex, ProcessLockIsOwnedByAThread) {
  TMutex lock("device list");
  CheckThreadOwnership(lock);
}

TEST(Mutex, WaiterGetsTheLockWhenTheOwnerReleasesIt) {
  TMutex lock;
  ASSERT_TRUE(lock.WaitFor(INFINITE));
  auto waiter =
      std::async(std::launch::async, [&] { return lock.WaitFor(5000) && lock.Release(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(lock.Release());
  EXPECT_TRUE(waiter.get());
}

TEST(Mutex, HolderReleasesAtTheEndOfItsScope) {
  TMutex lock;
  {
    TMutexHolder holder(lock, 0);
    EXPECT_TRUE(holder.Acquired());
    EXPECT_FALSE(OnOtherThread([&] { return lock.WaitFor(0); }));
  }
  EXPECT_TRUE(OnOtherThread([&] { return lock.WaitFor(0) && lock.Release(); }));
}

}  // namespace
}  // namespace kd
