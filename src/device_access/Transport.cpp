/*
 * Carries single ATA, SCSI and NVMe admin commands to a drive through DeviceIo(). Each public
 * operation builds a register block, CDB or NVMe command and passes its data through a request
 * buffer from RequestBuffer. CopyBack returns the data to the caller only after the carrier
 * returned. Each level wraps failures in its own context, and where that text takes formatting,
 * WithFormattedContext builds it only on failure. The ATA operations share one table-driven path,
 * Run, which picks the direct or bridge family; the SCSI readers report bytes moved, and NVMe
 * failures split into carrier errors and non-zero completion status.
 */
#include "device_access/Transport.h"

#include <algorithm>
#include <vector>

#include "device_access/BridgeCommands.h"
#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"

namespace kd {

// Indexes a 13-name table by the enum value; any value past the table gives an empty string.
const char* DeviceAccessTypeName(TDeviceAccessType type) {
  static constexpr const char* kNames[] = {"NO ACCESS",      "IDE PT",         "ATA PT",
                                           "RODAR PT",       "SCSI PT",        "SAT PT",
                                           "SAMSUNG SAT PT", "LOGITEC SAT PT", "SUNPLUS SAT PT",
                                           "JMICRON SAT PT", "CYPRESS SAT PT", "I-O DATA SAT PT",
                                           "NVMe ADMIN"};
  return type < std::size(kNames) ? kNames[type] : "";
}

namespace {

// WithContext for a context text that takes formatting: the text is only built on failure, so
// the commands of a surface scan do not format a message each.
template <class MakeContext, class F>
auto WithFormattedContext(MakeContext&& makeContext, F&& f) -> decltype(f()) {
  // The catch takes any std::exception, so whatever class the inner error has, it reaches
  // RaiseWithContext together with the freshly built text.
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    RaiseWithContext(makeContext(), e);
  }
}

// The request buffer of one command: zero-filled, holding the caller's data for writes.
std::vector<uint8_t> RequestBuffer(TDataDirection direction, std::span<const uint8_t> buffer) {
  // No-data commands get an empty buffer. Reads get zeros of the caller's size, so bytes the drive
  // does not send read as zero. Writes get a copy of the caller's data.
  if (direction == ddNone) return {};
  std::vector<uint8_t> request(buffer.size());
  if (direction == ddToDevice) std::copy(buffer.begin(), buffer.end(), request.begin());
  return request;
}

void CopyBack(TDataDirection direction, const std::vector<uint8_t>& request,
              std::span<uint8_t> buffer) {
  // Only reads copy back, and only when this line is reached, that is after the send returned
  // without throwing.
  if (direction == ddFromDevice) std::copy(request.begin(), request.end(), buffer.begin());
}

}  // namespace

THandle OpenDevice(const std::string& path) {
  return WithFormattedContext([&] { return Format("Device \"%s\" opening error", path.c_str()); },
                              [&] { return DeviceIo().Open(path); });
}

void DirectATACommand(THandle handle, uint8_t drive, const TATARegisters& registers,
                      TDeviceAccessType type, TDataDirection direction, std::span<uint8_t> buffer) {
  // The type check raises before the context wrap, so this message carries no prefix.
  if (!IsDirectATAType(type)) throw EKDError("Unknow ATA access mode");
  auto context = [&] { return Format("ATA Command sending error (method %d)", int{type}); };
  WithFormattedContext(context, [&] {
    std::vector<uint8_t> request = RequestBuffer(direction, buffer);
    DeviceIo().SendATA(handle, type, drive, registers, direction, request);
    CopyBack(direction, request, buffer);
  });
}

