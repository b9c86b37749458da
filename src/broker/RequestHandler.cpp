#include "broker/RequestHandler.h"

#include <cerrno>

#include "broker/CommandPolicy.h"
#include "broker/CommandRunner.h"
#include "broker/IniPath.h"
#include "broker/PeerProcess.h"
#include "broker/ProxySessions.h"
#include "channel/BrokerSocket.h"
#include "device_access/DeviceIo.h"
#include "device_access/Transport.h"
#include "foundation/IniFile.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// The device handle of one request: closed at the end unless given away.
class TOpenedDevice {
 public:
  explicit TOpenedDevice(THandle handle) : Handle_(handle) {}
  TOpenedDevice(const TOpenedDevice&) = delete;
  TOpenedDevice& operator=(const TOpenedDevice&) = delete;
  ~TOpenedDevice() {
    if (Handle_ != INVALID_HANDLE_VALUE) DeviceIo().Close(Handle_);
  }
  THandle Get() const { return Handle_; }
  THandle Release() { return std::exchange(Handle_, INVALID_HANDLE_VALUE); }

 private:
  THandle Handle_;
};

// The requesting process, identified by its connection to the broker's socket.
struct TRequester {
  TUniqueFd Connection;
  TPeerProcess Process;
};

TRequester IdentifyRequester(const TRequestContext& context, uint32_t processId) {
  if (!context.Listener) throw EKDError("Service connection error");
  TUniqueFd connection =
      context.Listener->AcceptFrom(static_cast<pid_t>(processId), context.AcceptTimeout);
  if (!connection) {
    throw EKDError(Format("Requesting process %u is not connected to the service", processId));
  }
  TPeerProcess process = TPeerProcess::OfConnection(connection.Get());
  if (!process.RunsOneOf(context.Programs)) {
    throw EKDError(Format("Requesting process %u is not a program of this system", processId));
  }
  return {std::move(connection), std::move(process)};
}

// Checks the path, opens it and makes sure the descriptor is what was checked. Errors carry
// the open's context: "Device "<path>" opening error; <reason>".
THandle OpenCheckedDevice(const TDeviceRule& rule, const std::string& path, struct stat& node) {
  const std::string context = Format("Device \"%s\" opening error", path.c_str());
  node = WithContext(context, [&] { return CheckDevicePath(rule, path); });
  TOpenedDevice device(OpenDevice(path));
  WithContext(context, [&] { CheckOpenedDevice(device.Get(), node); });
  return device.Release();
}

}  // namespace

std::vector<uint8_t> TRequestHandler::Handle(TRecordKind kind, std::span<const uint8_t> request) {
  try {
    switch (kind) {
      case TRecordKind::rkIniReadRequest:
        return ReadIni(request);
      case TRecordKind::rkIniWriteRequest:
        return WriteIni(request);
      case TRecordKind::rkOpenDeviceRequest:
        return OpenDeviceFor(request);
      case TRecordKind::rkCommandRequest:
        return RunCommandFor(request);
      default:
        throw EKDError("Illegal request");
    }
  } catch (const std::exception& e) {
    return EncodeErrorReply({e.what()});
  }
}

std::vector<uint8_t> TRequestHandler::ReadIni(std::span<const uint8_t> request) {
  const TIniStringRequest r = DecodeIniStringRequest(request);
  const TIniTarget target = CheckIniPath(Context_.FileDirectory, r.FileName);
  if (!target.FolderExists) return EncodeIniReadReply({r.Value});
  TIniFile ini(target.Path);
  return EncodeIniReadReply({ini.ReadString(r.Section, r.Ident, r.Value)});
}

std::vector<uint8_t> TRequestHandler::WriteIni(std::span<const uint8_t> request) {
  const TIniStringRequest r = DecodeIniStringRequest(request);
  const TIniTarget target = CheckIniPath(Context_.FileDirectory, r.FileName);
  // The INI writer would make a missing folder; the broker creates none.
  if (!target.FolderExists) {
    throw EKDError(ContextMessage(Format("Unable to write to %s", r.FileName.c_str()),
                                  SystemErrorText(ENOENT)));
  }
  TIniFile ini(target.Path);
  ini.WriteString(r.Section, r.Ident, r.Value);
  return EncodeIniWriteReply();
}

std::vector<uint8_t> TRequestHandler::OpenDeviceFor(std::span<const uint8_t> request) {
  const TOpenDeviceRequest r = DecodeOpenDeviceRequest(request);
  TRequester requester = IdentifyRequester(Context_, r.ProcessId);
  struct stat node {};
  TOpenedDevice device(OpenCheckedDevice(Context_.Devices, r.DeviceName, node));
  const TProcessCredentials credentials = requester.Process.Credentials();

  // A requester that could open the drive itself gets its descriptor; anyone else a proxy.
  TUniqueFd proxy;
  int handed = device.Get();
  if (!MayOpenReadWrite(credentials, node)) {
    if (!Context_.Proxies) throw EKDError("Device opening error");
    proxy = Context_.Proxies->Start(device.Release(), credentials.Uid[1]);
    handed = proxy.Get();
  }
  if (!TBrokerListener::SendHandle(requester.Connection.Get(), handed)) {
    throw EKDError(Format("Duplicate handle error ( %s )", SystemErrorText(EPIPE).c_str()));
  }
  return EncodeOpenDeviceReply({0});
}

std::vector<uint8_t> TRequestHandler::RunCommandFor(std::span<const uint8_t> request) {
  const TCommandRequest r = DecodeCommandRequest(request);
  TRequester requester = IdentifyRequester(Context_, r.ProcessId);
  const TCommandPlan plan = CheckCommand(r);
  struct stat node {};
  TOpenedDevice device(OpenCheckedDevice(Context_.Devices, r.DeviceName, node));
  const TProcessCredentials credentials = requester.Process.Credentials();
  const TRunLimits limits{MayOpenReadWrite(credentials, node), kCommandDataSize};
  uint32_t blockLength = 0;
  return EncodeCommandReply(RunCommand(DeviceIo(), device.Get(), r, plan, limits, blockLength));
}

}  // namespace kd
