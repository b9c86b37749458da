#include "channel/ServiceClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "channel/BrokerSocket.h"
#include "channel/ChannelNames.h"
#include "channel/ClientServer.h"
#include "channel/ProxyChannel.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// How long a client waits for the descriptor once the reply says it was sent (it is already
// queued on the socket by then).
constexpr uint32_t kHandleWait = 1000;

// One exchange: sends `request`, reads the reply header and, when its tag is `expected`, the
// whole reply. An error reply raises its text; any other tag "Illegal service reply".
// `beforeRequest` runs under the channel lock before the request is written.
template <class Before>
std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, TRecordKind expected,
                              Before&& beforeRequest) {
  TClientServer channel(true);
  channel.Start();
  TChannelLockGuard lock(channel);
  beforeRequest();
  channel.Write(request);
  std::array<uint8_t, kChannelHeaderSize> header{};
  channel.Read(header);
  const TRecordKind kind = RecordKindOfTag(DecodeChannelHeader(header).Tag);
  if (kind == expected) {
    std::vector<uint8_t> reply(RecordSize(kind));
    channel.Read(reply);
    return reply;
  }
  if (kind == TRecordKind::rkErrorReply) {
    std::vector<uint8_t> reply(kErrorReplySize);
    channel.Read(reply);
    throw EKDError(DecodeErrorReply(reply).ErrorMessage);
  }
  throw EKDError("Illegal service reply");
}

std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, TRecordKind expected) {
  return Exchange(request, expected, [] {});
}

}  // namespace

std::string TChannelIniService::ReadString(const std::string& fileName, const std::string& section,
                                           const std::string& key,
                                           const std::string& defaultValue) {
  const auto reply = Exchange(EncodeIniStringRequest({false, fileName, section, key, defaultValue}),
                              TRecordKind::rkIniReadReply);
  return DecodeIniReadReply(reply).Value;
}

void TChannelIniService::WriteString(const std::string& fileName, const std::string& section,
                                     const std::string& key, const std::string& value) {
  Exchange(EncodeIniStringRequest({true, fileName, section, key, value}),
           TRecordKind::rkIniWriteReply);
}

void InstallChannelIniService() {
  SetIniServiceFactory([] { return std::make_unique<TChannelIniService>(); });
}

int RequestDeviceHandle(const std::string& path) {
  std::optional<TBrokerConnection> connection;
  const auto reply = Exchange(
      EncodeOpenDeviceRequest({static_cast<uint32_t>(::getpid()), path}),
      TRecordKind::rkOpenDeviceReply,
      [&] { connection = TBrokerConnection::Connect(CurrentChannelPlacement().SocketPath); });
  if (DecodeOpenDeviceReply(reply).Handle == -1) throw EKDError("Device opening error");
  TUniqueFd fd = connection->ReceiveHandle(kHandleWait);
  if (!fd) throw EKDError("Device opening error");
  if (IsProxyHandle(fd.Get())) {
    // The user may look at the node even where he may not open it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
      RememberProxyDevice(fd.Get(), st.st_rdev);
  }
  return fd.Release();
}

TCommandReply RequestCommand(TCommandRequest request) {
  request.ProcessId = static_cast<uint32_t>(::getpid());
  std::optional<TBrokerConnection> connection;
  const auto reply = Exchange(EncodeCommandRequest(request), TRecordKind::rkCommandReply, [&] {
    connection = TBrokerConnection::Connect(CurrentChannelPlacement().SocketPath);
  });
  return DecodeCommandReply(reply);
}

}  // namespace kd
