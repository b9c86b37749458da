// Connects the worker threads' calls into the main thread (monitor/MainThreadSync.h) to the Qt
// event loop: a queued call wakes the loop, which then runs the waiting calls.
#pragma once

namespace kd {

// Installs the wake hook; call once the application object exists, and remove it before the
// application object goes.
void InstallMainThreadWake();
// Removes the hook.
void RemoveMainThreadWake();

}  // namespace kd
