/*
 * Wraps another IDeviceIo so that commands on drives this process cannot use itself reach the
 * broker. A proxy handle goes straight to its proxy socket, one exchange at a time. Any other
 * handle goes to the inner access first, and only a permission refusal there is retried through
 * the service, naming the drive by its descriptor's path. Both broker roads build the same
 * TCommandRequest, and the reply's data, status and sense are copied back into the caller's
 * buffers.
 */
#include "channel/BrokerRoutedDeviceIo.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <string>

#include "channel/ProxyChannel.h"
#include "channel/ServiceClient.h"
#include "device_access/SystemCallError.h"

namespace kd {

namespace {

// ---- the roads to the broker -------------------------------------------------------------

// One exchange at a time per proxy handle: a reply must reach the thread that asked. Handles
// share a few locks by their number.
std::mutex& ProxyLock(THandle handle) {
  static std::array<std::mutex, 16> locks;
  // Sixteen locks shared by handle number modulo 16: handles 3 and 19 take the same lock and wait
  // for each other, which is slower but still keeps each reply with its asker.
  return locks[static_cast<size_t>(handle) % locks.size()];
}

// The path of an open descriptor, which names the drive in a command request.
std::string PathOf(THandle handle) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
  // readlink adds no terminating zero, and a result that fills the buffer may be cut off, so it
  // counts as no path, like a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<size_t>(n));
}

TCommandRequest SCSIRequest(std::span<const uint8_t> cdb, TDataDirection direction,
                            std::span<uint8_t> data) {
  TCommandRequest request;
  request.AccessType = atSCSIPassThrough;
  request.Direction = direction;
  request.Cdb.assign(cdb.begin(), cdb.end());
  if (direction == ddToDevice) {
    request.DataLength = static_cast<uint16_t>(std::min(data.size(), size_t{0xFFFF}));
    request.Data.assign(data.begin(), data.end());  // more than 512 bytes: refused when encoded
  } else if (direction == ddFromDevice) {
    // A read states at most kCommandDataSize bytes: a 4096-byte buffer gives DataLength 512.
    request.DataLength = static_cast<uint16_t>(std::min(data.size(), kCommandDataSize));
  }
  return request;
}

TCommandRequest ATARequest(TDeviceAccessType kind, uint8_t drive, const TATARegisters& registers,
                           TDataDirection direction, std::span<uint8_t> data) {
  TCommandRequest request;
  request.AccessType = kind;
  request.Drive = drive;
  request.Registers = registers;
  request.Direction = direction;
  if (direction != ddNone) {
    // Unlike a SCSI read, an ATA read states its full length up to 0xFFFF, so ThroughBroker gives
    // up on one above kCommandDataSize. For example, a 1024-byte read is not routed, and the
    // kernel's refusal stands.
    request.DataLength = static_cast<uint16_t>(std::min(data.size(), size_t{0xFFFF}));
  }
  if (direction == ddToDevice) request.Data.assign(data.begin(), data.end());
  return request;
}

TCommandRequest NVMeRequest(const TNVMeCommand& command, TDataDirection direction,
                            std::span<uint8_t> data) {
  TCommandRequest request;
  request.AccessType = atNVMe;
  request.Direction = direction;
  request.NVMe = command;
  // As for a SCSI read: the record states at most 512 bytes, the command its own size.
  if (direction == ddFromDevice) {
    request.DataLength = static_cast<uint16_t>(std::min(data.size(), kCommandDataSize));
  }
  return request;
}

// The reply's data into the caller's buffer, zeros after them.
void CopyReplyData(const TCommandReply& reply, TDataDirection direction, std::span<uint8_t> data) {
  if (direction != ddFromDevice) return;
  // The smaller of the reply's data and the buffer is copied; 512 bytes into a 4096-byte buffer
  // leave the last 3584 bytes zero.
  const size_t n = std::min(reply.Data.size(), data.size());
  std::copy_n(reply.Data.begin(), n, data.begin());
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(n), data.end(), 0);
}

