// Sense data as a drive, a bridge or the kernel may return it: the decoders must stay within the
// bytes given and every judgement must end in a result or an EKDError.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "device_access/ATAPassThroughError.h"
#include "device_access/SenseData.h"
#include "platform/linux/LinuxRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> sense(data + 1, size - 1);
  kd::DecodeSense(sense);
  kd::FindATAStatusReturn(sense);

  kd::TSCSIResult result;
  result.Status = data[0];
  result.SenseLength = static_cast<uint8_t>(std::min(sense.size(), kd::kSenseSize));
  std::copy_n(sense.begin(), result.SenseLength, result.Sense.begin());
  try {
    kd::linux_io::CheckATAPassThroughResult(result);
  } catch (const kd::EKDError&) {
  }
  kd::ESCSI_ATA_PASS_THROUGH error(kd::ESCSI_ATA_PASS_THROUGH::DescriptorFromSense(result.Sense));
  return 0;
}
