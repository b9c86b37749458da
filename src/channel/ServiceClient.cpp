#include "channel/ServiceClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include "channel/BrokerSocket.h"
#include "channel/ChannelNames.h"
#include "channel/ProxyChannel.h"
#include "device_access/AuthorizationError.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// One exchange on a connection of its own: the reply record when its tag is `expected` (and it
// has that kind's size); an error reply raises its text; anything else "Illegal service reply".
// A descriptor sent with the reply goes into `handle`.
std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, TRecordKind expected,
                              TUniqueFd* handle = nullptr) {
  TBrokerConnection connection = TBrokerConnection::Connect(CurrentChannelPlacement().SocketPath);
  std::vector<uint8_t> reply = connection.Exchange(request, kReplyTimeout, handle);
  if (reply.size() >= kChannelHeaderSize) {
    const TRecordKind kind = RecordKindOfTag(DecodeChannelHeader(reply).Tag);
    if (kind == expected && reply.size() == RecordSize(kind)) return reply;
    if (kind == TRecordKind::rkErrorReply && reply.size() == kErrorReplySize) {
      RaiseServiceError(DecodeErrorReply(reply).ErrorMessage);
    }
  }
  throw EKDError("Illegal service reply");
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
  TUniqueFd fd;
  const auto reply = Exchange(EncodeOpenDeviceRequest({static_cast<uint32_t>(::getpid()), path}),
                              TRecordKind::rkOpenDeviceReply, &fd);
  if (DecodeOpenDeviceReply(reply).Handle == -1 || !fd) throw EKDError("Device opening error");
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
  return DecodeCommandReply(Exchange(EncodeCommandRequest(request), TRecordKind::rkCommandReply));
}

}  // namespace kd
