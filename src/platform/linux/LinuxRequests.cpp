/*
 * Builds and reads the byte-level requests that carry SCSI and ATA commands to Linux block
 * devices, as pure functions over buffers the caller owns. An SG_IO command is set up with
 * PrepareSgIo. Once the ioctl has filled in the header, SgTransportFailure judges it first and
 * SgResult then copies out status, sense and count. An ATA command sent that way is framed by
 * BuildATAPassThrough12, and its outcome is judged by CheckATAPassThroughResult. The two older
 * ioctls take one contiguous buffer instead: BuildDriveCmdRequest and BuildTaskfileRequest put the
 * register bytes first and leave room for, or copy, the data behind them, and TaskfileHeaderSize
 * gives the offset where that data starts.
 */
#include "platform/linux/LinuxRequests.h"

#include <linux/hdreg.h>

#include <algorithm>
#include <cstring>

#include "device_access/ATAPassThroughError.h"
#include "device_access/SenseData.h"
#include "foundation/KDError.h"

namespace kd::linux_io {

void PrepareSgIo(sg_io_hdr_t& header, std::span<uint8_t> cdb, TDataDirection direction,
                 std::span<uint8_t> data, uint8_t* sense) {
  // Resetting the whole header zeroes every field not set below, such as flags and iovec count, so
  // a reused header carries nothing over; interface_id 'S' is what the sg driver requires of an
  // sg_io_hdr_t.
  header = sg_io_hdr_t{};
  header.interface_id = 'S';
  header.cmd_len = static_cast<unsigned char>(cdb.size());
  header.cmdp = cdb.data();
  // mx_sb_len bounds how many sense bytes the kernel may write into `sense`, so that buffer must
  // hold kSenseSize bytes.
  header.mx_sb_len = static_cast<unsigned char>(kSenseSize);
  header.sbp = sense;
  header.timeout = kCommandTimeoutMs;
  // Either condition alone means no transfer: a ddFromDevice request with an empty span leaves
  // dxfer_len 0 and dxferp null.
  if (direction == ddNone || data.empty()) {
    header.dxfer_direction = SG_DXFER_NONE;
  } else {
    header.dxfer_direction = direction == ddToDevice ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
    header.dxfer_len = static_cast<unsigned>(data.size());
    header.dxferp = data.data();
  }
}

namespace {

// Host byte values of the SCSI midlayer (DID_*).
const char* HostStatusName(unsigned status) {
  // Indexed by the host byte value, so the entries must keep this order; any value past the table
  // gives "unknown".
  static constexpr const char* kNames[] = {"no error",
                                           "no connection",
                                           "bus busy",
                                           "time-out",
                                           "bad target",
                                           "aborted",
                                           "parity error",
                                           "host adapter error",
                                           "bus reset",
                                           "bad interrupt",
                                           "passed through",
                                           "soft error",
                                           "retry requested",
                                           "requeued",
                                           "transport disrupted",
                                           "transport fail-fast",
                                           "target failure",
                                           "nexus failure",
                                           "allocation failure",
                                           "medium error",
                                           "marginal transport"};
  return status < std::size(kNames) ? kNames[status] : "unknown";
}

// Driver byte values (DRIVER_*), without the DRIVER_SENSE flag.
const char* DriverStatusName(unsigned status) {
  // Called only with the masked byte 0..7, and each of those eight values has an entry.
  static constexpr const char* kNames[] = {"no error", "busy",    "soft error", "media error",
                                           "error",    "invalid", "time-out",   "hard error"};
  return status < std::size(kNames) ? kNames[status] : "unknown";
}

}  // namespace

std::string SgTransportFailure(const sg_io_hdr_t& header) {
  // The host byte is checked first; when it is set, the driver byte is not reported at all.
  if (header.host_status != 0) {
    return Format("SCSI transport failure (host status %u: %s)", header.host_status,
                  HostStatusName(header.host_status));
  }
  // The driver byte's DRIVER_SENSE flag (08h) only says that sense data came back.
  const unsigned driver = header.driver_status & 0x07;
  // Example: driver_status 08h (sense only) masks to 0 and is no failure, while 0Eh masks to 6,
  // "time-out".
  if (driver != 0) {
    return Format("SCSI driver failure (driver status %u: %s)", driver, DriverStatusName(driver));
  }
  // Empty means the transport succeeded; the SCSI status, CHECK CONDITION included, is left to
  // SgResult and its callers.
  return {};
}

TSCSIResult SgResult(const sg_io_hdr_t& header, const uint8_t* sense) {
  TSCSIResult result;
  result.Status = header.status;
  // sb_len_wr is what the kernel wrote; capping it at kSenseSize keeps the copy inside both the
  // sense buffer and result.Sense.
  result.SenseLength = std::min<uint8_t>(header.sb_len_wr, kSenseSize);
  std::copy_n(sense, result.SenseLength, result.Sense.begin());
  // resid is the part not transferred: dxfer_len 512 with resid 12 gives 500. The clamp turns a
  // negative difference into 0 and never reports more than was asked; a no-data command has
  // dxfer_len 0 and so reports 0.
  const long moved = static_cast<long>(header.dxfer_len) - header.resid;
  result.Transferred = static_cast<uint32_t>(std::clamp<long>(moved, 0, header.dxfer_len));
  return result;
}

TCDB BuildATAPassThrough12(const TATARegisters& r, TDataDirection direction) {
  TCDB cdb;
  cdb.Length = 12;
  // A1h is the ATA PASS-THROUGH(12) operation code; byte 1 holds the protocol in bits 4..1, hence
  // the shift by one.
  cdb.Bytes[0] = 0xA1;
  switch (direction) {
    case ddFromDevice:
      cdb.Bytes[1] = 4 << 1;  // PIO data-in
      cdb.Bytes[2] = 0x0E;    // T_DIR from device, BYT_BLOK, T_LENGTH in the sector count
      break;
    case ddToDevice:
      cdb.Bytes[1] = 5 << 1;  // PIO data-out
      cdb.Bytes[2] = 0x06;    // BYT_BLOK, T_LENGTH in the sector count
      break;
    // ddNone lands here, so a command without data always asks for its ending registers.
    default:
      cdb.Bytes[1] = 3 << 1;  // non-data
      cdb.Bytes[2] = 0x20;    // CK_COND: return the ending registers
      break;
  }
  // The register bytes go from byte 3 onward, in the order TATARegisters::Bytes gives them.
  const auto bytes = r.Bytes();
  std::copy(bytes.begin(), bytes.end(), cdb.Bytes.begin() + 3);
  return cdb;
}

void CheckATAPassThroughResult(const TSCSIResult& result) {
  // SCSI status 0 (GOOD) means the command completed and there is no sense data to examine.
  if (result.Status == 0) return;
  // Only CHECK CONDITION (2) carries the sense data judged below; every other status is reported
  // by its number.
  if (result.Status != 2) {
    throw EKDError(Format("ATA pass-through ended with SCSI status %02Xh", result.Status));
  }
  const std::span<const uint8_t> sense(result.Sense.data(), result.SenseLength);
  const TSenseSummary summary = DecodeSense(sense);
  // The ATA Status Return descriptor holds the ending registers; ERR or DF in its status byte is a
  // device error whatever the sense key says.
  const auto registers = FindATAStatusReturn(sense);
  if (registers && ((*registers)[ata_status_return::kStatus] & (kATAStatusERR | kATAStatusDF))) {
    throw ESCSI_ATA_PASS_THROUGH(*registers);
  }
  // The answer of a CK_COND command that ended well.
  if (IsATAPassThroughInformation(summary)) return;
  // Any other sense is reported by key, ASC and ASCQ.
  throw EKDError(Format("ATA pass-through refused (sense key %u, ASC %02Xh, ASCQ %02Xh)",
                        summary.Key, summary.ASC, summary.ASCQ));
}

std::vector<uint8_t> BuildDriveCmdRequest(const TATARegisters& r, TDataDirection direction,
                                          size_t size) {
  // Each register block the ioctl cannot express raises here instead of being reshaped into
  // another command.
  auto refuse = [] { throw EKDError("Register block cannot be carried by HDIO_DRIVE_CMD"); };
  // Outgoing data is never carried by this ioctl.
  if (direction == ddToDevice) refuse();
  // A ddFromDevice request with size 0 counts as non-data, so byte 3 stays 0.
  const bool read = direction == ddFromDevice && size > 0;
  uint8_t sectorByte = 0;  // byte 1
  uint8_t sectors = 0;     // byte 3
  if (r.Command == 0xB0) {
    // S.M.A.R.T.: the kernel puts byte 1 in LBA low, byte 3 in the sector count and the
    // signature in LBA mid/high; byte 3 is also the number of sectors it reads.
    if (r.LBAMid != 0x4F || r.LBAHigh != 0xC2) refuse();
    // A read must fit in SectorCount sectors: SectorCount 1 allows up to 512 bytes and size 600 is
    // refused. A non-data S.M.A.R.T. command needs SectorCount 0, because byte 3 is also the read
    // length.
    if (read ? (r.SectorCount == 0 || size > size_t{r.SectorCount} * 512) : r.SectorCount != 0) {
      refuse();
    }
    sectorByte = r.LBALow;
    sectors = r.SectorCount;
  } else {
    // Outside S.M.A.R.T. the ioctl has no LBA bytes, so any non-zero LBA register is refused.
    if (r.LBALow != 0 || r.LBAMid != 0 || r.LBAHigh != 0) refuse();
    // Rounds up to whole sectors: size 512 gives 1 and size 513 gives 2; more than 255 sectors
    // cannot fit in byte 3.
    const size_t count = (size + 511) / 512;
    if (read && count > 0xFF) refuse();
    sectorByte = r.SectorCount;
    sectors = read ? static_cast<uint8_t>(count) : 0;
  }
  // Header plus zeroed room for the sectors read; a S.M.A.R.T. read with SectorCount 1 gives a
  // 516-byte buffer.
  std::vector<uint8_t> request(kDriveCmdHeaderSize + size_t{sectors} * 512);
  request[0] = r.Command;
  request[1] = sectorByte;
  request[2] = r.Features;
  request[3] = sectors;
  return request;
}

size_t TaskfileHeaderSize() {
  // Callers use this as the offset of the data behind the header in a BuildTaskfileRequest buffer.
  return sizeof(ide_task_request_t);
}

std::vector<uint8_t> BuildTaskfileRequest(const TATARegisters& r, TDataDirection direction,
                                          std::span<const uint8_t> data) {
  ide_task_request_t task{};
  // io_ports follows task-file register order, data register first, which carries nothing here.
  task.io_ports[0] = 0;  // data register
  task.io_ports[1] = r.Features;
  task.io_ports[2] = r.SectorCount;
  task.io_ports[3] = r.LBALow;
  task.io_ports[4] = r.LBAMid;
  task.io_ports[5] = r.LBAHigh;
  task.io_ports[6] = r.Device;
  task.io_ports[7] = r.Command;
  task.out_flags.all = IDE_TASKFILE_STD_OUT_FLAGS;
  task.in_flags.all = IDE_TASKFILE_STD_IN_FLAGS;
  // ddNone ignores any data, and a data direction with an empty span falls back to the no-data
  // phase.
  const size_t size = direction == ddNone ? 0 : data.size();
  switch (size == 0 ? ddNone : direction) {
    case ddFromDevice:
      task.data_phase = TASKFILE_IN;
      task.req_cmd = IDE_DRIVE_TASK_IN;
      task.in_size = size;
      break;
    case ddToDevice:
      task.data_phase = TASKFILE_OUT;
      task.req_cmd = IDE_DRIVE_TASK_OUT;
      task.out_size = size;
      break;
    default:
      task.data_phase = TASKFILE_NO_DATA;
      task.req_cmd = IDE_DRIVE_TASK_NO_DATA;
      break;
  }
  // For reads, the zeroed space after the header is room for the incoming data; only outgoing data
  // is copied in.
  std::vector<uint8_t> request(sizeof task + size);
  std::memcpy(request.data(), &task, sizeof task);
  if (direction == ddToDevice) std::copy(data.begin(), data.end(), request.begin() + sizeof task);
  return request;
}

}  // namespace kd::linux_io
