/*
 * Stops a watching thread: Open makes a non-blocking eventfd, Signal adds to its counter, and
 * WaitReadable polls it beside the thread's one source.
 */
#include "foundation/StopEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kd {

bool TStopEvent::Open() {
  FFd = TUniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return FFd.Valid();
}

void TStopEvent::Signal() noexcept {
  const uint64_t one = 1;
  // The eventfd counter cannot overflow with one write; the thread wakes either way.
  [[maybe_unused]] const ssize_t written = ::write(FFd.Get(), &one, sizeof one);
}

bool TStopEvent::WaitReadable(int source) const {
  pollfd fds[2] = {{source, POLLIN, 0}, {FFd.Get(), POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop is checked before the source, so a signalled stop wins even when data is also
    // waiting.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if (fds[0].revents & POLLIN) return true;
  }
}

}  // namespace kd
