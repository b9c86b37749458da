#include "broker/CommandPolicy.h"

#include <algorithm>
#include <array>

#include "broker/NVMeCommandPolicy.h"
#include "device_access/BridgeCommands.h"
#include "foundation/ByteOrder.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

constexpr uint32_t kSectorSize = 512;

[[noreturn]] void RefuseCommand(const std::string& what) {
  throw EKDError(Format("Command not allowed (%s)", what.c_str()));
}

std::string ScsiName(uint8_t opcode) {
  return Format("SCSI %02Xh", opcode);
}

std::string AtaName(const TATARegisters& r) {
  if (r.Command == 0xB0 || r.Command == 0xEF)
    return Format("ATA %02Xh/%02Xh", r.Command, r.Features);
  return Format("ATA %02Xh", r.Command);
}

// ---- ATA register blocks ----------------------------------------------------------------------

// The direction and size of an allowed register block, or a refusal.
struct TATARule {
  TDataDirection Direction;
  uint32_t Size;
};

std::optional<TATARule> AllowedATA(const TATARegisters& r) {
  constexpr TATARule kNoData{ddNone, 0};
  constexpr TATARule kOneBlockIn{ddFromDevice, kSectorSize};
  switch (r.Command) {
    case 0xEC:  // IDENTIFY DEVICE
      if (r.Features != 0 || r.SectorCount != 1) return std::nullopt;
      return kOneBlockIn;
    case 0xB0:  // S.M.A.R.T., with its signature in LBA mid/high
      if (r.LBAMid != 0x4F || r.LBAHigh != 0xC2) return std::nullopt;
      switch (r.Features) {
        case 0xD8:  // ENABLE OPERATIONS
        case 0xDA:  // RETURN STATUS
          return kNoData;
        case 0xD0:  // READ DATA
        case 0xD1:  // READ ATTRIBUTE THRESHOLDS
          if (r.SectorCount != 1) return std::nullopt;
          return kOneBlockIn;
        case 0xD4:  // EXECUTE OFF-LINE IMMEDIATE: short, extended, conveyance (off-line), abort
          if (r.LBALow == 0x01 || r.LBALow == 0x02 || r.LBALow == 0x03 || r.LBALow == 0x7F) {
            return kNoData;
          }
          return std::nullopt;
        default:
          return std::nullopt;
      }
    case 0xEF:  // SET FEATURES: AAM and APM on and off
      if (r.Features == 0x42 || r.Features == 0xC2 || r.Features == 0x05 || r.Features == 0x85) {
        return kNoData;
      }
      return std::nullopt;
    case 0xE2:  // STANDBY (the timer in the sector count)
    case 0xE5:  // CHECK POWER MODE (answers in the sector count; never spins the drive up)
    case 0xE0:  // STANDBY IMMEDIATE
    case 0xE1:  // IDLE IMMEDIATE
    case 0xE6:  // SLEEP
    case 0x40:  // READ VERIFY SECTORS
      return kNoData;
    default:
      return std::nullopt;
  }
}

// Checks a register block with the direction and size it would move.
TCommandPlan CheckATA(const TATARegisters& r, TDataDirection direction, uint32_t size,
                      TCommandCarrier carrier) {
  const auto rule = AllowedATA(r);
  if (!rule) RefuseCommand(AtaName(r));
  if (direction != rule->Direction || size != rule->Size) {
    RefuseCommand(AtaName(r) + ", wrong data transfer");
  }
  TCommandPlan plan;
  plan.Carrier = carrier;
  plan.Direction = rule->Direction;
  plan.TransferLength = rule->Size;
  plan.Opcode = r.Command;
  return plan;
}

// ---- ATA PASS-THROUGH and the vendor wrappers -------------------------------------------------

