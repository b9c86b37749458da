// Opening drives and carrying single ATA and SCSI commands to them.
//
// Every operation is stateless and works on a handle the caller opened; choosing the access type
// of a drive is the device object's business. Every command goes through DeviceIo(). Failures are
// EKDError whose message grows a context prefix at each level ("<context>; <inner>"), e.g.
// "Short self-test exec error; S.M.A.R.T. execute off-line immediate error;
//  SAT command sending error; Device error detected 51/04 (ABR)".
//
// Buffers are spans: a span's size is the transfer size. Each call moves the data through a
// zero-filled request buffer of its own, so the caller's buffer receives data only from a command
// that the carrier completed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device_access/ATAPassThroughError.h"
#include "device_access/DeviceIo.h"
#include "device_access/TransportTypes.h"

namespace kd {

// "NO ACCESS", "IDE PT", ... : the display name of an access type ("" outside 0 to 11).
const char* DeviceAccessTypeName(TDeviceAccessType type);

// The device register for a drive number: A0h, with bit 4 set (B0h) when bit 0 of `drive` is 1.
constexpr uint8_t DeviceRegisterFor(uint8_t drive) {
  return (drive & 1) ? 0xB0 : 0xA0;
}

// Opens a device path for reading and writing.
// Errors: "Device \"<path>\" opening error; <system text>".
THandle OpenDevice(const std::string& path);

// Sends one register block over access type 1, 2 or 3. Errors: "Unknow ATA access mode" for any
// other type; "ATA Command sending error (method N); <cause>".
void DirectATACommand(THandle handle, uint8_t drive, const TATARegisters& registers,
                      TDeviceAccessType type, TDataDirection direction, std::span<uint8_t> buffer);

// Sends one register block over bridge access type 5 to 11. Errors: "Unknow SAT access mode" for
// any other type; "<bridge context>; <cause>". Over SAT a CHECK CONDITION is an
// ESCSI_ATA_PASS_THROUGH (before the wrap), any status other than 0 or 2
// "Unknown ATA/SCSI error"; the vendor bridges judge the status like ExecSCSICommand.
void BridgeATACommand(THandle handle, const TATARegisters& registers, std::span<uint8_t> buffer,
                      TDeviceAccessType type, TDataDirection direction);

// The sense bytes a SCSI command returned: Length of them, the rest of Bytes zero.
struct TSenseData {
  uint8_t Length = 0;
  std::array<uint8_t, kSenseSize> Bytes{};
};

// Carries one CDB (1 to 16 bytes) and returns the SCSI status byte. Only a failure of the carrier
// raises: "SCSI Command sending error; <cause>". `transferred`, when given, receives the number
// of data bytes the command moved (never more than the buffer).
uint8_t SendSCSICommand(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                        std::span<uint8_t> buffer, TSenseData& sense,
                        uint32_t* transferred = nullptr);

// SendSCSICommand, then: status 0 returns; 2 raises "SCSI Command sending error (sense key: N)"
// with sense byte 2 as returned; any other status raises "SCSI Command sending error".
void ExecSCSICommand(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                     std::span<uint8_t> buffer, uint32_t* transferred = nullptr);

// ATA operations over the direct family (access types 1 to 3). The device register is built from
// `drive`. Contexts: "Read ATA Identify error", "Enable S.M.A.R.T. error",
// "S.M.A.R.T. attributes read error", "S.M.A.R.T. thresholds read error",
// "S.M.A.R.T. execute off-line immediate error".
void ATAReadIdentify(THandle handle, uint8_t drive, TDeviceAccessType type,
                     std::span<uint8_t> buffer);
void ATAEnableSMART(THandle handle, uint8_t drive, TDeviceAccessType type);
void ATAReadSMARTData(THandle handle, uint8_t drive, TDeviceAccessType type,
                      std::span<uint8_t> buffer);
void ATAReadSMARTThresholds(THandle handle, uint8_t drive, TDeviceAccessType type,
                            std::span<uint8_t> buffer);
void ATAExecuteOffline(THandle handle, uint8_t drive, TDeviceAccessType type, uint8_t subcommand);
void ATAAbortSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void ATAShortSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void ATAExtendedSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void ATAConveyanceSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);

// The same operations over the bridge family (access types 5 to 11); IDENTIFY's context here is
// "ATA Identify read error".
void SATReadIdentify(THandle handle, uint8_t drive, TDeviceAccessType type,
                     std::span<uint8_t> buffer);
void SATEnableSMART(THandle handle, uint8_t drive, TDeviceAccessType type);
void SATReadSMARTData(THandle handle, uint8_t drive, TDeviceAccessType type,
                      std::span<uint8_t> buffer);
void SATReadSMARTThresholds(THandle handle, uint8_t drive, TDeviceAccessType type,
                            std::span<uint8_t> buffer);
