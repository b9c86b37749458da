#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KDError.h"
#include "monitor/KDLongThreadExt.h"
#include "monitor/MainThreadSync.h"
#include "monitor/ThreadMessages.h"
#include "monitor/UpdateDevicesThread.h"

namespace kd {
namespace {

using namespace std::chrono_literals;

// Runs the calls that workers hand to this (the main) thread until `done` holds.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!CheckSynchronize()) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A door a worker waits at until the test opens it.
class TGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(Lock);
    IsOpen = true;
    Changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    Changed.wait(lock, [this] { return IsOpen; });
  }

 private:
  std::mutex Lock;
  std::condition_variable Changed;
  bool IsOpen = false;
};

class TRecordingWindow : public INotifyWindow {
 public:
  void ThreadNotify(uint32_t message, const std::exception* error) override {
    EXPECT_TRUE(IsMainThread());
    Messages.push_back(message);
    if (error) Errors.push_back(error->what());
  }
  std::vector<uint32_t> Messages;
  std::vector<std::string> Errors;
};

// A run that the test steers: it records FreshStart, then waits at its gate.
class TSteeredThread : public TKDLongThreadExt {
 public:
  using TKDLongThreadExt::TKDLongThreadExt;
  ~TSteeredThread() override { StopAndWait(); }

  std::function<void()> Body;
  std::vector<bool> FreshStarts;  // written by the worker, read after the run has ended
  std::atomic<int> Runs{0};

 protected:
  void Run() override {
    FreshStarts.push_back(FreshStart());
    ++Runs;
    if (Body) Body();
  }
};

TEST(LongThread, FailingRunNotifiesStartedStoppedErrorInOrderAndStaysReady) {
  TRecordingWindow window;
  TSteeredThread thread(&window);
  thread.Body = [] { throw EKDError("Read error at sector 7"); };
  thread.Start();
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return window.Messages.size() == 3; }));
  EXPECT_EQ(window.Messages,
            (std::vector<uint32_t>{WM_THREAD_STARTED, WM_THREAD_STOPPED, WM_THREAD_ERROR}));
  EXPECT_EQ(window.Errors, std::vector<std::string>{"Read error at sector 7"});
  EXPECT_TRUE(thread.IsStopped());

  // The loop goes on: the next request runs again.
  thread.Body = nullptr;
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return window.Messages.size() == 5; }));
  EXPECT_EQ(window.Messages[3], WM_THREAD_STARTED);
  EXPECT_EQ(window.Messages[4], WM_THREAD_STOPPED);
  EXPECT_EQ(thread.Runs.load(), 2);
}

TEST(LongThread, PauseResumesWithoutFreshStartAndStopRestartsFresh) {
  TRecordingWindow window;
  TSteeredThread thread(&window);
  auto gate = std::make_unique<TGate>();
  thread.Body = [&] { gate->Wait(); };
  thread.Start();

  // A run in progress is paused: it ends with WM_THREAD_PAUSED and the state stays paused.
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return thread.State() == TLongThreadState::tsRunning; }));
  thread.PauseThread();
  gate->Open();
  ASSERT_TRUE(PumpUntil([&] { return window.Messages.size() == 2; }));
  EXPECT_EQ(window.Messages[1], WM_THREAD_PAUSED);
  EXPECT_TRUE(thread.IsPaused());

  // Resuming a paused run is not a fresh start.
  thread.Body = nullptr;
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return window.Messages.size() == 4; }));
  EXPECT_EQ(window.Messages[3], WM_THREAD_STOPPED);

  // A stopped thread starts afresh, also after a pause that was turned into a stop.
  thread.PauseThread();
  thread.StopThread();
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return window.Messages.size() == 6; }));
  EXPECT_EQ(thread.FreshStarts, (std::vector<bool>{true, false, true}));
}

TEST(LongThread, WithoutWindowAFailingRunEndsTheLoopAndLaterRequestsRaise) {
  TSteeredThread thread(nullptr);
  thread.Body = [] { throw std::runtime_error("lost"); };
  thread.Start();
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
  EXPECT_THROW(thread.StartThread(), EKDError);
}

TEST(InteractiveThread, MessagesPostedBeforeStartAreHandledAfterIt) {
  TSteeredThread thread(nullptr);
  thread.StartThread();
  EXPECT_EQ(thread.Runs.load(), 0);
  thread.Start();
  ASSERT_TRUE(PumpUntil([&] { return thread.Runs.load() == 1; }));
}

