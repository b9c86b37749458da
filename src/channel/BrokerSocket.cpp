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

constexpr int kBacklog = 16;
constexpr char kHandleMessage = 'H';

[[noreturn]] void RaiseConnectionError(int error) {
  throw EKDError(ContextMessage("Service connection error", SystemErrorText(error)));
}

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
  return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int n = ::poll(&entry, 1, Remaining(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) RaiseSystemError(errno);
  }
}

bool HungUp(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP)) != 0;
}

}  // namespace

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
  TUniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) RaiseConnectionError(errno);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseConnectionError(errno);
  }
  const auto peer = PeerCredentials(socket.Get());
  if (!peer) RaiseConnectionError(errno);
  if (peer->Uid != 0 && peer->Uid != ::geteuid()) RaiseConnectionError(EPERM);
  return TBrokerConnection(std::move(socket));
}

TUniqueFd TBrokerConnection::ReceiveHandle(uint32_t milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (!WaitReadable(socket_.Get(), deadline)) return TUniqueFd();
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket_.Get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return TUniqueFd();
  // Take ownership of every descriptor that came, keep the first one only.
  TUniqueFd result;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      TUniqueFd owned(fd);
      if (!result && byte == kHandleMessage) result = std::move(owned);
    }
  }
  return result;
}

TBrokerListener::TBrokerListener(std::string path) : path_(std::move(path)) {
  // The socket is made under a temporary name and renamed into place once it listens, so that
  // whoever finds the path can connect (nobody is refused in between).
  const std::string temporary = path_ + "." + std::to_string(::getpid()) + ".new";
  const sockaddr_un address = AddressOf(temporary);
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) RaiseSystemError(EEXIST);
  if (::lstat(temporary.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) RaiseSystemError(EEXIST);
    ::unlink(temporary.c_str());
  }
  socket_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_) RaiseSystemError(errno);
  if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseSystemError(errno);
  }
  // Connecting needs write permission on the socket file: every local user may ask. A stale
  // socket at the path is replaced by the rename.
  if (::chmod(temporary.c_str(), 0666) != 0 || ::listen(socket_.Get(), kBacklog) != 0 ||
      ::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    RaiseSystemError(error);
  }
}

TBrokerListener::~TBrokerListener() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
}

TUniqueFd TBrokerListener::AcceptFrom(pid_t pid, uint32_t milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    TUniqueFd connection(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) {
      const auto peer = PeerCredentials(connection.Get());
      // A connection its process has already closed is left over from an exchange that gave
      // up; the process's current one is still queued behind it.
      if (peer && peer->Pid == pid && !HungUp(connection.Get())) return connection;
      // Someone else's connection: closed unanswered. A flood of them ends the wait in time.
      if (Clock::now() >= deadline) return TUniqueFd();
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSystemError(errno);
    if (!WaitReadable(socket_.Get(), deadline)) return TUniqueFd();
  }
}

bool TBrokerListener::SendHandle(int connection, int fd) {
  char byte = kHandleMessage;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  ssize_t n;
  do {
    n = ::sendmsg(connection, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

}  // namespace kd