void SATExecuteOffline(THandle handle, uint8_t drive, TDeviceAccessType type, uint8_t subcommand);
void SATAbortSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void SATShortSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void SATExtendedSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);
void SATConveyanceSelfTest(THandle handle, uint8_t drive, TDeviceAccessType type);

// EXECUTE OFF-LINE IMMEDIATE subcommands of the self-test wrappers.
constexpr uint8_t kSelfTestAbort = 0x7F;
constexpr uint8_t kSelfTestShort = 0x01;
constexpr uint8_t kSelfTestExtended = 0x02;
constexpr uint8_t kSelfTestConveyance = 0x03;

// SCSI operations, each over ExecSCSICommand. The readers return how many bytes of `buffer` the
// drive actually filled; the rest stays zero.

// INQUIRY (allocation length C0h). Context "SCSI Inquiry get error".
size_t SCSIInquiry(THandle handle, std::span<uint8_t> buffer);

// MODE SENSE(10) of the current values of `page`; the answer's 8-byte header and one 8-byte block
// descriptor are skipped and the page itself lands in `buffer`. Context
// "SCSI Mode Sense get error"; "Invalid page data" when another page came back.
size_t ModeSense(THandle handle, uint8_t page, std::span<uint8_t> buffer);

// MODE SELECT(10) of one page, preceded by a header and one block descriptor (512-byte blocks).
// Context "SCSI Select Sense error".
void ModeSelect(THandle handle, bool noPageFormat, bool savePages,
                std::span<const uint8_t> pageData);

// LOG SENSE of the cumulative values of `page`. Context "SCSI Log Sense get error"; "Invalid page
// data" when another page came back.
size_t LogSense(THandle handle, uint8_t page, std::span<uint8_t> buffer);

// READ(10) / VERIFY(10): the CDB carries the low 32 bits of the LBA; the error context shows the
// whole LBA ("Read sectors error (LBA : N)", "Verify sectors error (LBA : N)").
void ReadSectors(THandle handle, uint16_t count, std::span<uint8_t> buffer, uint64_t lba);
void VerifySectors(THandle handle, uint16_t count, uint64_t lba);

struct TReadCapacity {
  uint32_t LastLBA = 0;
  uint32_t BlockLength = 0;
};

// READ CAPACITY(10). Context "Device capacity reading error".
TReadCapacity ReadCapacity(THandle handle);

// ---- NVMe admin commands (access type atNVMe)

// Admin opcodes, log page identifiers and self-test codes this system uses.
constexpr uint8_t kNVMeGetLogPage = 0x02;
constexpr uint8_t kNVMeIdentify = 0x06;
constexpr uint8_t kNVMeGetFeatures = 0x0A;
constexpr uint8_t kNVMeDeviceSelfTest = 0x14;
constexpr uint8_t kNVMeIdentifyNamespace = 0x00;   // CNS
constexpr uint8_t kNVMeIdentifyController = 0x01;  // CNS
constexpr uint8_t kNVMeErrorLog = 0x01;            // LID
constexpr uint8_t kNVMeHealthLog = 0x02;           // LID
constexpr uint8_t kNVMeSelfTestLog = 0x06;         // LID
constexpr uint8_t kNVMeTemperatureThreshold = 0x04;  // FID
constexpr uint8_t kNVMeSelfTestShort = 0x1;        // STC
constexpr uint8_t kNVMeSelfTestExtended = 0x2;     // STC
constexpr uint8_t kNVMeSelfTestAbort = 0xF;        // STC
constexpr uint32_t kNVMeAllNamespaces = 0xFFFFFFFF;
constexpr size_t kNVMeIdentifySize = 4096;

// The commands as this system builds them. Get Log Page asks for `length` bytes (a multiple of
// 4, at least 4) of log `lid` from offset 0; the self-test goes to `nsid` (FFFFFFFFh: the
// controller and every namespace).
TNVMeCommand NVMeIdentifyCommand(uint8_t cns, uint32_t nsid);
TNVMeCommand NVMeGetLogPageCommand(uint8_t lid, uint32_t nsid, uint32_t length);
TNVMeCommand NVMeSelfTestCommand(uint8_t stc, uint32_t nsid);

// Sends one admin command. A completion status other than 0 raises
// "NVMe command error (status SCT/SC hex)", e.g. "(status 1/1D)"; a carrier failure
// "NVMe command sending error; <cause>".
TNVMeCompletion NVMeAdminCommand(THandle handle, const TNVMeCommand& command,
                                 TDataDirection direction, std::span<uint8_t> buffer);

// The readers fill `buffer` (its size is the transfer size). Contexts "NVMe Identify error",
// "NVMe log page read error (LID NNh)", "NVMe self-test start error".
void NVMeIdentify(THandle handle, uint8_t cns, uint32_t nsid, std::span<uint8_t> buffer);
void NVMeGetLogPage(THandle handle, uint8_t lid, uint32_t nsid, std::span<uint8_t> buffer);
void NVMeDeviceSelfTest(THandle handle, uint8_t stc, uint32_t nsid);

}  // namespace kd