uint8_t SendSCSICommand(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                        std::span<uint8_t> buffer, TSenseData& sense, uint32_t* transferred) {
  return WithContext("SCSI Command sending error", [&]() -> uint8_t {
    // The length check sits inside the wrap, so an empty CDB reads "SCSI Command sending error;
    // Invalid CDB length 0".
    if (cdb.empty() || cdb.size() > 16) {
      throw EKDError(Format("Invalid CDB length %zu", cdb.size()));
    }
    std::vector<uint8_t> request = RequestBuffer(direction, buffer);
    const TSCSIResult result = DeviceIo().SendSCSI(handle, cdb, direction, request);
    // The sense length is clamped to kSenseSize and the whole array is zeroed first, so Bytes
    // never keeps sense from an earlier use of the same TSenseData.
    sense.Length = std::min<uint8_t>(result.SenseLength, kSenseSize);
    sense.Bytes.fill(0);
    std::copy_n(result.Sense.begin(), sense.Length, sense.Bytes.begin());
    CopyBack(direction, request, buffer);
    // For ddNone the count is 0 whatever the carrier reported.
    if (transferred) {
      *transferred =
          direction == ddNone
              ? 0
              : static_cast<uint32_t>(std::min<size_t>(result.Transferred, buffer.size()));
    }
    // A non-zero status is returned, not raised; judging it is left to callers such as
    // ExecSCSICommand and BridgeATACommand.
    return result.Status;
  });
}

void ExecSCSICommand(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                     std::span<uint8_t> buffer, uint32_t* transferred) {
  TSenseData sense;
  const uint8_t status = SendSCSICommand(handle, cdb, direction, buffer, sense, transferred);
  if (status == 0) return;
  // Status 2 is CHECK CONDITION, whose sense key a fixed-format answer holds in byte 2.
  if (status == 2) {
    throw EKDError(Format("SCSI Command sending error (sense key: %d)", sense.Bytes[2]));
  }
  throw EKDError("SCSI Command sending error");
}

void BridgeATACommand(THandle handle, const TATARegisters& registers, std::span<uint8_t> buffer,
                      TDeviceAccessType type, TDataDirection direction) {
  if (!IsBridgeATAType(type)) throw EKDError("Unknow SAT access mode");
  WithContext(BridgeErrorContext(type), [&] {
    const TCDB cdb =
        BuildBridgeCDB(type, registers, direction, static_cast<uint32_t>(buffer.size()));
    if (type != atSAT) {
      ExecSCSICommand(handle, cdb.View(), direction, buffer);
      return;
    }
    // Plain SAT skips ExecSCSICommand so that, on CHECK CONDITION, the sense bytes are still at
    // hand to build the pass-through error's descriptor.
    TSenseData sense;
    const uint8_t status = SendSCSICommand(handle, cdb.View(), direction, buffer, sense);
    if (status == 0) return;
    if (status == 2) {
      throw ESCSI_ATA_PASS_THROUGH(ESCSI_ATA_PASS_THROUGH::DescriptorFromSense(sense.Bytes));
    }
    throw EKDError("Unknown ATA/SCSI error");
  });
}

// ---- ATA operations -------------------------------------------------------------------------

