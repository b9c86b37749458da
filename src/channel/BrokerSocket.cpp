/*
 * Carries request and reply records between clients and the broker over a SOCK_SEQPACKET
 * Unix-domain socket. A client calls TBrokerConnection::Connect, which accepts only a listener
 * owned by root or by its own effective user. It then calls Exchange once per request: the record
 * is sent, exactly one reply is awaited under a single deadline, and any descriptor passed with
 * SCM_RIGHTS is collected. The broker builds a TBrokerListener, takes queued connections with
 * Accept until it returns an invalid handle, and answers with SendChannelMessage. Failures become
 * EKDError carrying the system's text.
 */
#include "channel/BrokerSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/KDError.h"

namespace kd {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel caps the queue at net.core.somaxconn; the broker empties it at once anyway.
constexpr int kBacklog = 4096;

// Rejects an empty path and one that leaves no room for the terminating NUL in sun_path, which is
// 108 bytes on Linux, so a 108-character path fails with ENAMETOOLONG; the copy below includes
// that NUL.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    throw EKDError(ContextMessage("Service connection error", SystemErrorText(ENAMETOOLONG)));
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Milliseconds left until the deadline, for poll().
int Remaining(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already passed gives 0 rather than a negative count, because poll() treats a
  // negative timeout as waiting forever.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void RaiseConnectionError(int error) {
  throw EKDError(ContextMessage("Service connection error", SystemErrorText(error)));
}

// nullopt when getsockopt fails or fills a structure of another size than ucred.
std::optional<TPeerCredentials> PeerCredentials(int socket) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return std::nullopt;
  }
  return TPeerCredentials{cred.pid, cred.uid, cred.gid};
}

TBrokerConnection TBrokerConnection::Connect(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  // Non-blocking: a broker whose queue is full is an error now, not a hang.
  TUniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) RaiseConnectionError(errno);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseConnectionError(errno);
  }
  const auto peer = PeerCredentials(socket.Get());
  if (!peer) RaiseConnectionError(errno);
  // On the client side SO_PEERCRED reports the credentials the listener had when it called
  // listen(), so this checks whoever created the broker's socket.
  if (peer->Uid != 0 && peer->Uid != ::geteuid()) RaiseConnectionError(EPERM);
  return TBrokerConnection(std::move(socket));
}

std::vector<uint8_t> TBrokerConnection::Exchange(std::span<const uint8_t> request,
                                                 uint32_t milliseconds, TUniqueFd* handle) {
  // One deadline spans both sending and receiving: time spent waiting for room to send shortens
  // the wait for the reply.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const ssize_t n = ::send(socket_.Get(), request.data(), request.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(request.size())) break;
    // A SOCK_SEQPACKET record goes whole or not at all, so any short count is reported as the
    // record being too big for the socket.
    if (n >= 0) RaiseConnectionError(EMSGSIZE);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) RaiseConnectionError(errno);
    // EAGAIN means the send buffer is full: wait for room until the deadline, then try the send
    // again.
    pollfd entry{socket_.Get(), POLLOUT, 0};
    // The request has not gone out yet, so the connection is left open here.
    if (::poll(&entry, 1, Remaining(deadline)) == 0) {
      throw EKDError("Data transfer time limit exceeded");
    }
  }

  // Room for one byte over the largest record; a longer message sets MSG_TRUNC and is rejected
  // below.
  std::vector<uint8_t> reply(kMaxChannelMessage + 1);
  for (;;) {
    pollfd entry{socket_.Get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) RaiseConnectionError(errno);
    if (ready == 0) {
      // A late reply would be taken for the answer to the next request: this connection is done.
      ::shutdown(socket_.Get(), SHUT_RDWR);
      throw EKDError("Data transfer time limit exceeded");
    }
    iovec data{reply.data(), reply.size()};
    // Control space for up to four passed descriptors in one reply.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive; MSG_DONTWAIT means
    // a wake-up with nothing to read gives EAGAIN and loops back to poll instead of blocking.
    const ssize_t n = ::recvmsg(socket_.Get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) RaiseConnectionError(errno);
    // Take ownership of every descriptor that came; keep the first one only.
    TUniqueFd first;
    // Descriptors are collected before the end-of-connection and truncation checks so that they
    // are owned, and closed, even when those checks throw.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // Ints in this control message, its length minus the header. Example with four descriptors:
      // CMSG_LEN(16) - CMSG_LEN(0) = 16 bytes, so count is 4.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        TUniqueFd owned(fd);
        if (!first) first = std::move(owned);
      }
    }
    if (n == 0) RaiseConnectionError(ECONNRESET);  // the broker closed the connection
    if ((message.msg_flags & MSG_TRUNC) != 0) throw EKDError("Illegal service reply");
    // With no handle pointer the kept descriptor is dropped along with `first`.
    if (handle) *handle = std::move(first);
    reply.resize(static_cast<size_t>(n));
    return reply;
  }
}

TBrokerListener::TBrokerListener(std::string path) : path_(std::move(path)) {
  // The socket is made under a temporary name and renamed into place once it listens, so that
  // whoever finds the path can connect (nobody is refused in between).
  const std::string temporary = path_ + "." + std::to_string(::getpid()) + ".new";
  const sockaddr_un address = AddressOf(temporary);
  struct stat st {};
  // Anything but a socket at the final path is refused with EEXIST rather than overwritten by the
  // rename.
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) RaiseSystemError(EEXIST);
  // A leftover temporary socket under this process id is removed so bind can take the name, since
  // bind fails on an existing file.
  if (::lstat(temporary.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) RaiseSystemError(EEXIST);
    ::unlink(temporary.c_str());
  }
  socket_.Reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_) RaiseSystemError(errno);
  if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseSystemError(errno);
  }
  // Connecting needs write permission on the socket file: every local user may ask. A stale
  // socket at the path is replaced by the rename.
  if (::chmod(temporary.c_str(), 0666) != 0 || ::listen(socket_.Get(), kBacklog) != 0 ||
      ::rename(temporary.c_str(), path_.c_str()) != 0) {
    // errno is saved before unlink can change it.
    const int error = errno;
    ::unlink(temporary.c_str());
    RaiseSystemError(error);
  }
}

TBrokerListener::~TBrokerListener() {
  struct stat st {};
  // Only a socket is removed, so another kind of file put at the path is left alone.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
}

TUniqueFd TBrokerListener::Accept() {
  for (;;) {
    // The listening socket is non-blocking, so an empty queue returns EAGAIN instead of waiting;
    // ECONNABORTED means a client left while queued, and the next one is tried.
    TUniqueFd connection(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) return connection;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TUniqueFd();
    RaiseSystemError(errno);
  }
}

bool SendChannelMessage(int connection, std::span<const uint8_t> message, int fd) {
  // iovec takes a non-const pointer; sendmsg only reads the buffer.
  iovec data{const_cast<uint8_t*>(message.data()), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  // Without a descriptor no control data is attached at all.
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do {
    n = ::sendmsg(connection, &header, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // True only when the whole record went; any failure other than EINTR, a send time-out included,
  // gives false.
  return n == static_cast<ssize_t>(message.size());
}

}  // namespace kd
