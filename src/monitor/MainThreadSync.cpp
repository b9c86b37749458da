/*
 * Hands calls from worker threads to the main thread through one process-wide queue of pointers to
 * requests that live on the callers' stacks. Synchronize queues a request, calls the wake hook and
 * sleeps on Finished until its Done flag is set. The main thread takes the whole queue at once in
 * CheckSynchronize or CheckSynchronizeUntil and runs the calls through RunTaken, storing any
 * exception in its request. The pointers stay valid because each caller blocks until its flag is
 * set.
 */
#include "monitor/MainThreadSync.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kd {
namespace {

struct TSyncRequest {
  const std::function<void()>* Call;
  bool Done = false;
  std::exception_ptr Error;
};

struct TSyncQueue {
  std::mutex Lock;
  // Signalled when a call is queued or when a waiter's condition may have changed.
  std::condition_variable Arrived;
  // Signalled when queued calls have run.
  std::condition_variable Finished;
  std::deque<TSyncRequest*> Pending;
  std::function<void()> Wake;
};

TSyncQueue& Queue() {
  static TSyncQueue queue;
  return queue;
}

// Static initialisation runs in the thread that starts the process.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// Runs the calls taken from the queue; `lock` is held on entry and on return.
void RunTaken(std::unique_lock<std::mutex>& lock, std::deque<TSyncRequest*>& taken) {
  TSyncQueue& q = Queue();
  // The lock is released while the calls run, so workers can keep queueing meanwhile; those
  // requests go into the emptied Pending and wait for the next drain.
  lock.unlock();
  for (TSyncRequest* request : taken) {
    try {
      (*request->Call)();
    } catch (...) {
      request->Error = std::current_exception();
    }
  }
  lock.lock();
  // Done is set under the lock only after every taken call has run, so a worker cannot return and
  // destroy its request while the batch still uses it.
  for (TSyncRequest* request : taken) request->Done = true;
  q.Finished.notify_all();
}

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == kMainThreadId;
}

void Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  TSyncQueue& q = Queue();
  TSyncRequest request{&call, false, nullptr};
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(q.Lock);
    q.Pending.push_back(&request);
    // The hook is copied under the lock and called after the lock is released, so the hook runs
    // without the queue lock held.
    wake = q.Wake;
    q.Arrived.notify_all();
  }
  if (wake) wake();
  std::unique_lock<std::mutex> lock(q.Lock);
  q.Finished.wait(lock, [&] { return request.Done; });
  if (request.Error) std::rethrow_exception(request.Error);
}

bool CheckSynchronize() {
  TSyncQueue& q = Queue();
  std::unique_lock<std::mutex> lock(q.Lock);
  if (q.Pending.empty()) return false;
  std::deque<TSyncRequest*> taken;
  taken.swap(q.Pending);
  RunTaken(lock, taken);
  return true;
}

void CheckSynchronizeUntil(const std::function<bool()>& done) {
  TSyncQueue& q = Queue();
  std::unique_lock<std::mutex> lock(q.Lock);
  for (;;) {
    if (!q.Pending.empty()) {
      std::deque<TSyncRequest*> taken;
      taken.swap(q.Pending);
      RunTaken(lock, taken);
      continue;
    }
    // done() is tested only once the queue is empty, so calls queued before the condition came
    // true still run before this returns.
    if (done()) return;
    q.Arrived.wait(lock);
  }
}

void WakeMainThreadWaiters() {
  TSyncQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.Lock);
  q.Arrived.notify_all();
}

void SetWakeMainThread(std::function<void()> wake) {
  TSyncQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.Lock);
  q.Wake = std::move(wake);
}

}  // namespace kd
