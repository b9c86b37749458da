// The broker's ends of the proxy handles (channel/ProxyChannel.h).
//
// Each proxy is one drive that the broker holds open for one requester, served by a thread of
// its own that sleeps in recv() until a command comes, so a slow command on one drive (a
// surface scan's READ into a bad sector) delays neither the channel nor the other drives, and
// an idle proxy costs no wake-ups. A session ends, and closes its drive and its socket, when the
// requester closes its end or sends anything but a command request record (a zero-length
// message, garbage). The number of sessions is bounded, overall and per user, so that no user
// can exhaust the broker's descriptors or threads. Commands that change the drive's state are
// carried out only for a requester the authority allows (Authority.h), asked at each command.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "broker/Authority.h"
#include "device_access/DeviceIo.h"
#include "foundation/UniqueFd.h"

namespace kd {

// How many commands of one user run at the same time; a further one waits for a free place.
// One user's many proxies thus cost the broker a bounded share of its time and memory.
class TUserCommandSlots {
 public:
  explicit TUserCommandSlots(size_t perUser) : PerUser_(perUser) {}
  void Acquire(uid_t uid);
  void Release(uid_t uid);

 private:
  const size_t PerUser_;
  std::mutex Mutex_;
  std::condition_variable Freed_;
  std::map<uid_t, size_t> Running_;
};

// The process a proxy was handed to.
struct TProxyRequester {
  TSubject Subject;
  IAuthority* Authority = nullptr;     // none: changing the drive is refused
  TUserCommandSlots* Slots = nullptr;  // none: no limit
};

class TProxySessions {
 public:
  static constexpr size_t kMaxSessions = 256;
  static constexpr size_t kMaxSessionsPerUser = 32;
  static constexpr size_t kMaxCommandsPerUser = 4;  // running at the same time

  explicit TProxySessions(IDeviceIo& io);
  TProxySessions(const TProxySessions&) = delete;
  TProxySessions& operator=(const TProxySessions&) = delete;
  // Ends every session: wakes its thread, waits for it, closes its drive.
  ~TProxySessions();

  // Serves the open drive `device` (taken over: closed when the session ends) for `requester`
  // and returns the requester's end of the socket pair. Raises EKDError when the
  // limits are reached or the pair cannot be made; `device` is closed then too.
  TUniqueFd Start(THandle device, const TProxyRequester& requester);

  // Sessions still running.
  size_t Count();

 private:
  struct TSession;
  void Reap();  // joins the threads of ended sessions

  IDeviceIo& Io_;
  TUserCommandSlots Slots_{kMaxCommandsPerUser};
  std::mutex Mutex_;
  std::list<std::unique_ptr<TSession>> Sessions_;
};

// Serves one proxy until the requester closes it or sends something that is not a command
// request: each request is checked against the allow list (and the authority, for a command
// that changes the drive) and carried out on `device`; READ(10) data are withheld. Used by the
// sessions' threads; exposed for tests.
void ServeProxy(IDeviceIo& io, THandle device, int socket, const TProxyRequester& requester = {});

}  // namespace kd
