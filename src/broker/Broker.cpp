#include "broker/Broker.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "broker/Authority.h"
#include "broker/FileDirectory.h"
#include "broker/PeerProcess.h"
#include "broker/ProxySessions.h"
#include "channel/BrokerSocket.h"
#include "channel/ChannelRecords.h"
#include "device_access/DeviceIo.h"
#include "foundation/KDError.h"
#include "sim/SimDrive.h"

namespace kd {

struct TdivODOVA::TConnection {
  TUniqueFd Socket;
  TPeerCredentials Peer;
};

namespace {

// The socket's folder (/run/devbroker) is made when missing; under systemd the unit's
// RuntimeDirectory provides it.
void MakeSocketFolder(const std::string& socketPath) {
  const size_t slash = socketPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = socketPath.substr(0, slash);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    throw EKDError(
        ContextMessage(Format("Socket folder %s", folder.c_str()), SystemErrorText(errno)));
  }
}

void SetTimeout(int socket, int option, uint32_t milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv);
}

// Whether the client has closed its end (it gave up waiting): its request is not carried out.
bool HungUp(int socket) {
  pollfd entry{socket, POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The kind of a request message, or rkUnknown for anything that is not one request record of
// its kind's exact size.
TRecordKind RequestKind(std::span<const uint8_t> message) {
  if (message.size() < kChannelHeaderSize) return TRecordKind::rkUnknown;
  const TChannelHeader header = DecodeChannelHeader(message);
  const TRecordKind kind = RecordKindOfTag(header.Tag);
  switch (kind) {
    case TRecordKind::rkIniReadRequest:
    case TRecordKind::rkIniWriteRequest:
    case TRecordKind::rkOpenDeviceRequest:
    case TRecordKind::rkCommandRequest:
      break;
    default:
      return TRecordKind::rkUnknown;
  }
  if (header.Direction != cdRequest || message.size() != RecordSize(kind)) {
    return TRecordKind::rkUnknown;
  }
  return kind;
}

std::optional<gid_t> GroupId(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (const group* g = ::getgrnam(name.c_str())) return g->gr_gid;
  throw EKDError(Format("Maintenance group %s does not exist", name.c_str()));
}

}  // namespace

std::vector<std::string> BrokerClientPrograms(const std::string& programDirectory) {
  std::string dir = programDirectory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return {dir + "RODAR", dir + "rodar-report"};
}

TdivODOVA::TdivODOVA(const TBrokerSettings& settings)
    : StopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!StopEvent_) RaiseSystemError(errno);
  Files_ = std::make_unique<TFileDirectory>(settings.FileDirectory);
  TAuthoritySettings authority;
  authority.MaintenanceGroup = GroupId(settings.MaintenanceGroup);
  authority.SystemBus = settings.SystemBus;
  Authority_ = CreateAuthority(authority);

  TRequestContext context;
  context.Files = Files_.get();
  if (!settings.SimulationFolder.empty()) {
    context.Devices.Kind = TDeviceRule::dkSimulation;
    context.Devices.Folder = SimCanonicalFolder(settings.SimulationFolder);
  }
  context.Programs = BrokerClientPrograms(settings.ProgramDirectory);
  MakeSocketFolder(settings.SocketPath);
  Listener_ = std::make_unique<TBrokerListener>(settings.SocketPath);
  Proxies_ = std::make_unique<TProxySessions>(DeviceIo());
  context.Proxies = Proxies_.get();
  context.Authority = Authority_.get();
  Handler_ = std::make_unique<TRequestHandler>(std::move(context));
}

TdivODOVA::~TdivODOVA() {
  Stop();
  {
    std::unique_lock lock(Mutex_);
    for (const auto& c : Connections_) ::shutdown(c->Socket.Get(), SHUT_RDWR);
    AllDone_.wait(lock, [&] { return Connections_.empty(); });
  }
  Handler_.reset();
  Proxies_.reset();
  Listener_.reset();
}