// ATA PASS-THROUGH(12) and (16) with a 28-bit block. Protocol 3 (non-data), 4 (PIO data-in)
// or 5 (PIO data-out); no multiple count, no extension, no off-line time; data commands count
// their transfer in 512-byte blocks in the sector count (BYT_BLOK, T_LENGTH = 2, T_TYPE 0),
// data-in with T_DIR set. CK_COND may be set.
std::optional<TWrappedATACommand> UnwrapPassThrough(std::span<const uint8_t> cdb,
                                                    TDataDirection direction) {
  const bool sixteen = cdb[0] == 0x85;
  if (cdb.size() != (sixteen ? 16u : 12u)) return std::nullopt;
  const uint8_t b1 = cdb[1], b2 = cdb[2];
  if ((b1 & 0xE1) != 0 || (b2 & 0xD0) != 0) return std::nullopt;
  const uint8_t protocol = (b1 >> 1) & 0x0F;
  TWrappedATACommand result;
  if (sixteen) {
    // The high bytes of the 16-bit pairs stay zero in a 28-bit command.
    for (size_t i : {3, 5, 7, 9, 11, 15}) {
      if (cdb[i] != 0) return std::nullopt;
    }
    result.Registers = {cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13], cdb[14]};
  } else {
    if (cdb[10] != 0 || cdb[11] != 0) return std::nullopt;
    result.Registers = {cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9]};
  }
  switch (protocol) {
    case 3:
      result.Direction = ddNone;
      break;
    case 4:
      if ((b2 & 0x0F) != 0x0E) return std::nullopt;
      result.Direction = ddFromDevice;
      break;
    case 5:
      if ((b2 & 0x0F) != 0x06) return std::nullopt;
      result.Direction = ddToDevice;
      break;
    default:
      return std::nullopt;
  }
  if (direction != result.Direction) return std::nullopt;
  result.Size =
      result.Direction == ddNone ? 0 : uint32_t{result.Registers.SectorCount} * kSectorSize;
  return result;
}

