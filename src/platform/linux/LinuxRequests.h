// The kernel requests of the Linux carriers, built and read by pure functions so that every byte
// can be checked without a kernel or a drive.
//
//   SCSI commands            SG_IO with sg_io_hdr_t
//   ATA, access type 2       SG_IO carrying ATA PASS-THROUGH(12)
//   ATA, access type 3       HDIO_DRIVE_CMD (4-byte header, then the data read)
//   ATA, access type 1       HDIO_DRIVE_TASKFILE (ide_task_request_t, then the data)
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device_access/BridgeCommands.h"
#include "device_access/DeviceIo.h"
#include "device_access/TransportTypes.h"

namespace kd::linux_io {

constexpr unsigned kCommandTimeoutMs = 10000;

// Fills an SG_IO header for one CDB. `cdb` and `sense` (kSenseSize bytes) must outlive the call;
// an empty `data` or direction ddNone transfers nothing.
void PrepareSgIo(sg_io_hdr_t& header, std::span<uint8_t> cdb, TDataDirection direction,
                 std::span<uint8_t> data, uint8_t* sense);

// The text of a failure of the host adapter or of the driver reported in a completed SG_IO
// header; empty when the command reached the device and came back (whatever its SCSI status).
std::string SgTransportFailure(const sg_io_hdr_t& header);

// The status, sense and transfer count of a completed SG_IO header.
TSCSIResult SgResult(const sg_io_hdr_t& header, const uint8_t* sense);

// ATA PASS-THROUGH(12) for a 28-bit register block: PIO data-in, PIO data-out or non-data
// protocol; data commands count their transfer in 512-byte blocks of the sector count register
// (T_DIR, BYT_BLOK, T_LENGTH = 2); non-data commands set CK_COND so that the ending registers come
// back in the sense data.
TCDB BuildATAPassThrough12(const TATARegisters& registers, TDataDirection direction);

// Judges the answer to an ATA PASS-THROUGH command. Returns when the command ended without an ATA
// error; raises ESCSI_ATA_PASS_THROUGH when the ending status has ERR or DF set, and EKDError when
// the command was refused or ended with another SCSI status.
void CheckATAPassThroughResult(const TSCSIResult& result);

// HDIO_DRIVE_CMD request: byte 0 command, byte 1 sector number for S.M.A.R.T. (B0h) and sector
// count for every other command, byte 2 features, byte 3 number of 512-byte sectors to read (and,
// for S.M.A.R.T., the sector count register), then room for those sectors. The ioctl carries
// neither outgoing data, nor the device register, nor LBA bytes other than the fixed
// S.M.A.R.T. signature 4Fh/C2h: a register block that needs them raises EKDError rather than run
// as a different command.
std::vector<uint8_t> BuildDriveCmdRequest(const TATARegisters& registers, TDataDirection direction,
                                          size_t size);
constexpr size_t kDriveCmdHeaderSize = 4;

// HDIO_DRIVE_TASKFILE request: ide_task_request_t (the 8-byte task file with the data register
// first, valid-register flags, data phase and sizes), then the data.
std::vector<uint8_t> BuildTaskfileRequest(const TATARegisters& registers, TDataDirection direction,
                                          std::span<const uint8_t> data);
size_t TaskfileHeaderSize();

}  // namespace kd::linux_io
