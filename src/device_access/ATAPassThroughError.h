// The error of an ATA command that a SAT layer (a bridge, or the kernel's own translation) ended
// with CHECK CONDITION: it names the ATA status and error registers the drive left.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device_access/SenseData.h"
#include "device_access/TransportTypes.h"
#include "foundation/KDError.h"

namespace kd {

class ESCSI_ATA_PASS_THROUGH : public EKDError {
 public:
  // "Device error detected SS/EE (names)" from the descriptor's status and error bytes.
  explicit ESCSI_ATA_PASS_THROUGH(const TATAStatusDescriptor& descriptor);

  // The descriptor of a CHECK CONDITION answer: the ATA Status Return found in the sense data
  // (descriptor or fixed format), else sense bytes 8 to 21 as they stand.
  static TATAStatusDescriptor DescriptorFromSense(std::span<const uint8_t, kSenseSize> sense);

  TATAStatusDescriptor Descriptor;
};

// Names of the set bits of an ATA error register, bit 0 first, joined by ";".
std::string ATAErrorBitNames(uint8_t error);

}  // namespace kd
