// One simulated drive behind its front end: it decodes each CDB or ATA register block the way
// the real hardware does and answers with data, status and sense data.
//
// Front ends:
//   - on the machine's own ATA controller (BUS SATA or ATA): the kernel's ATA layer. Direct ATA
//     commands (access types 2 and 3) reach the drive; SCSI commands are translated as that
//     layer does (INQUIRY vendor "ATA", READ CAPACITY, the caching and error recovery mode
//     pages, READ/VERIFY, ATA PASS-THROUGH(12) and (16)); LOG SENSE is not there.
//   - a SCSI target (BUS SCSI, SAS, USB, 1394): INQUIRY, MODE SENSE/SELECT, LOG SENSE when it
//     has log pages, READ CAPACITY, READ/VERIFY, and, when BRIDGE names one, exactly that
//     bridge's pass-through command family carried to the ATA drive behind it.
// Everything else ends in CHECK CONDITION, ILLEGAL REQUEST (invalid operation code, or invalid
// field in the CDB).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "device_access/DeviceIo.h"
#include "sim/SimDrive.h"
#include "sim/SimState.h"

namespace kd {

// The outside world of the simulator: the wall clock (shared with other processes through the
// state file) and the way it waits for the medium. Tests replace both.
struct TSimEnvironment {
  std::function<int64_t()> NowMs;       // milliseconds since the epoch
  std::function<void(uint64_t)> Sleep;  // microseconds

  static TSimEnvironment System();
};

// ATA output registers after a command, as a status return descriptor carries them.
struct TSimAtaOutput {
  uint8_t Error = 0;
  uint8_t Count = 0;
  uint8_t LBALow = 0;
  uint8_t LBAMid = 0;
  uint8_t LBAHigh = 0;
  uint8_t Device = 0;
  uint8_t Status = 0x50;  // DRDY | DSC
};

class TSimDevice {
 public:
  TSimDevice(std::shared_ptr<const TSimDrive> drive, std::unique_ptr<TSimStateStore> state,
             TSimEnvironment environment);
  ~TSimDevice();

  const TSimDrive& Drive() const { return *Drive_; }

  // One CDB. Raises EKDError (the system's text) only for what the kernel itself refuses: an
  // empty or over-long CDB.
  TSCSIResult SendSCSI(std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data);

  // One register block over a direct ATA access type. Access type 1 does not exist on current
  // kernels; 3 exists only for drives on the ATA controller; 2 is carried as ATA
  // PASS-THROUGH(12) and so works wherever that CDB does. Raises EKDError with the system's
  // text for a missing carrier or an ATA error.
  void SendATA(TDeviceAccessType kind, const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data);

  // One NVMe admin command to the controller (BUS NVME): Identify Controller and namespace 1,
  // the health, error and self-test logs, DEVICE SELF-TEST (which runs over time and appends
  // its result to log 06h) and GET FEATURES of the temperature threshold. Anything else ends in
  // an error status (invalid opcode, field, namespace or log page). Raises EKDError with the
  // system's text (ENOTTY) for a drive that is no NVMe controller.
  TNVMeCompletion SendNVMeAdmin(const TNVMeCommand& command, TDataDirection direction,
                                std::span<uint8_t> data);

  // Runs one register block on the ATA drive itself (no front end); for tests and tools.
  // `data` receives a data-in command's bytes. Returns the output registers.
  TSimAtaOutput ExecuteATA(const TATARegisters& registers, std::span<uint8_t> data,
                           uint32_t* transferred = nullptr);

 private:
  struct TImpl;
  std::shared_ptr<const TSimDrive> Drive_;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace kd
