/*
 * Encodes one ATA register block as the CDB of a bridge kind through a single switch over access
 * types. Make lays out the listed bytes and the length. BlockCountByte checks that the Sunplus and
 * Cypress block counts, taken from RoundedBlockCount, fit one byte.
 */
#include "device_access/BridgeCommands.h"

#include <initializer_list>

#include "foundation/KDError.h"

namespace kd {

namespace {

// Writes the bytes at the front of the CDB and sets its length.
TCDB Make(uint8_t length, std::initializer_list<uint8_t> bytes) {
  // Bytes start zeroed, so a length beyond the listed bytes pads with zeros. Example: atIODataSAT
  // lists 9 bytes with length 12, and atSAT lists 10 with length 12.
  TCDB cdb;
  cdb.Length = length;
  size_t at = 0;
  for (uint8_t b : bytes) cdb.Bytes[at++] = b;
  return cdb;
}

// Example: 130560 bytes gives 255 blocks and fits; 131072 bytes gives 256 blocks and raises.
uint8_t BlockCountByte(uint32_t size) {
  const uint32_t blocks = RoundedBlockCount(size);
  if (blocks > 0xFF) {
    throw EKDError(Format("Transfer size %u does not fit the bridge command", size));
  }
  return static_cast<uint8_t>(blocks);
}

}  // namespace

// Examples: 768 is 1 block with rest 256 and an odd count, so 2. 256 is 0 blocks with rest 256 and
// an even count, so 0. 1300 has rest 276, so 3. 0 gives 0.
uint32_t RoundedBlockCount(uint32_t size) {
  uint32_t blocks = size / 512;
  const uint32_t rest = size % 512;
  if (rest > 256 || (rest == 256 && (blocks & 1))) ++blocks;
  return blocks;
}

TCDB BuildBridgeCDB(TDeviceAccessType type, const TATARegisters& r, TDataDirection direction,
                    uint32_t size) {
  const uint8_t F = r.Features, C = r.SectorCount, L = r.LBALow, M = r.LBAMid, H = r.LBAHigh,
                D = r.Device, X = r.Command;
  // When neither flag is set the command is non-data.
  const bool read = direction == ddFromDevice;
  const bool write = direction == ddToDevice;
  switch (type) {
    case atSAT:
      // ATA PASS-THROUGH(12). Byte 1: protocol << 1 (4 PIO data-in, 5 PIO data-out, 3 non-data).
      // Byte 2: T_DIR for reads, BYT_BLOK, T_LENGTH = 2 (length in the sector count).
      return Make(12, {0xA1,
                       static_cast<uint8_t>(read    ? 0x08
                                            : write ? 0x0A
                                                    : 0x06),
                       static_cast<uint8_t>(read ? 0x0E : 0x06), F, C, L, M, H, D, X});
    case atSamsungSAT:
      return Make(14, {0xFE, 0x00, F, 0x00, C, 0x00, L, 0x00, M, 0x00, H, 0x00, D, X});
    case atLogitecSAT:
      return Make(10, {0xE0, 0x00, F, C, L, M, H, D, X, 0x4C});
    case atSunplusSAT:
      return Make(12, {0xF8, 0x00, 0x22,
                       static_cast<uint8_t>(read    ? 0x10
                                            : write ? 0x11
                                                    : 0x00),
                       BlockCountByte(size), F, C, L, M, H, D, X});
    case atJMicronSAT:
      // The size goes big-endian into bytes 3 and 4, so 512 becomes 0x02 0x00. Byte 1 is 0x10 for
      // reads and non-data commands and 0x00 for writes.
      if (size > 0xFFFF) {
        throw EKDError(Format("Transfer size %u does not fit the bridge command", size));
      }
      return Make(
          12, {0xDF, static_cast<uint8_t>(write ? 0x00 : 0x10), 0x00,
               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), F, C, L, M, H, D, X});
    case atCypressSAT:
      // Byte 2 flags the commands that return a data block the bridge must pass on whole
      // (IDENTIFY DEVICE and IDENTIFY PACKET DEVICE).
      return Make(16, {0x24, 0x24, static_cast<uint8_t>((X == 0xEC || X == 0xA1) ? 0x80 : 0x00),
                       0xBE, BlockCountByte(size), 0x00, F, C, L, M, H, D, X});
    case atIODataSAT:
      return Make(12, {0xE3, 0x00, F, C, L, M, H, D, X});
    // Only the seven bridge kinds above are encoded.
    default:
      throw EKDError("Unknow SAT access mode");
  }
}

// Covers the same seven kinds as BuildBridgeCDB; any other type gets an empty string.
const char* BridgeErrorContext(TDeviceAccessType type) {
  switch (type) {
    case atSAT:
      return "SAT command sending error";
    case atSamsungSAT:
      return "Samsung SAT command sending error";
    case atLogitecSAT:
      return "Logitec SAT command sending error";
    case atSunplusSAT:
      return "Sunplus SAT command sending error";
    case atJMicronSAT:
      return "JMicron SAT command sending error";
    case atCypressSAT:
      return "Cypress SAT command sending error";
    case atIODataSAT:
      return "IO DATA SAT command sending error";
    default:
      return "";
  }
}

}  // namespace kd