void TdivODOVA::Stop() noexcept {
  Stopped_ = true;
  const uint64_t one = 1;
  (void)!::write(StopEvent_.Get(), &one, sizeof one);
}

void TdivODOVA::Execute() {
  std::array<pollfd, 2> entries{pollfd{Listener_->Socket(), POLLIN, 0},
                                pollfd{StopEvent_.Get(), POLLIN, 0}};
  while (!Stopped_) {
    // No time-out: an idle service sleeps here until someone connects or it is stopped.
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno);
    }
    if (Stopped_) break;
    if (entries[0].revents != 0) AcceptWaiting();
  }
}

void TdivODOVA::AcceptWaiting() {
  for (;;) {
    TUniqueFd socket;
    try {
      socket = Listener_->Accept();
    } catch (const std::exception& e) {
      // Out of descriptors or memory for a moment: the waiting connections stay queued. A
      // short pause keeps this from spinning; the limits below keep it rare.
      syslog(LOG_WARNING, "cannot accept a connection: %s", e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    if (!socket) return;
    const auto peer = PeerCredentials(socket.Get());
    if (!peer) continue;
    auto connection = std::make_shared<TConnection>();
    connection->Socket = std::move(socket);
    connection->Peer = *peer;
    {
      std::lock_guard lock(Mutex_);
      size_t& ofUser = PerUser_[peer->Uid];
      if (Connections_.size() >= kMaxConnections || ofUser >= kMaxConnectionsPerUser) {
        if (ofUser == 0) PerUser_.erase(peer->Uid);
        // Told why, then closed; the refusal never waits for the client.
        ::fcntl(connection->Socket.Get(), F_SETFL, O_NONBLOCK);
        SendChannelMessage(connection->Socket.Get(), EncodeErrorReply({"Too many connections"}));
        continue;
      }
      ++ofUser;
      Connections_.insert(connection);
    }
    try {
      std::thread([this, connection] {
        Serve(connection);
        Finish(connection);
      }).detach();
    } catch (const std::system_error& e) {
      syslog(LOG_WARNING, "no thread for a connection: %s", e.what());
      Finish(connection);
    }
  }
}

void TdivODOVA::Finish(const std::shared_ptr<TConnection>& connection) {
  std::lock_guard lock(Mutex_);
  if (Connections_.erase(connection) == 0) return;
  auto it = PerUser_.find(connection->Peer.Uid);
  if (it != PerUser_.end() && --it->second == 0) PerUser_.erase(it);
  connection->Socket.Reset();
  AllDone_.notify_all();
}

void TdivODOVA::Serve(const std::shared_ptr<TConnection>& connection) {
  const int socket = connection->Socket.Get();
  SetTimeout(socket, SO_RCVTIMEO, kSilentClientTimeout);
  SetTimeout(socket, SO_SNDTIMEO, kReplySendTimeout);
  // The process is pinned now, while it is surely the one that connected.
  std::optional<TPeerProcess> process;
  try {
    process.emplace(TPeerProcess::OfConnection(socket));
  } catch (const std::exception&) {
    // Served without a process: INI reads only.
  }
  TRequester requester{connection->Peer, process ? &*process : nullptr};

  // One record and one byte more, so that a longer message shows; received with MSG_TRUNC.
  std::array<uint8_t, kMaxChannelMessage + 1> buffer{};
  while (!Stopped_) {
    ssize_t n;
    do {
      n = ::recv(socket, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    // The end, an empty message, silence past the time-out, or an error: disconnected.
    if (n <= 0 || static_cast<size_t>(n) > kMaxChannelMessage) return;
    const auto message = std::span<const uint8_t>(buffer).first(static_cast<size_t>(n));
    const TRecordKind kind = RequestKind(message);
    if (kind == TRecordKind::rkUnknown) return;  // garbage: this client only is dropped
    if (HungUp(socket)) return;
    THandledRequest handled = Handler_->Handle(kind, message, requester);
    if (!SendChannelMessage(socket, handled.Reply, handled.Handle ? handled.Handle.Get() : -1)) {
      return;
    }
  }
}

}  // namespace kd
