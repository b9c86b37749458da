// Types shared by the command transport, the platform implementations and the simulated drives.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>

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
  atNVMe = 12,  // NVMe admin commands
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

// One NVMe admin command: the fields of its 64-byte submission entry that this system sets. The
// data pointer and length of the entry come from the command's data buffer.
struct TNVMeCommand {
  uint8_t Opcode = 0;
  uint32_t Nsid = 0;
  std::array<uint32_t, 6> Cdw{};  // command dwords 10 to 15

  uint32_t Cdw10() const { return Cdw[0]; }
  uint32_t Cdw11() const { return Cdw[1]; }

  // The submission entry as it goes to the controller (little-endian): opcode in byte 0, NSID in
  // bytes 4-7, dwords 10-15 in bytes 40-63, everything else zero.
  std::array<uint8_t, 64> Entry() const;
  // The fields of an entry; the bytes this system never sets are ignored.
  static TNVMeCommand FromEntry(const std::array<uint8_t, 64>& entry);
  bool operator==(const TNVMeCommand&) const = default;
};

// What the controller answered: the status field of the completion entry (status code type in
// bits 8-10, status code in bits 0-7; 0 is success) and its dword 0.
struct TNVMeCompletion {
  uint16_t Status = 0;
  uint32_t Result = 0;
};

// Number of sense bytes every SCSI command asks for.
constexpr size_t kSenseSize = 32;

}  // namespace kd

namespace kd {

inline std::array<uint8_t, 64> TNVMeCommand::Entry() const {
  std::array<uint8_t, 64> entry{};
  auto put = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) entry[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  entry[0] = Opcode;
  put(4, Nsid);
  for (size_t i = 0; i < Cdw.size(); ++i) put(40 + 4 * i, Cdw[i]);
  return entry;
}

inline TNVMeCommand TNVMeCommand::FromEntry(const std::array<uint8_t, 64>& entry) {
  auto get = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{entry[at + i]} << (8 * i);
    return v;
  };
  TNVMeCommand command;
  command.Opcode = entry[0];
  command.Nsid = get(4);
  for (size_t i = 0; i < command.Cdw.size(); ++i) command.Cdw[i] = get(40 + 4 * i);
  return command;
}

}  // namespace kd
