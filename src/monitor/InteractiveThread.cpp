/*
 * Runs a worker thread with a mutex-guarded message queue. Start launches Execute, which runs
 * DoThreadStart, handles messages one by one until Terminated_ is set, then runs DoThreadStop.
 * Finally it sets Finished_ under the queue lock and wakes main-thread waiters. PostToThread
 * refuses once Finished_ is set, and StopAndWait both stops the thread and joins it.
 */
#include "monitor/InteractiveThread.h"

#include <cerrno>
#include <cstdio>

#include "foundation/KDError.h"
#include "monitor/MainThreadSync.h"
#include "monitor/ThreadMessages.h"

namespace kd {

TInteractiveThread::TInteractiveThread() = default;

TInteractiveThread::~TInteractiveThread() {
  StopAndWait();
}

void TInteractiveThread::Start() {
  std::lock_guard<std::mutex> lock(QueueLock);
  // A second Start does nothing; the lock also orders it against StopAndWait's check of Started.
  if (Started) return;
  Started = true;
  Thread = std::thread([this] { Execute(); });
}

std::thread::id TInteractiveThread::ThreadId() const {
  std::lock_guard<std::mutex> lock(QueueLock);
  return Thread.get_id();
}

void TInteractiveThread::PostToThread(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    // Execute sets Finished_ under this same lock, so a message is either queued before the final
    // clear or refused.
    if (!Finished_.load()) {
      Queue.push_back(TThreadMessage{message, wParam, lParam});
      QueueChanged.notify_one();
      return;
    }
  }
  // The loop has ended: nobody would ever take the message.
  throw EKDError(ContextMessage("Thread message posting error", SystemErrorText(ESRCH)));
}

void TInteractiveThread::Stop() {
  Terminated_.store(true);
  // This message only wakes the wait in Execute; the loop discards it because Terminated_ is
  // already set.
  PostToThread(WM_USER, 0, 0);
}

void TInteractiveThread::HandleMessage(uint32_t, uintptr_t, intptr_t) {}

void TInteractiveThread::StopAndWait() {
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (!Started) {
      // Never started: there is nothing to wait for, and nothing will take messages any more.
      Terminated_.store(true);
      Finished_.store(true);
      return;
    }
  }
  if (!Finished_.load()) {
    try {
      Stop();
    } catch (const std::exception&) {
      // The loop ended between the check and the post; the join below is all that is left.
    }
  }
  // On the main thread this keeps servicing Synchronize calls until the body has ended; otherwise
  // a worker waiting on the main thread could not finish, and the join would block.
  if (IsMainThread()) CheckSynchronizeUntil([this] { return Finished_.load(); });
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    // Taking the thread out under the lock lets a second StopAndWait, from the base destructor,
    // find it not joinable.
    thread.swap(Thread);
  }
  if (thread.joinable()) thread.join();
}

void TInteractiveThread::Execute() {
  try {
    DoThreadStart();
    while (!Terminated_.load()) {
      TThreadMessage message;
      {
        std::unique_lock<std::mutex> lock(QueueLock);
        // Waits only for a non-empty queue; the terminate flag is seen only after a message
        // arrives, which is why Stop posts one.
        QueueChanged.wait(lock, [this] { return !Queue.empty(); });
        message = Queue.front();
        Queue.pop_front();
      }
      // Checked again so that a message taken after Stop is not handled.
      if (Terminated_.load()) break;
      HandleMessage(message.Message, message.WParam, message.LParam);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RODAR: a worker thread ended by an error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "RODAR: a worker thread ended by an unknown error\n");
  }
  try {
    DoThreadStop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RODAR: a worker thread failed to end cleanly: %s\n", e.what());
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(QueueLock);
    Finished_.store(true);
    // Messages still queued are dropped; later posts raise.
    Queue.clear();
  }
  // Runs after Finished_ is set, so a main-thread waiter that wakes sees the body as ended.
  WakeMainThreadWaiters();
}

}  // namespace kd
