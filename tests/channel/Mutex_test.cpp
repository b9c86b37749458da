#include "channel/Mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ChannelTestSupport.h"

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

using SecurityMutex = test::ChannelTest;

TEST_F(SecurityMutex, IsOwnedByAThreadToo) {
  TSecurityMutex lock(kChannelLockName, TObjectAccess::oaCreate);
  ASSERT_TRUE(lock.HasHandle());
  CheckThreadOwnership(lock);
}

TEST_F(SecurityMutex, TwoObjectsOfOneProcessExcludeEachOther) {
  TSecurityMutex first(kChannelLockName, TObjectAccess::oaCreate);
  TSecurityMutex second(kChannelLockName);
  ASSERT_TRUE(second.HasHandle());
  ASSERT_TRUE(first.WaitFor(0));
  EXPECT_FALSE(OnOtherThread([&] { return second.WaitFor(30); }));
  EXPECT_TRUE(first.Release());
  EXPECT_TRUE(OnOtherThread([&] { return second.WaitFor(0) && second.Release(); }));
}

TEST_F(SecurityMutex, ClientFindsNoLockWithoutTheService) {
  TSecurityMutex lock(kChannelLockName);
  EXPECT_FALSE(lock.HasHandle());
  EXPECT_FALSE(lock.WaitFor(0));
  EXPECT_FALSE(lock.Release());
  struct stat st {};
  EXPECT_NE(::stat(ObjectPath(kChannelLockName).c_str(), &st), 0);  // nothing was created
}

// A holder that dies leaves the lock to the next waiter, which owns it normally and can
// release it; the lock keeps working afterwards.
TEST_F(SecurityMutex, LockOfAKilledHolderGoesToTheNextWaiter) {
  TSecurityMutex lock(kBlockLockName, TObjectAccess::oaCreate);
  test::Signal held;
  const pid_t holder = Fork([&] {
    TSecurityMutex mine(kBlockLockName);
    if (!mine.WaitFor(1000)) return false;
    held.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(held.Wait());
  EXPECT_FALSE(lock.WaitFor(50));
  Kill(holder);
  ASSERT_TRUE(lock.WaitFor(1000));
  EXPECT_TRUE(lock.Release());

  const pid_t next = Fork([] {
    TSecurityMutex mine(kBlockLockName);
    return mine.WaitFor(1000) && mine.Release();
  });
  EXPECT_TRUE(Succeeded(next));
}

}  // namespace
}  // namespace kd
