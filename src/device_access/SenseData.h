// Decoding of SCSI sense data, bounded by the bytes actually given.
//
// Two layouts exist: fixed format (response code 70h/71h: key in byte 2, ASC/ASCQ in bytes 12-13)
// and descriptor format (72h/73h: key, ASC, ASCQ in bytes 1-3, descriptors from byte 8 on). An ATA
// command tunnelled in ATA PASS-THROUGH reports its ending registers either in an ATA Status
// Return descriptor (code 09h) or, in fixed format, spread over the INFORMATION and
// COMMAND-SPECIFIC INFORMATION fields. Both are turned into the 14-byte descriptor layout here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kd {

// The ATA Status Return descriptor: code 09h, additional length 0Ch, extend, error, sector count
// (15:8, 7:0), LBA low (15:8, 7:0), LBA mid (15:8, 7:0), LBA high (15:8, 7:0), device, status.
using TATAStatusDescriptor = std::array<uint8_t, 14>;

namespace ata_status_return {
constexpr size_t kError = 3;
constexpr size_t kCountLow = 5;
constexpr size_t kLBALow = 7;
constexpr size_t kLBAMid = 9;
constexpr size_t kLBAHigh = 11;
constexpr size_t kDevice = 12;
constexpr size_t kStatus = 13;
}  // namespace ata_status_return

// ATA status register bits.
constexpr uint8_t kATAStatusERR = 0x01;
constexpr uint8_t kATAStatusDF = 0x20;

struct TSenseSummary {
  bool Valid = false;       // a known response code and enough bytes for key, ASC and ASCQ
  bool Descriptor = false;  // descriptor format
  uint8_t Key = 0;          // sense key (low four bits)
  uint8_t ASC = 0;
  uint8_t ASCQ = 0;
};

TSenseSummary DecodeSense(std::span<const uint8_t> sense);

// The ending ATA registers carried by the sense data: the first 09h descriptor of descriptor-format
// sense, or the registers of fixed-format sense rebuilt in descriptor layout. Empty when the sense
// data holds neither.
std::optional<TATAStatusDescriptor> FindATAStatusReturn(std::span<const uint8_t> sense);

// ASC/ASCQ 00h/1Dh: "ATA pass-through information available", the answer to a command sent with
// CK_COND that ended without error.
inline bool IsATAPassThroughInformation(const TSenseSummary& s) {
  return s.Valid && s.ASC == 0x00 && s.ASCQ == 0x1D;
}

}  // namespace kd