namespace {

// Selects the carrier Run uses: DirectATACommand or BridgeATACommand.
enum class TFamily { Direct, Bridge };

// One fixed ATA operation: its register block (device register from the drive number), its
// direction and its error context.
struct TATAOperation {
  // Features, sector count, LBA and command registers, in the order Run copies them into
  // TATARegisters.
  uint8_t Features, Count, LBALow, LBAMid, LBAHigh, Command;
  TDataDirection Direction;
  const char* Context;
};

// The SMART command B0h needs 4Fh and C2h in LBA mid and high, which every SMART operation here
// carries.
constexpr uint8_t kSMART = 0xB0;
constexpr uint8_t kSMARTMid = 0x4F;
constexpr uint8_t kSMARTHigh = 0xC2;

// Features D8h enables SMART and moves no data; D0h and D1h below read one sector each (count 1).
constexpr TATAOperation kEnableSMART{0xD8,       0x00,   0x00,   kSMARTMid,
                                     kSMARTHigh, kSMART, ddNone, "Enable S.M.A.R.T. error"};
constexpr TATAOperation kReadSMARTData{
    0xD0,       0x01,   0x00,         kSMARTMid,
    kSMARTHigh, kSMART, ddFromDevice, "S.M.A.R.T. attributes read error"};
constexpr TATAOperation kReadSMARTThresholds{
    0xD1,       0x01,   0x00,         kSMARTMid,
    kSMARTHigh, kSMART, ddFromDevice, "S.M.A.R.T. thresholds read error"};

// The registers are identical for both families and only the context text differs, which is why
// this takes the family.
TATAOperation Identify(TFamily family) {
  return {0x00,
          0x01,
          0x00,
          0x00,
          0x00,
          0xEC,
          ddFromDevice,
          family == TFamily::Direct ? "Read ATA Identify error" : "ATA Identify read error"};
}

// Features D4h with the subcommand in LBA low, e.g. 01h for the short self-test.
TATAOperation ExecuteOffline(uint8_t subcommand) {
  return {0xD4,       0x00,   subcommand, kSMARTMid,
          kSMARTHigh, kSMART, ddNone,     "S.M.A.R.T. execute off-line immediate error"};
}

// Fills a register block from op, sets Device from the drive number (drive 1 gives B0h), and sends
// it under op.Context. The bridge path receives the drive only through that Device register.
void Run(TFamily family, const TATAOperation& op, THandle handle, uint8_t drive,
         TDeviceAccessType type, std::span<uint8_t> buffer) {
  TATARegisters r;
  r.Features = op.Features;
  r.SectorCount = op.Count;
  r.LBALow = op.LBALow;
  r.LBAMid = op.LBAMid;
  r.LBAHigh = op.LBAHigh;
  r.Device = DeviceRegisterFor(drive);
  r.Command = op.Command;
  WithContext(op.Context, [&] {
    if (family == TFamily::Direct) {
      DirectATACommand(handle, drive, r, type, op.Direction, buffer);
    } else {
      BridgeATACommand(handle, r, buffer, type, op.Direction);
    }
  });
}

void SelfTest(TFamily family, const char* context, uint8_t subcommand, THandle handle,
              uint8_t drive, TDeviceAccessType type) {
  // Wraps Run, so the self-test context sits outside the execute off-line context.
  WithContext(context, [&] { Run(family, ExecuteOffline(subcommand), handle, drive, type, {}); });
}

constexpr const char* kAbortContext = "Abort off-line mode self-test routine error";
constexpr const char* kShortContext = "Short self-test exec error";
constexpr const char* kExtendedContext = "Extended self-test exec error";
constexpr const char* kConveyanceContext = "Conveyance self-test exec error";

}  // namespace

void ATAReadIdentify(THandle h, uint8_t drive, TDeviceAccessType type, std::span<uint8_t> buf) {
  Run(TFamily::Direct, Identify(TFamily::Direct), h, drive, type, buf);
}
void ATAEnableSMART(THandle h, uint8_t drive, TDeviceAccessType type) {
  Run(TFamily::Direct, kEnableSMART, h, drive, type, {});
}
void ATAReadSMARTData(THandle h, uint8_t drive, TDeviceAccessType type, std::span<uint8_t> buf) {
  Run(TFamily::Direct, kReadSMARTData, h, drive, type, buf);
}
void ATAReadSMARTThresholds(THandle h, uint8_t drive, TDeviceAccessType type,
                            std::span<uint8_t> buf) {
  Run(TFamily::Direct, kReadSMARTThresholds, h, drive, type, buf);
}
// Unlike the self-test wrappers, this adds only the execute off-line context.
void ATAExecuteOffline(THandle h, uint8_t drive, TDeviceAccessType type, uint8_t subcommand) {
  Run(TFamily::Direct, ExecuteOffline(subcommand), h, drive, type, {});
}
void ATAAbortSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Direct, kAbortContext, kSelfTestAbort, h, drive, type);
}
void ATAShortSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Direct, kShortContext, kSelfTestShort, h, drive, type);
}
void ATAExtendedSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Direct, kExtendedContext, kSelfTestExtended, h, drive, type);
}
void ATAConveyanceSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Direct, kConveyanceContext, kSelfTestConveyance, h, drive, type);
}

