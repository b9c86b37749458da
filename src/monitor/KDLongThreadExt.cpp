/*
 * Runs a long task on a message-driven interactive thread and reports its start, pause, stop and
 * errors to an optional notify window. StartThread posts a run message unless the thread is
 * already running. HandleMessage runs BeforeRun, Run and AfterRun, and calls AfterRun even when
 * Run throws. The atomic State_ decides whether a run counts as fresh and whether it ends as
 * paused or stopped. Notifications reach the window through Synchronize, and without a window,
 * errors are rethrown.
 */
#include "monitor/KDLongThreadExt.h"

#include "foundation/KDError.h"
#include "monitor/MainThreadSync.h"
#include "monitor/ThreadMessages.h"

namespace kd {

TKDLongThreadExt::TKDLongThreadExt(INotifyWindow* notifyWindow) : NotifyWindow_(notifyWindow) {}

TKDLongThreadExt::~TKDLongThreadExt() {
  StopAndWait();
}

void TKDLongThreadExt::StartThread() {
  // Posting a run message while paused resumes the task.
  if (State_.load() != TLongThreadState::tsRunning) PostToThread(WM_THREAD_RUN, 0, 0);
}

void TKDLongThreadExt::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  try {
    if (message == WM_THREAD_RUN) {
      BeforeRun();
      try {
        Run();
      } catch (...) {
        AfterRun();
        throw;
      }
      AfterRun();
    } else {
      TInteractiveThread::HandleMessage(message, wParam, lParam);
    }
  } catch (const std::exception& e) {
    // Without a window, errors go to the thread's caller; with a window, the thread goes on taking
    // messages.
    if (!NotifyWindow_) throw;
    NotifyError(e);
  } catch (...) {
    if (!NotifyWindow_) throw;
    NotifyError(EKDError("Unknown error"));
  }
}

void TKDLongThreadExt::BeforeRun() {
  // A run that starts from the paused state is a resumption, so FreshStart_ becomes false.
  FreshStart_.store(State_.load() != TLongThreadState::tsPaused);
  NotifyStarted();
  State_.store(TLongThreadState::tsRunning);
}

void TKDLongThreadExt::AfterRun() {
  // When the task has returned with the state set to paused, the state is kept and the window is
  // told the task paused; every other end counts as stopped.
  if (State_.load() == TLongThreadState::tsPaused) {
    NotifyPaused();
  } else {
    State_.store(TLongThreadState::tsStopped);
    NotifyStopped();
  }
}

void TKDLongThreadExt::NotifyStarted() {
  Notify(WM_THREAD_STARTED, nullptr);
}
void TKDLongThreadExt::NotifyPaused() {
  Notify(WM_THREAD_PAUSED, nullptr);
}
void TKDLongThreadExt::NotifyStopped() {
  Notify(WM_THREAD_STOPPED, nullptr);
}
void TKDLongThreadExt::NotifyError(const std::exception& error) {
  Notify(WM_THREAD_ERROR, &error);
}

void TKDLongThreadExt::Notify(uint32_t message, const std::exception* error) {
  if (!NotifyWindow_) return;
  INotifyWindow* window = NotifyWindow_;
  Synchronize([window, message, error] { window->ThreadNotify(message, error); });
}

}  // namespace kd