// A device list whose Update the test steers.
class TFakeDeviceList : public IDeviceListUpdate {
 public:
  void Update() override {
    ++Updates;
    if (OnUpdate) OnUpdate();
  }
  void Terminate() override {
    Terminated = true;
    if (OnTerminate) OnTerminate();
  }
  std::function<void()> OnUpdate;
  std::function<void()> OnTerminate;
  std::atomic<int> Updates{0};
  std::atomic<bool> Terminated{false};
};

TEST(UpdateDevicesThread, RequestsDuringAnUpdateAreDropped) {
  TFakeDeviceList list;
  TGate entered, release;
  list.OnUpdate = [&] {
    entered.Open();
    release.Wait();
  };
  int broadcasts = 0;
  TUpdateDevicesThread thread(list, [&] { ++broadcasts; });
  thread.Start();
  thread.StartThread();
  entered.Wait();
  ASSERT_TRUE(PumpUntil([&] { return thread.State() == TLongThreadState::tsRunning; }));
  for (int i = 0; i < 3; ++i) thread.StartThread();
  release.Open();
  ASSERT_TRUE(PumpUntil([&] { return broadcasts == 1 && thread.IsStopped(); }));

  // One more request afterwards proves that nothing else was queued before it.
  list.OnUpdate = nullptr;
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return broadcasts == 2; }));
  EXPECT_EQ(list.Updates.load(), 2);
}

// Disk news during an update: the requests made meanwhile make exactly one more update.
TEST(UpdateDevicesThread, UpdateRequestsDuringAnUpdateMakeOneMore) {
  TFakeDeviceList list;
  TGate entered, release;
  list.OnUpdate = [&] {
    entered.Open();
    release.Wait();
  };
  int broadcasts = 0;
  TUpdateDevicesThread thread(list, [&] { ++broadcasts; });
  thread.Start();
  thread.RequestUpdate();
  entered.Wait();
  ASSERT_TRUE(PumpUntil([&] { return thread.State() == TLongThreadState::tsRunning; }));
  list.OnUpdate = nullptr;
  for (int i = 0; i < 3; ++i) thread.RequestUpdate();
  release.Open();
  ASSERT_TRUE(PumpUntil([&] { return broadcasts == 2 && thread.IsStopped(); }));
  EXPECT_EQ(list.Updates.load(), 2);
}

TEST(UpdateDevicesThread, FreeingDuringAnUpdateEndsItWithoutBroadcast) {
  TFakeDeviceList list;
  TGate entered, terminated;
  list.OnUpdate = [&] {
    entered.Open();
    terminated.Wait();  // an update returns at its next check after Terminate
  };
  list.OnTerminate = [&] { terminated.Open(); };
  int broadcasts = 0;
  auto thread = std::make_unique<TUpdateDevicesThread>(list, [&] { ++broadcasts; });
  thread->Start();
  thread->StartThread();
  entered.Wait();
  thread.reset();
  EXPECT_TRUE(list.Terminated.load());
  EXPECT_EQ(broadcasts, 0);
}

TEST(UpdateDevicesThread, FreeingWhileTheBroadcastWaitsForTheMainThreadDoesNotDeadlock) {
  TFakeDeviceList list;
  std::atomic<bool> queued{false};
  SetWakeMainThread([&] { queued = true; });
  int broadcasts = 0;
  auto thread = std::make_unique<TUpdateDevicesThread>(list, [&] { ++broadcasts; });
  thread->Start();
  thread->StartThread();
  while (!queued) std::this_thread::sleep_for(1ms);
  // The worker now waits for the main thread, which is busy freeing it.
  thread.reset();
  SetWakeMainThread(nullptr);
  EXPECT_EQ(broadcasts, 1);
}

TEST(UpdateDevicesThread, AFailedUpdateIsNotBroadcastAndTheNextRequestRunsAgain) {
  TFakeDeviceList list;
  list.OnUpdate = [] { throw EKDError("Device list lock error, wait time limit exceeded"); };
  int broadcasts = 0;
  TUpdateDevicesThread thread(list, [&] { ++broadcasts; });
  thread.Start();
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return list.Updates.load() == 1 && thread.IsStopped(); }));
  list.OnUpdate = nullptr;
  thread.StartThread();
  ASSERT_TRUE(PumpUntil([&] { return broadcasts == 1; }));
  EXPECT_EQ(list.Updates.load(), 2);
}

}  // namespace
}  // namespace kd
