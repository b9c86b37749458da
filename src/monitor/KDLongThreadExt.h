// TKDLongThreadExt: one restartable, pausable operation ("run") per WM_THREAD_RUN message, with
// a run state and notifications to an optional window.
//
// Run states:
//   stopped or paused --WM_THREAD_RUN--> running     (WM_THREAD_STARTED)
//   running --PauseThread--> paused                  (the run ends at its next check)
//   running or paused --StopThread--> stopped
//   run returns while paused --> paused              (WM_THREAD_PAUSED)
//   run returns otherwise --> stopped                (WM_THREAD_STOPPED)
//   run raises, with a window: as above, then WM_THREAD_ERROR carrying the error
//
// The notifications are sent: the worker waits until the window has handled them in the main
// thread. A window must therefore not wait for its worker inside its handler; PauseThread and
// StopThread only set the state and are safe there.
//
// Without a window an error of a run leaves the message loop (the thread takes no more runs);
// descendants that must survive errors catch them in Run.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "monitor/InteractiveThread.h"

namespace kd {

enum class TLongThreadState : uint8_t { tsRunning = 0, tsPaused = 1, tsStopped = 2 };

// The window told about runs. ThreadNotify runs in the main thread; `message` is one of
// WM_THREAD_STARTED, WM_THREAD_PAUSED, WM_THREAD_STOPPED, WM_THREAD_ERROR (ThreadMessages.h),
// `error` is set only for WM_THREAD_ERROR and is valid only during the call.
class INotifyWindow {
 public:
  virtual ~INotifyWindow() = default;
  virtual void ThreadNotify(uint32_t message, const std::exception* error) = 0;
};

class TKDLongThreadExt : public TInteractiveThread {
 public:
  explicit TKDLongThreadExt(INotifyWindow* notifyWindow = nullptr);
  ~TKDLongThreadExt() override;

  // Requests a run; dropped while a run is in progress.
  void StartThread();
  // Only set the state, from any thread; the run polls it.
  void PauseThread() { State_.store(TLongThreadState::tsPaused); }
  void StopThread() { State_.store(TLongThreadState::tsStopped); }
  bool IsPaused() const { return State_.load() == TLongThreadState::tsPaused; }
  bool IsStopped() const { return State_.load() == TLongThreadState::tsStopped; }

  TLongThreadState State() const { return State_.load(); }
  // True when the current run started from the beginning, false when it resumed a paused one.
  bool FreshStart() const { return FreshStart_.load(); }
  INotifyWindow* NotifyWindow() const { return NotifyWindow_; }

 protected:
  void HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  virtual void BeforeRun();
  virtual void Run() {}
  virtual void AfterRun();

  void NotifyStarted();
  void NotifyPaused();
  void NotifyStopped();
  void NotifyError(const std::exception& error);

 private:
  void Notify(uint32_t message, const std::exception* error);

  INotifyWindow* const NotifyWindow_;
  std::atomic<TLongThreadState> State_{TLongThreadState::tsStopped};
  std::atomic<bool> FreshStart_{true};
};

}  // namespace kd