TSCSIResult ResultOf(const TCommandReply& reply) {
  TSCSIResult result;
  result.Status = reply.Status;
  // Clamped to kSenseSize so the copy never runs past result.Sense.
  result.SenseLength = std::min<uint8_t>(reply.SenseLength, kSenseSize);
  std::copy_n(reply.Sense.begin(), result.SenseLength, result.Sense.begin());
  result.Transferred = reply.Transferred;
  return result;
}

TCommandReply OverProxy(THandle handle, const TCommandRequest& request) {
  // Holds the handle's lock for the whole exchange, so two threads never interleave requests and
  // replies on one socket.
  std::lock_guard lock(ProxyLock(handle));
  return ProxyExchange(handle, request, kProxyCommandTimeout);
}

// A command the kernel refused on `handle`, carried out by the broker; false when it cannot be
// asked (no path, too much data), and the kernel's refusal stands.
bool ThroughBroker(THandle handle, TCommandRequest request, TCommandReply& reply) {
  // Checked before the path lookup, since the service records carry at most kCommandDataSize bytes
  // each way.
  if (request.DataLength > kCommandDataSize || request.Data.size() > kCommandDataSize) return false;
  request.DeviceName = PathOf(handle);
  if (request.DeviceName.empty()) return false;
  reply = RequestCommand(std::move(request));
  return true;
}

class BrokerRoutedDeviceIo final : public IDeviceIo {
 public:
  explicit BrokerRoutedDeviceIo(std::unique_ptr<IDeviceIo> inner) : Inner_(std::move(inner)) {}

  THandle Open(const std::string& path) override { return Inner_->Open(path); }
  void Close(THandle handle) noexcept override { Inner_->Close(handle); }

  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    const TCommandRequest request = SCSIRequest(cdb, direction, data);
    TCommandReply reply;
    if (IsProxyHandle(handle)) {
      reply = OverProxy(handle, request);
    } else {
      try {
        return Inner_->SendSCSI(handle, cdb, direction, data);
      } catch (const ESystemCallError& e) {
        // Only a permission refusal is retried; any other error, or a command the broker cannot be
        // asked, rethrows the inner call's exception unchanged.
        if (!e.IsPermissionRefusal() || !ThroughBroker(handle, request, reply)) throw;
      }
    }
    // Both broker roads end here; the inner road returned above with the kernel's own result.
    CopyReplyData(reply, direction, data);
    return ResultOf(reply);
  }

  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    const TCommandRequest request = ATARequest(kind, drive, registers, direction, data);
    TCommandReply reply;
    if (IsProxyHandle(handle)) {
      reply = OverProxy(handle, request);
    } else {
      try {
        Inner_->SendATA(handle, kind, drive, registers, direction, data);
        return;
      } catch (const ESystemCallError& e) {
        if (!e.IsPermissionRefusal() || !ThroughBroker(handle, request, reply)) throw;
      }
    }
    // ATA returns no result, so only a read's data come back, into `data`.
    CopyReplyData(reply, direction, data);
  }

  // NVMe admin commands take the same roads; a command that writes data is never routed.
  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    // Whatever the handle, a writing command goes to the inner access, with no retry.
    if (direction == ddToDevice) return Inner_->SendNVMeAdmin(handle, command, direction, data);
    const TCommandRequest request = NVMeRequest(command, direction, data);
    TCommandReply reply;
    if (IsProxyHandle(handle)) {
      reply = OverProxy(handle, request);
    } else {
      try {
        return Inner_->SendNVMeAdmin(handle, command, direction, data);
      } catch (const ESystemCallError& e) {
        if (!e.IsPermissionRefusal() || !ThroughBroker(handle, request, reply)) throw;
      }
    }
    CopyReplyData(reply, direction, data);
    return NVMeCompletionOf(reply);
  }

 private:
  std::unique_ptr<IDeviceIo> Inner_;
};

}  // namespace

std::unique_ptr<IDeviceIo> CreateBrokerRoutedDeviceIo(std::unique_ptr<IDeviceIo> inner) {
  // The wrapper owns `inner` and forwards Open and Close to it unchanged.
  return std::make_unique<BrokerRoutedDeviceIo>(std::move(inner));
}

}  // namespace kd