void SATReadIdentify(THandle h, uint8_t drive, TDeviceAccessType type, std::span<uint8_t> buf) {
  Run(TFamily::Bridge, Identify(TFamily::Bridge), h, drive, type, buf);
}
void SATEnableSMART(THandle h, uint8_t drive, TDeviceAccessType type) {
  Run(TFamily::Bridge, kEnableSMART, h, drive, type, {});
}
void SATReadSMARTData(THandle h, uint8_t drive, TDeviceAccessType type, std::span<uint8_t> buf) {
  Run(TFamily::Bridge, kReadSMARTData, h, drive, type, buf);
}
void SATReadSMARTThresholds(THandle h, uint8_t drive, TDeviceAccessType type,
                            std::span<uint8_t> buf) {
  Run(TFamily::Bridge, kReadSMARTThresholds, h, drive, type, buf);
}
void SATExecuteOffline(THandle h, uint8_t drive, TDeviceAccessType type, uint8_t subcommand) {
  Run(TFamily::Bridge, ExecuteOffline(subcommand), h, drive, type, {});
}
void SATAbortSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Bridge, kAbortContext, kSelfTestAbort, h, drive, type);
}
void SATShortSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Bridge, kShortContext, kSelfTestShort, h, drive, type);
}
void SATExtendedSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Bridge, kExtendedContext, kSelfTestExtended, h, drive, type);
}
void SATConveyanceSelfTest(THandle h, uint8_t drive, TDeviceAccessType type) {
  SelfTest(TFamily::Bridge, kConveyanceContext, kSelfTestConveyance, h, drive, type);
}

// ---- SCSI operations ------------------------------------------------------------------------

namespace {

// Writes the low 16 bits, high byte first; higher bits of value are dropped.
void PutBE16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void PutBE32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Example: bytes 00 00 02 00 read as 512.
uint32_t GetBE32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// MODE SENSE(10) and MODE SELECT(10) data: an 8-byte header and one 8-byte block descriptor
// precede the page.
constexpr size_t kModeHeaderAndDescriptor = 16;

// The allocation and parameter list lengths are 16-bit CDB fields.
void CheckLength16(size_t length) {
  // Raises before any command is sent, e.g. "Transfer size 65536 is too large".
  if (length > 0xFFFF) throw EKDError(Format("Transfer size %zu is too large", length));
}

}  // namespace

size_t SCSIInquiry(THandle handle, std::span<uint8_t> buffer) {
  return WithContext("SCSI Inquiry get error", [&]() -> size_t {
    // Byte 4 asks for C0h (192) bytes whatever the buffer size; the buffer size still sets the
    // transfer, and the returned count is clamped to it.
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0xC0, 0x00};
    uint32_t moved = 0;
    ExecSCSICommand(handle, cdb, ddFromDevice, buffer, &moved);
    return moved;
  });
}

size_t ModeSense(THandle handle, uint8_t page, std::span<uint8_t> buffer) {
  return WithContext("SCSI Mode Sense get error", [&]() -> size_t {
    // The drive is asked for the page plus the 16 bytes in front of it: a 24-byte buffer gives
    // length 40, so CDB bytes 7-8 are 00 28.
    const size_t length = buffer.size() + kModeHeaderAndDescriptor;
    CheckLength16(length);
    uint8_t cdb[10] = {0x5A};
    cdb[2] = page & 0x3F;  // page control 00b: current values
    PutBE16(&cdb[7], static_cast<uint32_t>(length));
    std::vector<uint8_t> answer(length);
    uint32_t moved = 0;
    ExecSCSICommand(handle, cdb, ddFromDevice, answer, &moved);
    // buffer.empty() is tested first, so answer[16] is read only when answer is longer than 16
    // bytes; page codes are compared without their top two bits.
    if (buffer.empty() || (answer[kModeHeaderAndDescriptor] & 0x3F) != (page & 0x3F)) {
      throw EKDError("Invalid page data");
    }
    std::copy(answer.begin() + kModeHeaderAndDescriptor, answer.end(), buffer.begin());
    // Bytes moved less the 16 skipped; an answer of 16 bytes or fewer counts as 0.
    return moved > kModeHeaderAndDescriptor ? moved - kModeHeaderAndDescriptor : 0;
  });
}