// A vendor bridge CDB: the register block read from the kind's layout, accepted only when the
// bridge's own encoder builds exactly this CDB from it.
std::optional<TWrappedATACommand> UnwrapVendor(TDeviceAccessType kind, std::span<const uint8_t> c,
                                               TDataDirection direction) {
  TWrappedATACommand result;
  result.Direction = direction;
  const uint32_t oneBlock = direction == ddNone ? 0 : kSectorSize;
  auto at = [&](std::initializer_list<size_t> offsets) {
    std::array<uint8_t, 7> r{};
    size_t i = 0;
    for (size_t o : offsets) r[i++] = o < c.size() ? c[o] : 0;
    return TATARegisters{r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
  };
  switch (kind) {
    case atSamsungSAT:
      result.Registers = at({2, 4, 6, 8, 10, 12, 13});
      result.Size = oneBlock;  // the command does not carry its size
      break;
    case atLogitecSAT:
      result.Registers = at({2, 3, 4, 5, 6, 7, 8});
      result.Size = oneBlock;
      break;
    case atIODataSAT:
      result.Registers = at({2, 3, 4, 5, 6, 7, 8});
      result.Size = oneBlock;
      break;
    case atSunplusSAT:
      result.Registers = at({5, 6, 7, 8, 9, 10, 11});
      result.Size = c.size() > 4 ? uint32_t{c[4]} * kSectorSize : 0;
      break;
    case atJMicronSAT:
      result.Registers = at({5, 6, 7, 8, 9, 10, 11});
      result.Size = c.size() > 4 ? GetBE16(c, 3) : 0;
      break;
    case atCypressSAT:
      result.Registers = at({6, 7, 8, 9, 10, 11, 12});
      result.Size = c.size() > 4 ? uint32_t{c[4]} * kSectorSize : 0;
      break;
    default:
      return std::nullopt;
  }
  TCDB rebuilt;
  try {
    rebuilt = BuildBridgeCDB(kind, result.Registers, direction, result.Size);
  } catch (const EKDError&) {
    return std::nullopt;
  }
  const auto view = rebuilt.View();
  if (!std::equal(view.begin(), view.end(), c.begin(), c.end())) return std::nullopt;
  return result;
}

// ---- SCSI -------------------------------------------------------------------------------------

// MODE SELECT(10) parameter data: the 8-byte header with no mode data length, no block
// descriptor or one 8-byte descriptor that keeps density and block count (zero) and states
// 512-byte blocks, then the caching page (08h, no subpage) alone, filling the rest exactly.
bool IsCachingPageSelect(std::span<const uint8_t> d) {
  if (d.size() < 8 || GetBE16(d, 0) != 0 || (d[4] & 0x01) != 0) return false;
  const uint32_t descriptors = GetBE16(d, 6);
  if (descriptors != 0 && descriptors != 8) return false;
  if (descriptors == 8) {
    if (d.size() < 16) return false;
    const auto b = d.subspan(8, 8);
    if (b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 0 || b[4] != 0) return false;
    if ((uint32_t{b[5]} << 16 | GetBE16(b, 6)) != kSectorSize) return false;
  }
  const size_t page = 8 + descriptors;
  if (d.size() < page + 2) return false;
  if ((d[page] & 0x7F) != 0x08) return false;  // PS is reserved here; SPF must be 0
  return page + 2 + d[page + 1] == d.size();
}

// The data direction a request may give a command that reads `size` bytes.
bool DataInDirection(TDataDirection direction, uint32_t size) {
  return direction == ddFromDevice || (direction == ddNone && size == 0);
}

TCommandPlan CheckSCSI(const TCommandRequest& request) {
  const auto& cdb = request.Cdb;
  const uint8_t op = cdb[0];
  const std::string name = ScsiName(op);
  auto length = [&](size_t expected) {
    if (cdb.size() != expected) RefuseCommand(name + ", wrong CDB length");
  };
  TCommandPlan plan;
  plan.Carrier = TCommandCarrier::ccSCSI;
  plan.Opcode = op;
  auto dataIn = [&](uint32_t size) {
    if (!DataInDirection(request.Direction, size)) RefuseCommand(name + ", wrong data direction");
    plan.Direction = size == 0 ? ddNone : ddFromDevice;
    plan.TransferLength = size;
    return plan;
  };
  auto noData = [&] {
    if (request.Direction != ddNone) RefuseCommand(name + ", wrong data direction");
    plan.Direction = ddNone;
    return plan;
  };
  const std::span<const uint8_t> c(cdb);
  switch (op) {
    case 0x00:  // TEST UNIT READY
      length(6);
      return noData();
    case 0x03:  // REQUEST SENSE
      length(6);
      return dataIn(c[4]);
    case 0x12:  // INQUIRY: standard data or a VPD page (EVPD); CMDDT is obsolete
      length(6);
      if ((c[1] & 0xFE) != 0) RefuseCommand(name);
      return dataIn(GetBE16(c, 3));
    case 0x1A:  // MODE SENSE(6)
      length(6);
      return dataIn(c[4]);
    case 0x5A:  // MODE SENSE(10)
      length(10);
      return dataIn(GetBE16(c, 7));
    case 0x4D:  // LOG SENSE, never saving the parameters (SP)
      length(10);
      if ((c[1] & 0x01) != 0) RefuseCommand(name + ", saving parameters");
      return dataIn(GetBE16(c, 7));
    case 0x25:  // READ CAPACITY(10)
      length(10);
      return dataIn(8);
    case 0x9E:  // SERVICE ACTION IN(16): READ CAPACITY(16) only
      length(16);
      if ((c[1] & 0x1F) != 0x10) RefuseCommand(name);
      return dataIn(GetBE32(c, 10));
    case 0x28: {  // READ(10)
      length(10);
      const uint32_t blocks = GetBE16(c, 7);
      if (!DataInDirection(request.Direction, blocks))
        RefuseCommand(name + ", wrong data direction");
      plan.Direction = blocks == 0 ? ddNone : ddFromDevice;
      plan.TransferLength = blocks;
      plan.ReadsMedium = true;
      return plan;
    }
    case 0x88: {  // READ(16), for blocks past 2^32
      length(16);
      const uint32_t blocks = GetBE32(c, 10);
      if (!DataInDirection(request.Direction, blocks))
        RefuseCommand(name + ", wrong data direction");
      plan.Direction = blocks == 0 ? ddNone : ddFromDevice;
      plan.TransferLength = blocks;
      plan.ReadsMedium = true;
      return plan;
    }
    case 0x2F:  // VERIFY(10), the drive checking the medium itself (BYTCHK 0)
      length(10);
      if ((c[1] & 0x06) != 0) RefuseCommand(name + ", byte check");
      return noData();
    case 0x8F:  // VERIFY(16), likewise
      length(16);
      if ((c[1] & 0x06) != 0) RefuseCommand(name + ", byte check");
      return noData();
    case 0x55: {  // MODE SELECT(10) of the caching page
      length(10);
      if ((c[1] & ~0x11) != 0) RefuseCommand(name);
      const uint32_t size = GetBE16(c, 7);
      if (request.Direction != ddToDevice || request.DataLength != size ||
          request.Data.size() != size || !IsCachingPageSelect(request.Data)) {
        RefuseCommand(name + ", not the caching page");
      }
      plan.Direction = ddToDevice;
      plan.TransferLength = size;
      return plan;
    }
    default:
      break;
  }
  // An ATA command wrapped for a bridge or for the SAT layer.
  const auto wrapped = UnwrapATACommand(c, request.Direction);
  if (!wrapped) RefuseCommand(name);
  return CheckATA(wrapped->Registers, wrapped->Direction, wrapped->Size, TCommandCarrier::ccSCSI);
}

}  // namespace

