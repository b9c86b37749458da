// The CDBs that carry one ATA register block through a USB or FireWire bridge.
//
// Each bridge kind is one encoder over the same SCSI carrier: the standard ATA PASS-THROUGH(12)
// and six vendor commands. Pure functions, so the exact bytes can be checked without a drive and
// the privileged broker can rebuild (and vet) the same commands.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "device_access/TransportTypes.h"

namespace kd {

// A CDB of up to 16 bytes; the bytes past Length are 0.
struct TCDB {
  std::array<uint8_t, 16> Bytes{};
  uint8_t Length = 0;

  std::span<const uint8_t> View() const { return {Bytes.data(), Length}; }
};

inline bool IsDirectATAType(TDeviceAccessType type) {
  return type >= atIDEPassThrough && type <= atSMARTIoctl;
}
inline bool IsBridgeATAType(TDeviceAccessType type) {
  return type >= atSAT && type <= atIODataSAT;
}

// The CDB of bridge access type 5 to 11 for one register block with the given direction and
// transfer size. Raises "Unknow SAT access mode" for any other type, and EKDError when the size
// does not fit the kind's length field (JMicron: 16 bits of bytes; Sunplus, Cypress: 8 bits of
// 512-byte blocks).
TCDB BuildBridgeCDB(TDeviceAccessType type, const TATARegisters& registers,
                    TDataDirection direction, uint32_t size);

// The 512-byte block count of the Sunplus and Cypress commands: size / 512 rounded to the
// nearest integer, an exact half to the even neighbour.
uint32_t RoundedBlockCount(uint32_t size);

// The error context of a bridge kind ("SAT command sending error", ...); empty for other types.
const char* BridgeErrorContext(TDeviceAccessType type);

}  // namespace kd
