#include "broker/ProxySessions.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "broker/CommandPolicy.h"
#include "broker/CommandRunner.h"
#include "channel/ChannelRecords.h"
#include "channel/ProxyChannel.h"
#include "foundation/KDError.h"

namespace kd {

struct TProxySessions::TSession {
  TUniqueFd Socket;  // the broker's end
  uid_t Uid = 0;
  std::atomic<bool> Done{false};
  std::thread Thread;
};

namespace {

std::vector<uint8_t> AnswerProxyRequest(IDeviceIo& io, THandle device,
                                        const std::vector<uint8_t>& message,
                                        uint32_t& blockLength) {
  try {
    if (message.size() != kCommandRequestSize) throw EKDError("Invalid command request");
    const TChannelHeader header = DecodeChannelHeader(message);
    if (header.Direction != cdRequest ||
        RecordKindOfTag(header.Tag) != TRecordKind::rkCommandRequest) {
      throw EKDError("Invalid command request");
    }
    const TCommandRequest request = DecodeCommandRequest(message);
    const TCommandPlan plan = CheckCommand(request);
    const TRunLimits limits{false, kProxyMaxData};
    return EncodeProxyCommandReply(RunCommand(io, device, request, plan, limits, blockLength));
  } catch (const std::exception& e) {
    return EncodeErrorReply({e.what()});
  }
}

}  // namespace

void ServeProxy(IDeviceIo& io, THandle device, int socket) {
  uint32_t blockLength = 0;
  while (const auto message = ReceiveProxyRequest(socket)) {
    if (!SendProxyReply(socket, AnswerProxyRequest(io, device, *message, blockLength))) break;
  }
}

TProxySessions::TProxySessions(IDeviceIo& io) : Io_(io) {}

TProxySessions::~TProxySessions() {
  std::lock_guard lock(Mutex_);
  for (auto& session : Sessions_) ::shutdown(session->Socket.Get(), SHUT_RDWR);
  for (auto& session : Sessions_) session->Thread.join();
  Sessions_.clear();
}

void TProxySessions::Reap() {
  for (auto it = Sessions_.begin(); it != Sessions_.end();) {
    if ((*it)->Done) {
      (*it)->Thread.join();
      it = Sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

TUniqueFd TProxySessions::Start(THandle device, uid_t uid) {
  try {
    std::lock_guard lock(Mutex_);
    Reap();
    const auto ofUser = std::count_if(Sessions_.begin(), Sessions_.end(),
                                      [&](const auto& s) { return s->Uid == uid; });
    if (Sessions_.size() >= kMaxSessions || static_cast<size_t>(ofUser) >= kMaxSessionsPerUser) {
      throw EKDError("Too many open devices");
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      RaiseSystemError(errno);
    }
    TUniqueFd client(pair[1]);
    Sessions_.push_back(std::make_unique<TSession>());
    TSession* s = Sessions_.back().get();
    s->Socket.Reset(pair[0]);
    s->Uid = uid;
    try {
      s->Thread = std::thread([this, s, device] {
        ServeProxy(Io_, device, s->Socket.Get());
        Io_.Close(device);
        s->Done = true;
      });
    } catch (const std::system_error& e) {  // no thread: the session never started
      Sessions_.pop_back();
      throw EKDError(e.what());
    }
    return client;
  } catch (...) {
    Io_.Close(device);
    throw;
  }
}

size_t TProxySessions::Count() {
  std::lock_guard lock(Mutex_);
  Reap();
  return Sessions_.size();
}

}  // namespace kd
