// The broker's ends of the proxy handles (channel/ProxyChannel.h).
//
// Each proxy is one drive that the broker holds open for one requester, served by a thread of
// its own that sleeps in recv() until a command comes, so a slow command on one drive (a
// surface scan's READ into a bad sector) delays neither the channel nor the other drives, and
// an idle proxy costs no wake-ups. A session ends, and closes its drive, when the requester
// closes its end. The number of sessions is bounded, overall and per user, so that no user can
// exhaust the broker's descriptors or threads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "device_access/DeviceIo.h"
#include "foundation/UniqueFd.h"

namespace kd {

class TProxySessions {
 public:
  static constexpr size_t kMaxSessions = 256;
  static constexpr size_t kMaxSessionsPerUser = 32;

  explicit TProxySessions(IDeviceIo& io);
  TProxySessions(const TProxySessions&) = delete;
  TProxySessions& operator=(const TProxySessions&) = delete;
  // Ends every session: wakes its thread, waits for it, closes its drive.
  ~TProxySessions();

  // Serves the open drive `device` (taken over: closed when the session ends) for a requester
  // of user `uid` and returns the requester's end of the socket pair. Raises EKDError when the
  // limits are reached or the pair cannot be made; `device` is closed then too.
  TUniqueFd Start(THandle device, uid_t uid);

  // Sessions still running.
  size_t Count();

 private:
  struct TSession;
  void Reap();  // joins the threads of ended sessions

  IDeviceIo& Io_;
  std::mutex Mutex_;
  std::list<std::unique_ptr<TSession>> Sessions_;
};

// Serves one proxy until the requester closes it: each request message is checked against the
// allow list and carried out on `device`; READ(10) data are withheld. Used by the sessions'
// threads; exposed for tests.
void ServeProxy(IDeviceIo& io, THandle device, int socket);

}  // namespace kd
