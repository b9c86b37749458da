// The broker's Unix-domain socket: how an opened device descriptor reaches its requester, and
// how the broker learns who is asking.
//
// A client that sends an open or a command request first connects to the socket (while it
// holds the channel lock), then writes its record into the shared block. The broker accepts
// the connection whose kernel-checked peer process (SO_PEERCRED) is the record's ProcessId,
// and for an open request sends the descriptor over it (SCM_RIGHTS) before it writes the
// reply. Connections from any other process are closed unanswered. The client trusts only a
// broker run by root or by its own user. What is sent is the drive's descriptor or a proxy
// handle (ProxyChannel.h), whichever the broker grants.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/UniqueFd.h"

namespace kd {

// The client's end.
class TBrokerConnection {
 public:
  // Connects to the socket at `path`; failures raise
  // "Service connection error; <system text>".
  static TBrokerConnection Connect(const std::string& path);

  // Waits up to `milliseconds` for the descriptor the broker sent; an invalid one when
  // none came.
  TUniqueFd ReceiveHandle(uint32_t milliseconds);

  int Socket() const { return socket_.Get(); }

 private:
  explicit TBrokerConnection(TUniqueFd socket) : socket_(std::move(socket)) {}
  TUniqueFd socket_;
};

// The broker's end.
class TBrokerListener {
 public:
  // Binds and listens at `path` (a stale socket there is replaced; anything else there is an
  // error) and makes it usable by every local user. Raises EKDError with the system's text.
  explicit TBrokerListener(std::string path);
  TBrokerListener(const TBrokerListener&) = delete;
  TBrokerListener& operator=(const TBrokerListener&) = delete;
  ~TBrokerListener();  // removes the socket file

  // Waits up to `milliseconds` for a connection from process `pid`, closing connections of
  // every other process on the way. An invalid descriptor when none came.
  TUniqueFd AcceptFrom(pid_t pid, uint32_t milliseconds);

  // Sends `fd` over an accepted connection; false when the peer has gone.
  static bool SendHandle(int connection, int fd);

  int Socket() const { return socket_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TUniqueFd socket_;
};

// The kernel's view of the process at the other end of a connected socket.
struct TPeerCredentials {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
};
std::optional<TPeerCredentials> PeerCredentials(int socket);

}  // namespace kd
