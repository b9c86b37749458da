/*
 * Turns one decoded channel request into its reply record, with Handle converting every exception
 * into an error reply. Drive requests first tie the record's process id to the connected, pinned
 * peer and read its current credentials. The device path is then checked, opened and matched
 * against the check; TOpenedDevice closes the handle on every path that does not give it away. The
 * file-system ids decide between the descriptor and a proxy, while the effective ids are what the
 * authority sees.
 */
#include "broker/RequestHandler.h"

#include <cerrno>

#include "broker/Authority.h"
#include "broker/CommandPolicy.h"
#include "broker/CommandRunner.h"
#include "broker/FileDirectory.h"
#include "broker/IniPath.h"
#include "broker/PeerProcess.h"
#include "broker/ProxySessions.h"
#include "device_access/DeviceIo.h"
#include "device_access/Transport.h"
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
    // A released handle is INVALID_HANDLE_VALUE and is left alone.
    if (Handle_ != INVALID_HANDLE_VALUE) DeviceIo().Close(Handle_);
  }
  THandle Get() const { return Handle_; }
  THandle Release() { return std::exchange(Handle_, INVALID_HANDLE_VALUE); }

 private:
  THandle Handle_;
};

// The requester of a drive: the record names the connected process, which runs a program of
// this system. Returns its current credentials.
TProcessCredentials CheckDriveRequester(const TRequestContext& context, const TRequester& requester,
                                        uint32_t processId) {
  // The record's process id must be the pid the kernel reports for this connection, and the
  // process must have been pinned; a record naming any other process is refused.
  if (!requester.Process || static_cast<pid_t>(processId) != requester.Peer.Pid) {
    throw EKDError(Format("Requesting process %u is not connected to the service", processId));
  }
  if (!requester.Process->RunsOneOf(context.Programs)) {
    throw EKDError(Format("Requesting process %u is not a program of this system", processId));
  }
  // Read now rather than at connect time, so a later change of ids is seen.
  return requester.Process->Credentials();
}

// Checks the path, opens it and makes sure the descriptor is what was checked. Errors carry
// the open's context: "Device "<path>" opening error; <reason>".
THandle OpenCheckedDevice(const TDeviceRule& rule, const std::string& path, struct stat& node) {
  const std::string context = Format("Device \"%s\" opening error", path.c_str());
  // The stat of the checked path, which CheckOpenedDevice then compares with the opened
  // descriptor.
  node = WithContext(context, [&] { return CheckDevicePath(rule, path); });
  TOpenedDevice device(OpenDevice(path));
  WithContext(context, [&] { CheckOpenedDevice(device.Get(), node); });
  // Reached only when both checks passed; on any raise, `device` closes the handle.
  return device.Release();
}

void CheckIniRequest(const TIniStringRequest& r) {
  CheckIniText(r.Section, "section");
  CheckIniText(r.Ident, "key");
  CheckIniText(r.Value, "value");
}

}  // namespace

THandledRequest TRequestHandler::Handle(TRecordKind kind, std::span<const uint8_t> request,
                                        const TRequester& requester) {
  try {
    switch (kind) {
      case TRecordKind::rkIniReadRequest:
        return {ReadIni(request), {}};
      case TRecordKind::rkIniWriteRequest:
        return {WriteIni(request, requester), {}};
      case TRecordKind::rkOpenDeviceRequest:
        return OpenDeviceFor(request, requester);
      case TRecordKind::rkCommandRequest:
        return {RunCommandFor(request, requester), {}};
      default:
        throw EKDError("Illegal request");
    }
  } catch (const std::exception& e) {
    return {EncodeErrorReply({e.what()}), {}};
  }
}

std::vector<uint8_t> TRequestHandler::ReadIni(std::span<const uint8_t> request) {
  const TIniStringRequest r = DecodeIniStringRequest(request);
  CheckIniRequest(r);
  if (!Context_.Files) throw EKDError("Illegal request");
  return EncodeIniReadReply({Context_.Files->ReadValue(r.FileName, r.Section, r.Ident, r.Value)});
}

std::vector<uint8_t> TRequestHandler::WriteIni(std::span<const uint8_t> request,
                                               const TRequester& requester) {
  const TIniStringRequest r = DecodeIniStringRequest(request);
  CheckIniRequest(r);
  if (!Context_.Files) throw EKDError("Illegal request");
  // The files of the program folder are every user's defaults: only root changes them. An
  // ordinary user's own settings live in his own folder and never come here.
  if (requester.Peer.Uid != 0) {
    throw EKDError(Format("File \"%s\" is written by root only", r.FileName.c_str()));
  }
  Context_.Files->WriteValue(r.FileName, r.Section, r.Ident, r.Value);
  return EncodeIniWriteReply();
}

THandledRequest TRequestHandler::OpenDeviceFor(std::span<const uint8_t> request,
                                               const TRequester& requester) {
  const TOpenDeviceRequest r = DecodeOpenDeviceRequest(request);
  const TProcessCredentials credentials = CheckDriveRequester(Context_, requester, r.ProcessId);
  struct stat node {};
  // The checked stat lands in `node` for the permission test below.
  TOpenedDevice device(OpenCheckedDevice(Context_.Devices, r.DeviceName, node));

  // A requester that could open the drive itself gets its descriptor; anyone else a proxy.
  THandledRequest handled;
  // Tested with the file-system ids. For example, fsuid 1000 on a root-owned node with mode 0660,
  // in a group the requester lacks, gets a proxy.
  if (MayOpenReadWrite(credentials, node)) {
    handled.Handle.Reset(device.Release());
  } else {
    // Checked before the handle is released, so `device` still closes it on this refusal.
    if (!Context_.Proxies) throw EKDError("Device opening error");
    TProxyRequester owner;
    // The proxy acts for the effective uid and gid (index 1) with the supplementary groups.
    owner.Subject = {requester.Peer.Pid, credentials.Uid[1], credentials.Gid[1],
                     credentials.Groups};
    owner.Authority = Context_.Authority;
    // Start takes the released handle over and closes it itself if it fails.
    handled.Handle = Context_.Proxies->Start(device.Release(), owner);
  }
  handled.Reply = EncodeOpenDeviceReply({0});
  return handled;
}

std::vector<uint8_t> TRequestHandler::RunCommandFor(std::span<const uint8_t> request,
                                                    const TRequester& requester) {
  const TCommandRequest r = DecodeCommandRequest(request);
  const TProcessCredentials credentials = CheckDriveRequester(Context_, requester, r.ProcessId);
  // The command is checked against the allow list before any drive is opened, so a refused command
  // never touches the device.
  const TCommandPlan plan = CheckCommand(r);
  if (ChangesDriveState(r)) {
    if (!Context_.Authority) throw EKDError("Not authorized to change the drive's state");
    Context_.Authority->CheckMaintenance(
        {requester.Peer.Pid, credentials.Uid[1], credentials.Gid[1], credentials.Groups});
  }
  struct stat node {};
  TOpenedDevice device(OpenCheckedDevice(Context_.Devices, r.DeviceName, node));
  // The first limit tells RunCommand whether this requester could open the drive itself; the data
  // limit is the request record's.
  const TRunLimits limits{MayOpenReadWrite(credentials, node), kCommandDataSize};
  // Fresh for each request, whereas a proxy session keeps one across its commands.
  uint32_t blockLength = 0;
  return EncodeCommandReply(RunCommand(DeviceIo(), device.Get(), r, plan, limits, blockLength));
}

}  // namespace kd
