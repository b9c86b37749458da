/*
 * Builds the text of the ATA pass-through error from the descriptor's status and error bytes, and
 * extracts that descriptor from sense data.
 */
#include "device_access/ATAPassThroughError.h"

#include <algorithm>

namespace kd {

// Example: 0x44 has bits 2 and 6 set and gives "ABR;UNC". 0 gives an empty string. Bits 3 and 5
// print as placeholders.
std::string ATAErrorBitNames(uint8_t error) {
  static constexpr const char* kNames[8] = {"AMN", "TON",    "ABR", "<bit3>",
                                            "INF", "<bit5>", "UNC", "BBK"};
  std::string names;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(error & (1u << bit))) continue;
    if (!names.empty()) names += ';';
    names += kNames[bit];
  }
  return names;
}

namespace {

std::string DeviceErrorMessage(const TATAStatusDescriptor& d) {
  const uint8_t error = d[ata_status_return::kError];
  return Format("Device error detected %02X/%02X (%s)", d[ata_status_return::kStatus], error,
                ATAErrorBitNames(error).c_str());
}

}  // namespace

ESCSI_ATA_PASS_THROUGH::ESCSI_ATA_PASS_THROUGH(const TATAStatusDescriptor& descriptor)
    : EKDError(DeviceErrorMessage(descriptor)), Descriptor(descriptor) {}

TATAStatusDescriptor ESCSI_ATA_PASS_THROUGH::DescriptorFromSense(
    std::span<const uint8_t, kSenseSize> sense) {
  if (auto found = FindATAStatusReturn(sense)) return *found;
  TATAStatusDescriptor d{};
  // Fallback when no ATA Status Return is found: d.size() bytes are copied unchanged from sense
  // offset 8.
  std::copy_n(sense.begin() + 8, d.size(), d.begin());
  return d;
}

}  // namespace kd
