// TInteractiveThread: a worker thread that lives as long as its owner and sits idle on its own
// message queue between jobs; the owner hands it work by posting a message.
//
//   Start           starts the thread body (once; harmless later). Messages posted before
//                   Start wait in the queue, which exists from construction.
//   PostToThread    queues a message; raises when the thread has ended.
//   Stop            sets the terminate flag and posts WM_USER so that the loop sees it.
//
// The body runs DoThreadStart, then handles one message after another with HandleMessage until
// the terminate flag is set, then DoThreadStop (also when HandleMessage raised; such an error
// ends the loop for good and is written to standard error).
//
// Ending: a class that overrides any of the virtual operations calls StopAndWait() in its own
// destructor, so that the thread has ended before the overriding part of the object is gone
// (the base destructor does it again, harmlessly). StopAndWait in the main thread keeps running
// the calls that workers hand to it (MainThreadSync.h) while it waits, so a worker blocked in
// Synchronize can finish. A thread object is not reused after Stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kd {

struct TThreadMessage {
  uint32_t Message = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};

class TInteractiveThread {
 public:
  TInteractiveThread();
  TInteractiveThread(const TInteractiveThread&) = delete;
  TInteractiveThread& operator=(const TInteractiveThread&) = delete;
  virtual ~TInteractiveThread();

  void Start();
  void PostToThread(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  virtual void Stop();

  bool Terminated() const { return Terminated_.load(); }
  // True once the thread body has returned.
  bool Finished() const { return Finished_.load(); }
  std::thread::id ThreadId() const;

 protected:
  virtual void DoThreadStart() {}
  virtual void DoThreadStop() {}
  virtual void HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Sets the terminate flag only.
  void Terminate() { Terminated_.store(true); }

  // Stop, then wait until the thread body has returned (see above).
  void StopAndWait();

 private:
  void Execute();

  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Finished_{false};
  mutable std::mutex QueueLock;
  std::condition_variable QueueChanged;
  std::deque<TThreadMessage> Queue;
  bool Started = false;  // guarded by QueueLock
  std::thread Thread;
};

}  // namespace kd
