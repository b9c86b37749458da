/*
 * Implements IDeviceIo on the Linux kernel. It opens device nodes, sends SCSI commands through
 * SG_IO, sends ATA commands in one of three ways, and sends NVMe admin commands by ioctl. A
 * failing system call throws ESystemCallError with errno, and a failing transport or an
 * unsupported access type throws EKDError. The exported factory wraps the kernel implementation in
 * the broker-routed one.
 */
#include "platform/linux/LinuxDeviceIo.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>

#include "channel/BrokerRoutedDeviceIo.h"
#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"
#include "platform/linux/LinuxRequests.h"

namespace kd {

namespace {

using namespace linux_io;

void Ioctl(THandle handle, unsigned long request, void* argument) {
  if (::ioctl(handle, request, argument) < 0) throw ESystemCallError(errno);
}

class LinuxDeviceIo final : public IDeviceIo {
 public:
  THandle Open(const std::string& path) override {
    // O_CLOEXEC keeps the descriptor out of any child processes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ESystemCallError(errno);
    return fd;
  }

  void Close(THandle handle) noexcept override {
    // Negative handles are ignored, as are errors from close.
    if (handle >= 0) ::close(handle);
  }

  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    // The CDB is copied into a fixed 16-byte buffer, but only cdb.size() bytes are passed on; a
    // 12-byte CDB stays 12 bytes.
    if (cdb.empty() || cdb.size() > 16) {
      throw EKDError(Format("Invalid CDB length %zu", cdb.size()));
    }
    std::array<uint8_t, 16> command{};
    std::copy(cdb.begin(), cdb.end(), command.begin());
    std::array<uint8_t, kSenseSize> sense{};
    sg_io_hdr_t header;
    PrepareSgIo(header, std::span(command.data(), cdb.size()), direction, data, sense.data());
    // A failing ioctl throws with errno. A nonempty text from SgTransportFailure becomes the
    // exception, and only then is the result built from the header and the sense data.
    Ioctl(handle, SG_IO, &header);
    if (std::string failure = SgTransportFailure(header); !failure.empty()) {
      throw EKDError(failure);
    }
    return SgResult(header, sense.data());
  }

  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t /*drive*/,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    // The file descriptor names the drive; the drive number only matters to carriers that
    // address a channel.
    switch (kind) {
      case atATAPassThrough: {
        const TCDB cdb = BuildATAPassThrough12(registers, direction);
        // Carried as a 12-byte ATA pass-through CDB, with its result checked by
        // CheckATAPassThroughResult.
        CheckATAPassThroughResult(SendSCSI(handle, cdb.View(), direction, data));
        return;
      }
      case atSMARTIoctl: {
        std::vector<uint8_t> request = BuildDriveCmdRequest(registers, direction, data.size());
        Ioctl(handle, HDIO_DRIVE_CMD, request.data());
        if (direction == ddFromDevice) {
          // The returned data follows the header in the request buffer. The copy takes the smaller
          // of the caller's buffer and what follows the header; for example, a 512-byte span and
          // 512 bytes after the header copy 512.
          const size_t got = std::min(data.size(), request.size() - kDriveCmdHeaderSize);
          std::copy_n(request.begin() + kDriveCmdHeaderSize, got, data.begin());
        }
        return;
      }
      case atIDEPassThrough: {
        std::vector<uint8_t> request = BuildTaskfileRequest(registers, direction, data);
        Ioctl(handle, HDIO_DRIVE_TASKFILE, request.data());
        if (direction == ddFromDevice) {
          // Copies exactly data.size() bytes from behind the taskfile header.
          std::copy_n(request.begin() + TaskfileHeaderSize(), data.size(), data.begin());
        }
        return;
      }
      default:
        throw EKDError("Unknow ATA access mode");
    }
  }

  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    nvme_admin_cmd request{};
    request.opcode = command.Opcode;
    request.nsid = command.Nsid;
    request.cdw10 = command.Cdw[0];
    request.cdw11 = command.Cdw[1];
    request.cdw12 = command.Cdw[2];
    request.cdw13 = command.Cdw[3];
    request.cdw14 = command.Cdw[4];
    request.cdw15 = command.Cdw[5];
    // With no data, addr and data_len stay zero from the value initialisation.
    if (direction != ddNone && !data.empty()) {
      request.addr = reinterpret_cast<uintptr_t>(data.data());
      request.data_len = static_cast<uint32_t>(data.size());
    }
    request.timeout_ms = kNVMeTimeoutMs;
    // A negative status is a failure with errno, 0 is success, and a positive value is the NVMe
    // status.
    const int status = ::ioctl(handle, NVME_IOCTL_ADMIN_CMD, &request);
    if (status < 0) throw ESystemCallError(errno);
    // A positive answer is the completion's status field (phase bit removed).
    return {static_cast<uint16_t>(status & 0x7FFF), request.result};
  }

 private:
  static constexpr uint32_t kNVMeTimeoutMs = 10000;
};

}  // namespace

// The plain kernel access, without the broker.
std::unique_ptr<IDeviceIo> CreateKernelDeviceIo() {
  return std::make_unique<LinuxDeviceIo>();
}

std::unique_ptr<IDeviceIo> CreateLinuxDeviceIo() {
  // The same kernel access, routed through the broker wrapper.
  return CreateBrokerRoutedDeviceIo(CreateKernelDeviceIo());
}

}  // namespace kd