void ModeSelect(THandle handle, bool noPageFormat, bool savePages,
                std::span<const uint8_t> pageData) {
  WithContext("SCSI Select Sense error", [&] {
    const size_t length = pageData.size() + kModeHeaderAndDescriptor;
    CheckLength16(length);
    uint8_t cdb[10] = {0x55};
    // Bit 4 is PF, set unless noPageFormat; bit 0 is SP, set by savePages.
    cdb[1] = static_cast<uint8_t>((noPageFormat ? 0x00 : 0x10) | (savePages ? 0x01 : 0x00));
    PutBE16(&cdb[7], static_cast<uint32_t>(length));
    std::vector<uint8_t> data(length);
    data[7] = 8;                 // header: block descriptor length
    // Writes 02 00 into bytes 14-15, the low two bytes of the descriptor's three-byte block length
    // field (bytes 13-15).
    PutBE16(&data[8 + 6], 512);  // descriptor: density 0, block count 0, block length 512
    std::copy(pageData.begin(), pageData.end(), data.begin() + kModeHeaderAndDescriptor);
    ExecSCSICommand(handle, cdb, ddToDevice, data);
  });
}

size_t LogSense(THandle handle, uint8_t page, std::span<uint8_t> buffer) {
  return WithContext("SCSI Log Sense get error", [&]() -> size_t {
    // Here the whole buffer is the allocation length, with no header added.
    CheckLength16(buffer.size());
    uint8_t cdb[10] = {0x4D};
    cdb[2] = static_cast<uint8_t>((page & 0x3F) | 0x40);  // page control 01b: cumulative values
    PutBE16(&cdb[7], static_cast<uint32_t>(buffer.size()));
    uint32_t moved = 0;
    ExecSCSICommand(handle, cdb, ddFromDevice, buffer, &moved);
    // The page check runs after the command, so an empty buffer still sends a zero-length request
    // before raising "Invalid page data".
    if (buffer.empty() || (buffer[0] & 0x3F) != (page & 0x3F)) {
      throw EKDError("Invalid page data");
    }
    return moved;
  });
}

// The transfer size is the buffer's size, not count times a block length; count only fills CDB
// bytes 7-8.
void ReadSectors(THandle handle, uint16_t count, std::span<uint8_t> buffer, uint64_t lba) {
  auto context = [&] {
    return Format("Read sectors error (LBA : %llu)", static_cast<unsigned long long>(lba));
  };
  WithFormattedContext(context, [&] {
    uint8_t cdb[10] = {0x28};
    PutBE32(&cdb[2], static_cast<uint32_t>(lba));
    PutBE16(&cdb[7], count);
    ExecSCSICommand(handle, cdb, ddFromDevice, buffer);
  });
}

void VerifySectors(THandle handle, uint16_t count, uint64_t lba) {
  auto context = [&] {
    return Format("Verify sectors error (LBA : %llu)", static_cast<unsigned long long>(lba));
  };
  WithFormattedContext(context, [&] {
    uint8_t cdb[10] = {0x2F};
    PutBE32(&cdb[2], static_cast<uint32_t>(lba));
    PutBE16(&cdb[7], count);
    // No data phase: cdb[1] is 0, so nothing is compared against host data, and an empty span is
    // passed.
    ExecSCSICommand(handle, cdb, ddNone, {});
  });
}

TReadCapacity ReadCapacity(THandle handle) {
  return WithContext("Device capacity reading error", [&] {
    const uint8_t cdb[10] = {0x25};
    uint8_t answer[8] = {};
    // The answer holds the last LBA, then the block length, both big-endian; bytes the drive did
    // not send read as zero.
    ExecSCSICommand(handle, cdb, ddFromDevice, answer);
    return TReadCapacity{GetBE32(&answer[0]), GetBE32(&answer[4])};
  });
}

