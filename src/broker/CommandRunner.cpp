/*
 * Carries out a command that CheckCommand has allowed, over the carrier its plan names, through
 * one buffer sized from the plan's transfer length. For READ(10) that length is a block count. The
 * drive's block length turns it into bytes; it is asked of READ CAPACITY(10) once and kept in the
 * caller's blockLength. When the requester may not see the medium, the read goes to ReadWithheld,
 * which keeps only status, sense and count. Size limits are checked before the command itself
 * runs.
 */
#include "broker/CommandRunner.h"

#include <algorithm>
#include <vector>

#include "foundation/KDError.h"

namespace kd {
namespace {

constexpr uint32_t kMaxBlockLength = 64 * 1024;
// A READ(10) whose data stay in the broker is carried out in pieces of at most this size, into
// one buffer per thread that is kept for the next command: a request of 16 MiB costs 64 KiB.
constexpr size_t kWithheldPiece = 64 * 1024;

// The drive's logical block length from READ CAPACITY(10).
uint32_t ReadBlockLength(IDeviceIo& io, THandle handle) {
  // Opcode 25h with every other byte zero. Of the eight-byte answer, bytes 4 to 7 hold the block
  // length, big-endian.
  const uint8_t cdb[10] = {0x25};
  std::vector<uint8_t> answer(8);
  const TSCSIResult result = io.SendSCSI(handle, cdb, ddFromDevice, answer);
  const uint32_t length =
      uint32_t{answer[4]} << 24 | uint32_t{answer[5]} << 16 | uint32_t{answer[6]} << 8 | answer[7];
  // ReadWithheld divides kWithheldPiece by this length, and a length above 64 KiB is not taken as
  // a block length, so zero and oversized answers fail just like a bad status.
  if (result.Status != 0 || length == 0 || length > kMaxBlockLength) {
    throw EKDError("Device capacity reading error");
  }
  return length;
}

// READ(10) of `blocks` blocks from the CDB's address, in pieces, the data dropped. The outcome
// is the first piece that did not end with GOOD status, or the last one; Transferred counts
// every piece.
TCommandReply ReadWithheld(IDeviceIo& io, THandle handle, std::span<const uint8_t> cdb,
                           uint32_t blocks, uint32_t blockLength) {
  thread_local std::vector<uint8_t> piece;
  // At 512-byte blocks a piece is 128 blocks, at 4096 it is 16, and at 64 KiB it is 1; the max
  // keeps it at least 1. Example: 300 blocks of 512 go as 128, 128 and 44 from LBA, LBA+128 and
  // LBA+256.
  const uint32_t perPiece = std::max<uint32_t>(1, kWithheldPiece / blockLength);
  piece.resize(static_cast<size_t>(std::min(perPiece, blocks)) * blockLength);
  uint32_t lba = uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5];
  TCommandReply reply;
  while (blocks > 0) {
    const uint32_t count = std::min(perPiece, blocks);
    uint8_t part[10];
    // Each piece keeps the request's own CDB bytes and replaces only the address (bytes 2 to 5)
    // and the block count (bytes 7 and 8).
    std::copy(cdb.begin(), cdb.begin() + 10, part);
    part[2] = static_cast<uint8_t>(lba >> 24);
    part[3] = static_cast<uint8_t>(lba >> 16);
    part[4] = static_cast<uint8_t>(lba >> 8);
    part[5] = static_cast<uint8_t>(lba);
    part[7] = static_cast<uint8_t>(count >> 8);
    part[8] = static_cast<uint8_t>(count);
    const TSCSIResult result = io.SendSCSI(handle, part, ddFromDevice,
                                           std::span(piece).first(size_t{count} * blockLength));
    reply.Status = result.Status;
    reply.SenseLength = std::min<uint8_t>(result.SenseLength, kSenseSize);
    reply.Sense = result.Sense;
    reply.Transferred += result.Transferred;
    if (result.Status != 0) break;
    lba += count;
    blocks -= count;
  }
  return reply;
}

}  // namespace

TCommandReply RunCommand(IDeviceIo& io, THandle handle, const TCommandRequest& request,
                         const TCommandPlan& plan, const TRunLimits& limits,
                         uint32_t& blockLength) {
  uint64_t size = plan.TransferLength;
  bool returnData = plan.Direction == ddFromDevice;
  if (plan.ReadsMedium && size > 0) {
    if (blockLength == 0) blockLength = ReadBlockLength(io, handle);
    // Example: 2048 blocks of 512 bytes are 1 MiB and pass. 65535 blocks of 4096 bytes are about
    // 256 MiB, so they are refused before the read.
    size *= blockLength;
    if (size > kMaxReadTransfer) {
      throw EKDError(Format("Command not allowed (SCSI %02Xh, transfer too large)", plan.Opcode));
    }
    returnData = limits.ReturnMediumData;
    if (!returnData && request.Cdb.size() >= 10) {
      return ReadWithheld(io, handle, request.Cdb, plan.TransferLength, blockLength);
    }
  }
  if (returnData && size > limits.MaxReplyData) {
    const char* family = plan.Carrier == TCommandCarrier::ccATA    ? "ATA"
                         : plan.Carrier == TCommandCarrier::ccNVMe ? "NVMe"
                                                                   : "SCSI";
    throw EKDError(Format("Command not allowed (%s %02Xh, transfer too large)", family, plan.Opcode));
  }

  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  if (plan.Direction == ddToDevice)
    std::copy(request.Data.begin(), request.Data.end(), buffer.begin());

  TCommandReply reply;
  if (plan.Carrier == TCommandCarrier::ccATA) {
    io.SendATA(handle, request.AccessType, request.Drive, request.Registers, plan.Direction,
               buffer);
    reply.Transferred = static_cast<uint32_t>(buffer.size());
  } else if (plan.Carrier == TCommandCarrier::ccNVMe) {
    const TNVMeCompletion completion =
        io.SendNVMeAdmin(handle, request.NVMe, plan.Direction, buffer);
    PutNVMeCompletion(reply, completion);
    reply.Transferred = completion.Status == 0 ? static_cast<uint32_t>(buffer.size()) : 0;
  } else {
    const TSCSIResult result = io.SendSCSI(handle, request.Cdb, plan.Direction, buffer);
    reply.Status = result.Status;
    reply.SenseLength = std::min<uint8_t>(result.SenseLength, kSenseSize);
    reply.Sense = result.Sense;
    reply.Transferred = result.Transferred;
  }
  if (returnData) reply.Data = std::move(buffer);
  return reply;
}

}  // namespace kd
