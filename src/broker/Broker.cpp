#include "broker/Broker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "broker/ProxySessions.h"
#include "channel/BrokerSocket.h"
#include "channel/ChannelRecords.h"
#include "channel/ClientServer.h"
#include "device_access/DeviceIo.h"
#include "foundation/KDError.h"
#include "sim/SimDrive.h"

namespace kd {
namespace {

std::string ResolvedDirectory(const std::string& directory) {
  char buffer[PATH_MAX];
  if (::realpath(directory.c_str(), buffer) == nullptr) {
    throw EKDError(
        ContextMessage(Format("File directory %s", directory.c_str()), SystemErrorText(errno)));
  }
  struct stat st {};
  if (::stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw EKDError(
        ContextMessage(Format("File directory %s", directory.c_str()), SystemErrorText(ENOTDIR)));
  }
  return buffer;
}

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

}  // namespace

uint32_t TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

std::vector<std::string> BrokerClientPrograms(const std::string& programDirectory) {
  std::string dir = programDirectory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return {dir + "RODAR", dir + "rodar-report"};
}

TdivODOVA::TdivODOVA(const TBrokerSettings& settings)
    : StopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!StopEvent_) RaiseSystemError(errno);
  TRequestContext context;
  context.FileDirectory = ResolvedDirectory(settings.FileDirectory);
  if (!settings.SimulationFolder.empty()) {
    context.Devices.Kind = TDeviceRule::dkSimulation;
    context.Devices.Folder = SimCanonicalFolder(settings.SimulationFolder);
  }
  context.Programs = BrokerClientPrograms(settings.ProgramDirectory);

  Channel = std::make_unique<TClientServer>(false);
  Channel->Start();
  MakeSocketFolder(settings.SocketPath);
  Listener_ = std::make_unique<TBrokerListener>(settings.SocketPath);
  Proxies_ = std::make_unique<TProxySessions>(DeviceIo());
  context.Listener = Listener_.get();
  context.Proxies = Proxies_.get();
  Handler_ = std::make_unique<TRequestHandler>(std::move(context));
}

TdivODOVA::~TdivODOVA() {
  Handler_.reset();
  Proxies_.reset();
  Listener_.reset();
  Channel.reset();
}

void TdivODOVA::Stop() noexcept {
  Stopped_ = true;
  const uint64_t one = 1;
  (void)!::write(StopEvent_.Get(), &one, sizeof one);
}

bool TdivODOVA::Sleep(uint32_t milliseconds) {
  if (Stopped_) return true;
  pollfd entry{StopEvent_.Get(), POLLIN, 0};
  ::poll(&entry, 1, static_cast<int>(milliseconds));  // EINTR: a signal, look at the flag
  return Stopped_;
}

void TdivODOVA::Execute() {
  while (!Stopped_) {
    if (static_cast<uint32_t>(TickCount() - LastRequestTick) >= kBusyPeriod) {
      PollDelay_ = kIdlePollDelay;
    }
    if (Sleep(PollDelay_)) break;
    ServeOnce();
  }
}

void TdivODOVA::ServeOnce() {
  std::array<uint8_t, kChannelHeaderSize> header{};
  Channel->Read(header);
  if (header[kDirectionOffset] != cdRequest) return;
  TRecordKind kind = RecordKindOfTag(DecodeChannelHeader(header).Tag);
  std::vector<uint8_t> request(kind == TRecordKind::rkUnknown ? kMaxRecordSize : RecordSize(kind));
  Channel->Read(request);
  // A client may have replaced the request in between: the record read decides.
  const TChannelHeader current = DecodeChannelHeader(request);
  if (current.Direction != cdRequest || RecordKindOfTag(current.Tag) != kind) return;

  if (kind == TRecordKind::rkUnknown) {
    // Never answered. Found again unchanged, it is not a new request.
    if (request == IgnoredRequest_) return;
    IgnoredRequest_ = request;
    PollDelay_ = kBusyPollDelay;
    LastRequestTick = TickCount();
    return;
  }
  IgnoredRequest_.clear();
  PollDelay_ = kBusyPollDelay;
  LastRequestTick = TickCount();

  const std::vector<uint8_t> reply = Handler_->Handle(kind, request);
  try {
    Channel->WriteReply(request, reply);
  } catch (const std::exception& e) {
    // The reply could not be written (the block lock not had in time): an error reply
    // instead; when that fails too, the serving ends.
    Channel->WriteReply(request, EncodeErrorReply({e.what()}));
  }
}

}  // namespace kd
