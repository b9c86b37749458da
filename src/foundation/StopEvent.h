// The stop of a watching thread: an eventfd that another thread signals, and the thread's wait
// for its one source of news or that signal.
#pragma once

#include "foundation/UniqueFd.h"

namespace kd {

class TStopEvent {
 public:
  // Makes the eventfd; false, with errno set, when it cannot be made.
  bool Open();
  // Wakes the waiting thread; once is enough, however often it is called.
  void Signal() noexcept;
  void Close() noexcept { FFd.Reset(); }

  // Waits until `source` has something to read: true. False when the stop was signalled, when
  // the source fails (POLLERR, POLLNVAL) or when the wait itself fails; an interrupted wait goes
  // on.
  bool WaitReadable(int source) const;

 private:
  TUniqueFd FFd;
};

}  // namespace kd
