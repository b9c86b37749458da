// The main (user-interface) thread and the calls that worker threads hand to it.
//
// Worker threads never touch windows. When one needs something done in the main thread and must
// wait for it (a refresh broadcast, a notification of its window), it calls Synchronize: the call
// is queued, the main thread is woken through the hook that the user interface installs, and the
// worker blocks until the main thread has run it. An error raised by the call is raised again in
// the worker.
//
// The main thread runs the queued calls from its event loop (the wake hook arranges that) and,
// while it waits for a worker to end, with CheckSynchronizeUntil: a worker that is blocked in
// Synchronize at that moment can therefore finish, and the wait cannot deadlock. Only the queued
// calls run there, never other events of the user interface.
//
// The main thread is the thread that started the process (the one that ran the static
// initialisers).
#pragma once

#include <functional>

namespace kd {

bool IsMainThread();

// Runs `call` in the main thread and returns once it has run; from the main thread it runs at
// once. Raises again whatever `call` raised.
void Synchronize(const std::function<void()>& call);

// Main thread: runs every queued call; returns true when at least one ran.
bool CheckSynchronize();

// Main thread: runs queued calls as they arrive until `done()` holds. `done` is evaluated under
// the queue's lock, and WakeMainThreadWaiters makes it be evaluated again.
void CheckSynchronizeUntil(const std::function<bool()>& done);

// Makes a waiting CheckSynchronizeUntil look at its condition again (a worker calls this after
// it has changed what the condition reads, e.g. when it ends).
void WakeMainThreadWaiters();

// The hook that makes the main thread call CheckSynchronize soon; called by the worker after it
// has queued a call. Without a hook, queued calls wait for CheckSynchronize or
// CheckSynchronizeUntil. The user interface installs one at start.
void SetWakeMainThread(std::function<void()> wake);

}  // namespace kd
