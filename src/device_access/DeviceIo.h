// The one narrow seam between the command transport and the system that carries the commands.
//
// Everything above this interface (the transport's operations, the bridges, the device model)
// is the same code for the kernel and for the simulated drives. An implementation knows how to
// open a device path, carry one SCSI CDB, and carry one ATA register block over one of the three
// direct ATA kinds; it knows nothing of what the commands mean.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "device_access/TransportTypes.h"

namespace kd {

// An open device: a file descriptor, -1 when closed.
using THandle = int;
constexpr THandle INVALID_HANDLE_VALUE = -1;

// What came back from one SCSI command. A SCSI status other than GOOD is not a carrier failure.
struct TSCSIResult {
  uint8_t Status = 0;                       // SCSI status byte (0 GOOD, 2 CHECK CONDITION, ...)
  uint8_t SenseLength = 0;                  // sense bytes the drive returned (at most 32)
  std::array<uint8_t, kSenseSize> Sense{};  // zero-filled beyond SenseLength
  uint32_t Transferred = 0;                 // data bytes actually moved
};

class IDeviceIo {
 public:
  virtual ~IDeviceIo() = default;

  // Opens a device path for reading and writing. Raises EKDError with the system's text.
  virtual THandle Open(const std::string& path) = 0;
  virtual void Close(THandle handle) noexcept = 0;

  // Carries one CDB (up to 16 bytes) with the given direction; `data` is the whole transfer
  // (filled for reads, sent for writes, empty for no data). Raises EKDError with the system's
  // text only when the carrier itself fails.
  virtual TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb,
                               TDataDirection direction, std::span<uint8_t> data) = 0;

  // Carries one 28-bit register block over access type 1, 2 or 3. `drive` is the low byte of
  // the device number. Raises EKDError with the system's text when the carrier fails or the
  // drive reports an ATA error.
  virtual void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
                       const TATARegisters& registers, TDataDirection direction,
                       std::span<uint8_t> data) = 0;

  // Carries one NVMe admin command on a controller or namespace node. `data` is the whole
  // transfer (filled for reads). A completion status other than 0 is not a carrier failure.
  // Raises EKDError with the system's text when the carrier fails; a system without this
  // carrier refuses it like an ioctl the device does not know (ENOTTY).
  virtual TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                        TDataDirection direction, std::span<uint8_t> data);
};

// The process-wide implementation. Until one is set, the first use creates it with the default
// factory, which each program installs at start (programs/wiring: the simulated drives of the
// folder named by RODAR_SIMULATION when that variable is set, the kernel otherwise). Without a
// factory and without an implementation, DeviceIo() raises EKDError.
IDeviceIo& DeviceIo();

using TDeviceIoFactory = std::unique_ptr<IDeviceIo> (*)();
void SetDefaultDeviceIoFactory(TDeviceIoFactory factory);

// Replaces the process-wide implementation (tests); returns the previous one. After nullptr the
// default is created again at the next use.
std::unique_ptr<IDeviceIo> SetDeviceIo(std::unique_ptr<IDeviceIo> io);

// Puts an implementation in place for the lifetime of the guard and the previous one back after
// it, also when a test throws.
class TScopedDeviceIo {
 public:
  explicit TScopedDeviceIo(std::unique_ptr<IDeviceIo> io) : Previous_(SetDeviceIo(std::move(io))) {}
  ~TScopedDeviceIo() { SetDeviceIo(std::move(Previous_)); }
  TScopedDeviceIo(const TScopedDeviceIo&) = delete;
  TScopedDeviceIo& operator=(const TScopedDeviceIo&) = delete;

 private:
  std::unique_ptr<IDeviceIo> Previous_;
};

}  // namespace kd
