/*
 * Reads SCSI sense data of either format without reading past the given bytes. DecodeSense
 * extracts key, ASC and ASCQ, and FindATAStatusReturn yields the ending ATA registers. Both mask
 * bit 7 of byte 0 before classifying the response code.
 */
#include "device_access/SenseData.h"

#include <algorithm>

namespace kd {

namespace {

uint8_t At(std::span<const uint8_t> bytes, size_t index) {
  return index < bytes.size() ? bytes[index] : 0;
}

bool IsFixed(uint8_t responseCode) {
  return responseCode == 0x70 || responseCode == 0x71;
}
bool IsDescriptor(uint8_t responseCode) {
  return responseCode == 0x72 || responseCode == 0x73;
}

}  // namespace

TSenseSummary DecodeSense(std::span<const uint8_t> sense) {
  TSenseSummary s;
  if (sense.empty()) return s;
  // Bit 7 is the VALID flag, not part of the response code, so F0h classifies as 70h.
  const uint8_t code = sense[0] & 0x7F;
  if (IsDescriptor(code) && sense.size() >= 4) {
    s.Valid = true;
    s.Descriptor = true;
    s.Key = sense[1] & 0x0F;
    s.ASC = sense[2];
    s.ASCQ = sense[3];
  } else if (IsFixed(code) && sense.size() >= 3) {
    s.Valid = true;
    s.Key = sense[2] & 0x0F;
    // A short fixed-format answer may end before the ASC/ASCQ bytes: they read as 0.
    s.ASC = At(sense, 12);
    s.ASCQ = At(sense, 13);
  }
  return s;
}

std::optional<TATAStatusDescriptor> FindATAStatusReturn(std::span<const uint8_t> sense) {
  if (sense.empty()) return std::nullopt;
  const uint8_t code = sense[0] & 0x7F;
  if (IsDescriptor(code)) {
    if (sense.size() < 8) return std::nullopt;
    // Descriptors follow the 8-byte header; byte 7 says how many bytes they take.
    const size_t end = std::min(sense.size(), size_t{8} + sense[7]);
    size_t at = 8;
    // Each step needs the code and length bytes. Because end never exceeds the data size, sense[at
    // + 1] stays in range, and each descriptor advances at by at least 2, so the walk ends.
    // Example: byte 7 = 0Eh gives end 22, and a 09h descriptor at 8 fits since 8 + 14 = 22.
    while (at + 2 <= end) {
      const size_t length = size_t{2} + sense[at + 1];
      if (sense[at] == 0x09 && length >= 14 && at + 14 <= end) {
        TATAStatusDescriptor d{};
        std::copy_n(sense.begin() + at, d.size(), d.begin());
        return d;
      }
      at += length;
    }
    return std::nullopt;
  }
  if (IsFixed(code)) {
    // INFORMATION (bytes 3-6): error, status, device, count (7:0). COMMAND-SPECIFIC
    // INFORMATION (bytes 8-11): extend flags, LBA (7:0), (15:8), (23:16).
    if (sense.size() < 12) return std::nullopt;
    TATAStatusDescriptor d{};
    d[0] = 0x09;
    d[1] = 0x0C;
    // Only bit 7 of byte 8 feeds the extend byte; the high-order count and LBA bytes stay zero.
    d[2] = (sense[8] & 0x80) ? 0x01 : 0x00;
    d[ata_status_return::kError] = sense[3];
    d[ata_status_return::kStatus] = sense[4];
    d[ata_status_return::kDevice] = sense[5];
    d[ata_status_return::kCountLow] = sense[6];
    d[ata_status_return::kLBALow] = sense[9];
    d[ata_status_return::kLBAMid] = sense[10];
    d[ata_status_return::kLBAHigh] = sense[11];
    return d;
  }
  return std::nullopt;
}

}  // namespace kd
