// The commands a drive's readers send through their device.
//
// The readers (IDENTIFY, S.M.A.R.T., SCSI identification, log pages) know what to ask and how to
// decode the answer; the device object knows how to reach the drive. This is the narrow set of
// device operations the readers call, so they can be driven by the real device object or by a
// recorded drive in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "device_access/TransportTypes.h"

namespace kd {

// A set of TDeviceAccessType values: bit n is set when access type n is a member.
using TAccessTypeMask = uint16_t;

constexpr TAccessTypeMask AccessTypeBit(TDeviceAccessType type) {
  return static_cast<TAccessTypeMask>(1u << static_cast<unsigned>(type));
}

constexpr bool HasAccessType(TAccessTypeMask mask, TDeviceAccessType type) {
  return (mask & AccessTypeBit(type)) != 0;
}

// The access types that carry ATA commands: the direct ones (1-3) and the bridges (5-11).
constexpr bool IsATAAccessType(TDeviceAccessType type) {
  return (type >= atIDEPassThrough && type <= atSMARTIoctl) ||
         (type >= atSAT && type <= atIODataSAT);
}

constexpr TDeviceAccessType kLastAccessType = atNVMe;

class IDriveCommands {
 public:
  virtual ~IDriveCommands() = default;

  // The access types that answered when the device was detected.
  virtual TAccessTypeMask AccessTypes() const = 0;

  // ATA commands over one access type. Each raises EKDError when the command fails. The readers
  // pass zero-filled buffers, so a short transfer leaves zeros behind the data.
  // ReadIdentifyData raises "Access type not supported" for a type that carries no ATA command;
  // the others do nothing for such a type.
  virtual void ReadIdentifyData(std::span<uint8_t> buffer, TDeviceAccessType type) = 0;
  virtual void EnableSMART(TDeviceAccessType type) = 0;
  virtual void ReadSMARTData(std::span<uint8_t> buffer, TDeviceAccessType type) = 0;
  virtual void ReadSMARTThresholds(std::span<uint8_t> buffer, TDeviceAccessType type) = 0;
  virtual void AbortSelfTest(TDeviceAccessType type) = 0;
  virtual void StartShortSelfTest(TDeviceAccessType type) = 0;
  virtual void StartExtendedSelfTest(TDeviceAccessType type) = 0;
  virtual void StartConveyanceSelfTest(TDeviceAccessType type) = 0;

  // SCSI commands. Each fills the front of `buffer`, returns how many bytes the drive actually
  // delivered (never more than buffer.size()) and raises EKDError when the command fails.
  // ModeSense delivers the page itself, from its page code byte on (mode header and block
  // descriptor removed); LogSense delivers the whole page, header included.
  virtual size_t SCSIInquiry(std::span<uint8_t> buffer) = 0;
  virtual size_t ModeSense(uint8_t page, std::span<uint8_t> buffer) = 0;
  virtual size_t LogSense(uint8_t page, std::span<uint8_t> buffer) = 0;
};

}  // namespace kd