std::optional<TWrappedATACommand> UnwrapATACommand(std::span<const uint8_t> cdb,
                                                   TDataDirection direction) {
  if (cdb.empty()) return std::nullopt;
  switch (cdb[0]) {
    case 0xA1:
    case 0x85:
      return UnwrapPassThrough(cdb, direction);
    case 0xFE:
      return UnwrapVendor(atSamsungSAT, cdb, direction);
    case 0xE0:
      return UnwrapVendor(atLogitecSAT, cdb, direction);
    case 0xF8:
      return UnwrapVendor(atSunplusSAT, cdb, direction);
    case 0xDF:
      return UnwrapVendor(atJMicronSAT, cdb, direction);
    case 0x24:
      return UnwrapVendor(atCypressSAT, cdb, direction);
    case 0xE3:
      return UnwrapVendor(atIODataSAT, cdb, direction);
    default:
      return std::nullopt;
  }
}

TCommandPlan CheckCommand(const TCommandRequest& request) {
  if (request.AccessType == atNVMe) {
    if (!request.Data.empty())
      RefuseCommand(Format("NVMe %02Xh, writes data", request.NVMe.Opcode));
    const TNVMeRule rule = CheckNVMeCommand(request.NVMe, request.Direction, request.DataLength);
    return {TCommandCarrier::ccNVMe, rule.Direction, rule.Size, false, request.NVMe.Opcode};
  }
  if (IsDirectATAType(request.AccessType)) {
    // The data size of a register block is the request's DataLength.
    const uint32_t size = request.Direction == ddNone ? 0 : request.DataLength;
    if (request.Direction == ddToDevice)
      RefuseCommand(AtaName(request.Registers) + ", writes data");
    return CheckATA(request.Registers, request.Direction, size, TCommandCarrier::ccATA);
  }
  if (request.AccessType < atSCSIPassThrough || request.AccessType > atIODataSAT) {
    RefuseCommand(Format("access type %d", int{request.AccessType}));
  }
  if (request.Cdb.empty()) RefuseCommand("empty CDB");
  if (request.Direction != ddToDevice && !request.Data.empty()) RefuseCommand("data with a read");
  return CheckSCSI(request);
}

}  // namespace kd
