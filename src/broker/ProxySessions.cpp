/*
 * Runs the broker's end of each proxy handle on a thread of its own. Start checks the limits,
 * makes a socket pair, keeps one end in a TSession and returns the other. The thread runs
 * ServeProxy until the requester stops, then closes the drive and sets Done; Reap joins such
 * threads later under Mutex_. Every command of every session passes through the one shared
 * TUserCommandSlots.
 */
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
  TProxyRequester Requester;
  // Set by the session's thread as its last step; Reap joins and removes only sessions with it
  // set.
  std::atomic<bool> Done{false};
  std::thread Thread;
};

namespace {

// Whether a message is a command request record.
bool IsCommandRequest(std::span<const uint8_t> message) {
  // The size must match exactly, so a zero-length or short message ends the session before any
  // decoding.
  if (message.size() != kCommandRequestSize) return false;
  const TChannelHeader header = DecodeChannelHeader(message);
  return header.Direction == cdRequest &&
         RecordKindOfTag(header.Tag) == TRecordKind::rkCommandRequest;
}

std::vector<uint8_t> AnswerProxyRequest(IDeviceIo& io, THandle device,
                                        std::span<const uint8_t> message,
                                        const TProxyRequester& requester, uint32_t& blockLength) {
  // Any failure, whether in decoding, policy, authority or the command itself, becomes an error
  // reply, and the session goes on with the next request.
  try {
    const TCommandRequest request = DecodeCommandRequest(message);
    const TCommandPlan plan = CheckCommand(request);
    if (ChangesDriveState(request)) {
      if (!requester.Authority) throw EKDError("Not authorized to change the drive's state");
      requester.Authority->CheckMaintenance(requester.Subject);
    }
    // The direct command path passes whether the requester could open the drive itself; a proxy
    // always passes false here.
    const TRunLimits limits{false, kProxyMaxData};
    if (!requester.Slots) {
      return EncodeProxyCommandReply(RunCommand(io, device, request, plan, limits, blockLength));
    }
    // May block until another command of the same uid frees its slot. The slot is released on both
    // the return path and the exception path.
    requester.Slots->Acquire(requester.Subject.Uid);
    try {
      auto reply = RunCommand(io, device, request, plan, limits, blockLength);
      requester.Slots->Release(requester.Subject.Uid);
      return EncodeProxyCommandReply(reply);
    } catch (...) {
      requester.Slots->Release(requester.Subject.Uid);
      throw;
    }
  } catch (const std::exception& e) {
    return EncodeErrorReply({e.what()});
  }
}

}  // namespace

void ServeProxy(IDeviceIo& io, THandle device, int socket, const TProxyRequester& requester) {
  // Kept across the requests of one session, so a value RunCommand stores in it stays available to
  // later commands.
  uint32_t blockLength = 0;
  std::vector<uint8_t> message;
  while (ReceiveProxyRequest(socket, message) && IsCommandRequest(message)) {
    if (!SendProxyReply(socket, AnswerProxyRequest(io, device, message, requester, blockLength))) {
      break;
    }
  }
  ::shutdown(socket, SHUT_RDWR);  // the requester learns at once that this handle is done
}

void TUserCommandSlots::Acquire(uid_t uid) {
  std::unique_lock lock(Mutex_);
  // operator[] creates a zero count for a new uid, and Release erases it again at zero, so the map
  // holds only uids with running commands.
  Freed_.wait(lock, [&] { return Running_[uid] < PerUser_; });
  ++Running_[uid];
}

void TUserCommandSlots::Release(uid_t uid) {
  {
    std::lock_guard lock(Mutex_);
    if (--Running_[uid] == 0) Running_.erase(uid);
  }
  // notify_all, because waiters of every uid share one condition variable, and waking only one
  // could wake a waiter whose uid is still full.
  Freed_.notify_all();
}

TProxySessions::TProxySessions(IDeviceIo& io) : Io_(io) {}

TProxySessions::~TProxySessions() {
  std::lock_guard lock(Mutex_);
  // Shutting down every socket first wakes each thread blocked in recv, so the joins that follow
  // do not wait on a requester.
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

TUniqueFd TProxySessions::Start(THandle device, const TProxyRequester& requester) {
  try {
    std::lock_guard lock(Mutex_);
    Reap();
    // Counted after Reap, so ended sessions no longer weigh. For example, a uid with 32 sessions
    // is refused its 33rd.
    const auto ofUser = std::count_if(Sessions_.begin(), Sessions_.end(), [&](const auto& s) {
      return s->Requester.Subject.Uid == requester.Subject.Uid;
    });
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
    s->Requester = requester;
    // The session counts its commands in the shared slots, whatever the caller set.
    s->Requester.Slots = &Slots_;
    try {
      s->Thread = std::thread([this, s, device] {
        ServeProxy(Io_, device, s->Socket.Get(), s->Requester);
        Io_.Close(device);
        s->Done = true;
      });
    } catch (const std::system_error& e) {  // no thread: the session never started
      // Dropping the session closes the broker's end, `client` closes as it leaves scope, and the
      // outer catch closes the device.
      Sessions_.pop_back();
      throw EKDError(e.what());
    }
    return client;
  } catch (...) {
    // Any failure above, the limit check included, closes the device, since Start has taken it
    // over.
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
