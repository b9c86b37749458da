#include "channel/ProxyChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "channel/BrokerSocket.h"
#include "device_access/AuthorizationError.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<uint8_t> EncodeProxyCommandReply(const TCommandReply& reply) {
  if (reply.Data.size() > kProxyMaxData) throw EKDError("Data too long for a command reply");
  if (reply.Data.size() <= kCommandDataSize) return EncodeCommandReply(reply);
  TCommandReply head = reply;
  head.Data.resize(kCommandDataSize);
  std::vector<uint8_t> message = EncodeCommandReply(head);
  message.insert(message.end(), reply.Data.begin() + kCommandDataSize, reply.Data.end());
  return message;
}

TCommandReply DecodeProxyCommandReply(std::span<const uint8_t> message) {
  if (message.size() > kProxyMaxReplySize) throw EKDError("Command reply too long");
  TCommandReply reply = DecodeCommandReply(message);  // raises when shorter than the record
  const auto rest = message.subspan(kCommandReplySize);
  reply.Data.insert(reply.Data.end(), rest.begin(), rest.end());
  return reply;
}

TCommandReply ProxyExchange(int socket, const TCommandRequest& request, uint32_t milliseconds) {
  const std::vector<uint8_t> record = EncodeCommandRequest(request);
  ssize_t n;
  do {
    n = ::send(socket, record.data(), record.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseConnectionError(errno);

  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::vector<uint8_t> message(kProxyMaxReplySize + 1);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{socket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) RaiseConnectionError(errno);
    if (ready == 0) {
      // A late reply would be taken for the answer to the next command: this handle is done.
      ::shutdown(socket, SHUT_RDWR);
      throw EKDError("Data transfer time limit exceeded");
    }
    n = ::recv(socket, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) RaiseConnectionError(errno);
    break;
  }
  if (n == 0) RaiseConnectionError(ECONNRESET);
  if (static_cast<size_t>(n) > kProxyMaxReplySize || static_cast<size_t>(n) < kChannelHeaderSize) {
    throw EKDError("Illegal service reply");
  }
  const auto received = std::span<const uint8_t>(message).first(static_cast<size_t>(n));
  switch (RecordKindOfTag(DecodeChannelHeader(received).Tag)) {
    case TRecordKind::rkCommandReply:
      if (received.size() < kCommandReplySize) break;
      return DecodeProxyCommandReply(received);
    case TRecordKind::rkErrorReply:
      if (received.size() < kErrorReplySize) break;
      RaiseServiceError(DecodeErrorReply(received).ErrorMessage);
    default:
      break;
  }
  throw EKDError("Illegal service reply");
}

bool ReceiveProxyRequest(int socket, std::vector<uint8_t>& message) {
  message.resize(kCommandRequestSize + 1);
  for (;;) {
    const ssize_t n = ::recv(socket, message.data(), message.size(), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // MSG_TRUNC gives the real length of a longer message; only what fits was kept, which is
    // still one byte too many for a request.
    message.resize(std::min(static_cast<size_t>(n), message.size()));
    return true;
  }
}

bool SendProxyReply(int socket, std::span<const uint8_t> message) {
  for (;;) {
    const ssize_t n = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(message.size());
  }
}

bool IsProxyHandle(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {

// Descriptor number -> (the socket's inode, the drive's device number). The inode tells a
// proxy that is still open from a later socket that got the same number; entries are only
// ever overwritten, so the table is as large as the highest descriptor number used.
struct TProxyDevices {
  std::mutex Lock;
  std::unordered_map<int, std::pair<ino_t, dev_t>> ByFd;
};
TProxyDevices& ProxyDevices() {
  static TProxyDevices table;
  return table;
}

}  // namespace

void RememberProxyDevice(int fd, dev_t device) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  auto& table = ProxyDevices();
  std::lock_guard lock(table.Lock);
  table.ByFd[fd] = {st.st_ino, device};
}

std::optional<dev_t> ProxyDevice(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  auto& table = ProxyDevices();
  std::lock_guard lock(table.Lock);
  const auto it = table.ByFd.find(fd);
  if (it == table.ByFd.end() || it->second.first != st.st_ino) return std::nullopt;
  return it->second.second;
}

}  // namespace kd
