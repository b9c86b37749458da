// The channel between RODAR (clients) and devbroker: the broker's Unix-domain socket.
//
// Every client opens a connection of its own (SOCK_SEQPACKET, so each record is one message
// whose boundaries the kernel keeps) and sends its request records on it, one at a time; the
// broker answers each with one reply record. A descriptor that the broker grants travels with
// its reply (SCM_RIGHTS). Nothing is shared between two clients: no block, no lock, no object
// outside the socket, so no user can block, read or forge another user's exchange.
//
// The broker learns who asks from the kernel (SO_PEERCRED, taken when the client connected);
// a client trusts only a broker run by root or by its own user.
//
// Client failures, in these words:
//   "Service connection error; <system text>"  nobody listens, or the connection broke
//   "Data transfer time limit exceeded"          no reply within the time limit (5000 ms)
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/UniqueFd.h"

namespace kd {

// The largest message either side sends on the channel (a record; every record fits).
inline constexpr size_t kMaxChannelMessage = 1126;

// The client's end.
class TBrokerConnection {
 public:
  // Connects to the socket at `path`; failures raise "Service connection error; <system
  // text>" (EPERM for a socket served by another ordinary user).
  static TBrokerConnection Connect(const std::string& path);

  // Sends one request record and waits up to `milliseconds` for the reply message. A
  // descriptor that came with the reply is put into `handle` (closed when `handle` is null).
  std::vector<uint8_t> Exchange(std::span<const uint8_t> request, uint32_t milliseconds,
                                TUniqueFd* handle = nullptr);

  int Socket() const { return socket_.Get(); }

 private:
  explicit TBrokerConnection(TUniqueFd socket) : socket_(std::move(socket)) {}
  TUniqueFd socket_;
};

// The broker's listening end.
class TBrokerListener {
 public:
  // Binds and listens at `path` (a stale socket there is replaced; anything else there is an
  // error) and makes it usable by every local user. Raises EKDError with the system's text.
  explicit TBrokerListener(std::string path);
  TBrokerListener(const TBrokerListener&) = delete;
  TBrokerListener& operator=(const TBrokerListener&) = delete;
  ~TBrokerListener();  // removes the socket file

  // The next waiting connection, without waiting; an invalid one when none is queued. Raises
  // the system's error for a failure other than a connection that went away in the queue.
  TUniqueFd Accept();

  int Socket() const { return socket_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TUniqueFd socket_;
};

// Sends one message on a connection, with `fd` attached when it is not -1. False when the
// peer has gone or does not take it in time (the socket's send time-out).
bool SendChannelMessage(int connection, std::span<const uint8_t> message, int fd = -1);

// The kernel's view of the process at the other end of a connected socket.
struct TPeerCredentials {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
};
std::optional<TPeerCredentials> PeerCredentials(int socket);

// Raises EKDError "Service connection error; <the system's text for error>".
[[noreturn]] void RaiseConnectionError(int error);

}  // namespace kd
