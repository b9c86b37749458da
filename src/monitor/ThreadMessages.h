// The numbers of the messages between worker threads and their owners. They share the numbering
// of the program's private window messages (gui/Messages.h), all WM_USER based.
#pragma once

#include <cstdint>

namespace kd {

// Thread message, posted by Stop: wakes the thread's loop so that it sees the terminate flag.
inline constexpr uint32_t WM_USER = 0x400;
// Window messages, sent (the worker waits until its window has handled them).
inline constexpr uint32_t WM_THREAD_STARTED = 0x40A;  // a run has begun
inline constexpr uint32_t WM_THREAD_PAUSED = 0x40B;   // a run ended because of a pause
inline constexpr uint32_t WM_THREAD_STOPPED = 0x40C;  // a run ended (finished, stopped or failed)
inline constexpr uint32_t WM_THREAD_ERROR = 0x40D;    // a run failed; carries the error
// Thread message, posted by StartThread: start or resume a run.
inline constexpr uint32_t WM_THREAD_RUN = 0x40E;

}  // namespace kd