// ---- NVMe

TNVMeCompletion IDeviceIo::SendNVMeAdmin(THandle, const TNVMeCommand&, TDataDirection,
                                         std::span<uint8_t>) {
  // Default of this virtual: a carrier without NVMe support fails with ENOTTY, which surfaces as
  // an ESystemCallError under "NVMe command sending error".
  throw ESystemCallError(ENOTTY);
}

TNVMeCommand NVMeIdentifyCommand(uint8_t cns, uint32_t nsid) {
  TNVMeCommand command;
  command.Opcode = kNVMeIdentify;
  command.Nsid = nsid;
  // CNS goes in the low byte of the first command dword; the other fields are left as constructed.
  command.Cdw[0] = cns;
  return command;
}

TNVMeCommand NVMeGetLogPageCommand(uint8_t lid, uint32_t nsid, uint32_t length) {
  TNVMeCommand command;
  command.Opcode = kNVMeGetLogPage;
  command.Nsid = nsid;
  // Lengths below 4 count as 4, and other lengths round down to whole dwords. Example: 512 gives
  // 127 (7Fh), so Cdw[0] = 007F0000h | lid and Cdw[1] = 0. Example: 262148 gives 65536, which
  // splits into NUMDL 0 and NUMDU 1.
  const uint32_t dwords = (length < 4 ? 4 : length) / 4 - 1;  // 0's based
  command.Cdw[0] = (dwords & 0xFFFF) << 16 | lid;             // NUMDL, LID
  command.Cdw[1] = dwords >> 16;                              // NUMDU
  return command;
}

TNVMeCommand NVMeSelfTestCommand(uint8_t stc, uint32_t nsid) {
  TNVMeCommand command;
  command.Opcode = kNVMeDeviceSelfTest;
  command.Nsid = nsid;
  // Masking keeps stc within its four-bit field; FFh would become the abort code Fh.
  command.Cdw[0] = stc & 0xF;
  return command;
}

TNVMeCompletion NVMeAdminCommand(THandle handle, const TNVMeCommand& command,
                                 TDataDirection direction, std::span<uint8_t> buffer) {
  // The status check below sits outside the wrap, so a command that fails by status has no "NVMe
  // command sending error" prefix.
  std::vector<uint8_t> request = RequestBuffer(direction, buffer);
  const TNVMeCompletion completion = WithContext("NVMe command sending error", [&] {
    return DeviceIo().SendNVMeAdmin(handle, command, direction, request);
  });
  // Example: Status 011Dh gives "status 1/1D"; only bits 8-10 and 0-7 are shown.
  if (completion.Status != 0) {
    throw EKDError(Format("NVMe command error (status %X/%02X)", (completion.Status >> 8) & 0x7,
                          completion.Status & 0xFF));
  }
  // Data is copied back only after a zero status, so a failed read leaves the caller's buffer
  // untouched.
  CopyBack(direction, request, buffer);
  return completion;
}

void NVMeIdentify(THandle handle, uint8_t cns, uint32_t nsid, std::span<uint8_t> buffer) {
  WithContext("NVMe Identify error", [&] {
    NVMeAdminCommand(handle, NVMeIdentifyCommand(cns, nsid), ddFromDevice, buffer);
  });
}

void NVMeGetLogPage(THandle handle, uint8_t lid, uint32_t nsid, std::span<uint8_t> buffer) {
  WithFormattedContext([&] { return Format("NVMe log page read error (LID %02Xh)", lid); }, [&] {
    // The log length requested is the buffer size.
    NVMeAdminCommand(handle, NVMeGetLogPageCommand(lid, nsid, static_cast<uint32_t>(buffer.size())),
                     ddFromDevice, buffer);
  });
}

void NVMeDeviceSelfTest(THandle handle, uint8_t stc, uint32_t nsid) {
  WithContext("NVMe self-test start error", [&] {
    NVMeAdminCommand(handle, NVMeSelfTestCommand(stc, nsid), ddNone, {});
  });
}

}  // namespace kd
