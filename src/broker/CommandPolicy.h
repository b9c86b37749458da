// The commands the broker carries out for a requester: exactly those this system sends, each
// in the shape it sends it, on whole disks only. Everything else is refused.
//
// SCSI (a CDB over the SCSI carrier):
//   TEST UNIT READY, REQUEST SENSE, INQUIRY (standard data and VPD pages), MODE SENSE(6/10),
//   LOG SENSE (without saving parameters), READ CAPACITY(10/16), READ(10) (the medium's data
//   are withheld from requesters that could not read the disk themselves), VERIFY(10) without
//   a byte check, MODE SELECT(10) of the caching page (08h) alone, with no block descriptor or
//   one that changes nothing but states 512-byte blocks.
// ATA (a register block over access type 1 to 3, or wrapped in a CDB: ATA PASS-THROUGH(12)
// and (16) with a 28-bit register block, and the six vendor bridge commands, recognised by
// rebuilding the CDB from its register block with the bridge's own encoder):
//   IDENTIFY DEVICE; S.M.A.R.T. ENABLE OPERATIONS, READ DATA, READ THRESHOLDS, RETURN STATUS,
//   EXECUTE OFF-LINE IMMEDIATE with subcommand 01h, 02h, 03h or 7Fh; SET FEATURES 42h, C2h,
//   05h, 85h (AAM and APM); STANDBY, STANDBY IMMEDIATE, IDLE IMMEDIATE, SLEEP; READ VERIFY
//   SECTORS. The data direction and size must be the command's own: the data-in commands read
//   one 512-byte block, all others move no data.
// NVMe admin commands: see NVMeCommandPolicy.h.
// Refused, among everything else: every WRITE, FORMAT UNIT, SECURITY ERASE, DOWNLOAD
// MICROCODE, SET MAX ADDRESS, S.M.A.R.T. WRITE LOG, captive self-tests, other SET FEATURES.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "channel/ChannelRecords.h"

namespace kd {

enum class TCommandCarrier : uint8_t {
  ccSCSI,  // the request's CDB goes to the SCSI carrier
  ccATA,   // the request's register block goes to the direct ATA carrier of its access type
  ccNVMe,  // the request's NVMe admin command (NVMeCommandPolicy.h)
};

// What an allowed command will do.
struct TCommandPlan {
  TCommandCarrier Carrier = TCommandCarrier::ccSCSI;
  TDataDirection Direction = ddNone;
  // Bytes the command moves. For READ(10) this is the block count of the CDB; the drive's
  // block length turns it into bytes (ReadBlocks).
  uint32_t TransferLength = 0;
  bool ReadsMedium = false;  // READ(10): the data are the disk's content
  uint8_t Opcode = 0;        // the SCSI opcode or the ATA command, for messages
};

// The largest READ(10) the broker carries out, in bytes.
inline constexpr uint32_t kMaxReadTransfer = 16u << 20;

// Checks one command request (AccessType, Direction, Cdb or Registers, DataLength, Data)
// against the allow list. Raises EKDError "Command not allowed (...)" for a refused one.
TCommandPlan CheckCommand(const TCommandRequest& request);

// The register block that a bridge or ATA PASS-THROUGH CDB carries, with the direction and
// size it moves, if the CDB is one of those wrappers exactly as this system builds it.
struct TWrappedATACommand {
  TATARegisters Registers;
  TDataDirection Direction = ddNone;
  uint32_t Size = 0;
};
std::optional<TWrappedATACommand> UnwrapATACommand(std::span<const uint8_t> cdb,
                                                   TDataDirection direction);

}  // namespace kd
