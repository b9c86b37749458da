// Types shared by the command transport, the platform implementations and the simulated drives.
#pragma once

#include <array>
#include <cstdint>

namespace kd {

// The ways to reach a drive. The number is also the bit position in a device's set of working
// access types and the index into the table of display names.
enum TDeviceAccessType : uint8_t {
  atNone = 0,
  atIDEPassThrough = 1,
  atATAPassThrough = 2,
  atSMARTIoctl = 3,
  atSCSIPassThrough = 4,
  atSAT = 5,
  atSamsungSAT = 6,
  atLogitecSAT = 7,
  atSunplusSAT = 8,
  atJMicronSAT = 9,
  atCypressSAT = 10,
  atIODataSAT = 11,
};

// Direction of a command's data.
enum TDataDirection : uint8_t {
  ddFromDevice = 0,  // read
  ddToDevice = 1,    // write
  ddNone = 2,        // no data
};

// The 7-byte ATA register block, in wire order. Wherever a carrier needs an 8-byte task file,
// an eighth byte of 0 follows.
struct TATARegisters {
  uint8_t Features = 0;
  uint8_t SectorCount = 0;
  uint8_t LBALow = 0;   // sector number
  uint8_t LBAMid = 0;   // cylinder low
  uint8_t LBAHigh = 0;  // cylinder high
  uint8_t Device = 0;   // drive/head
  uint8_t Command = 0;

  std::array<uint8_t, 7> Bytes() const {
    return {Features, SectorCount, LBALow, LBAMid, LBAHigh, Device, Command};
  }
  bool operator==(const TATARegisters&) const = default;
};
static_assert(sizeof(TATARegisters) == 7);

// Number of sense bytes every SCSI command asks for.
constexpr size_t kSenseSize = 32;

}  // namespace kd
