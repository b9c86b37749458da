/*
 * Implements the helpers behind the surface scan's records: emptying a batch, sectors per block
 * for a sector size, the speed of a batch, and the timing class of a block and its legend text.
 */
#include "surface_test/SurfScanTypes.h"

#include <algorithm>

#include "foundation/KDError.h"

namespace kd {

void TSurfScanData::Clear() {
  TRecordList::Clear();
  Speed = 0;
}

uint32_t SectorsPerBlockFor(uint32_t blockSize) {
  if (blockSize == 0 || blockSize > kScanBlockBytes) {
    throw EKDError(Format(
        "Invalid sector size %u: the surface test needs sectors of 1 to 65536 bytes", blockSize));
  }
  // For 2048-byte sectors this gives 65536 / 2048 = 32, well under the cap.
  return std::min(kScanBlockBytes / blockSize, kMaxSectorsPerCommand);
}

double BatchSpeed(int records, uint32_t sectorsPerBlock, uint32_t blockSize, uint64_t elapsedMs) {
  // The product is taken in double, so no integer width limits it; 100 records of 128 sectors of
  // 512 bytes are 6 553 600 bytes, 6.25 Mb, which over 500 ms gives 6.25 * 1000 / 500 = 12.5 Mb/s.
  const double bytes = static_cast<double>(records) * sectorsPerBlock * blockSize;
  const double ms = static_cast<double>(std::max<uint64_t>(elapsedMs, 1));
  return bytes / 1048576.0 * 1000.0 / ms;
}

TTimingClass TimingClassOf(int32_t timeMs, bool error) {
  // The error flag is tested before the sign of the time, so a failed block with TimeMs -1 lands
  // in tcError and not in tcNone.
  if (error) return tcError;
  if (timeMs < 0) return tcNone;
  if (timeMs <= 10) return tc10ms;
  if (timeMs <= 20) return tc20ms;
  if (timeMs <= 50) return tc50ms;
  if (timeMs <= 150) return tc150ms;
  if (timeMs <= 500) return tc500ms;
  return tcMore500ms;
}

const char* TimingClassLegend(TTimingClass timingClass) {
  switch (timingClass) {
    case tc10ms:
      return "< 10 ms";
    case tc20ms:
      return "< 20 ms";
    case tc50ms:
      return "< 50 ms";
    case tc150ms:
      return "< 150 ms";
    case tc500ms:
      return "< 500 ms";
    case tcMore500ms:
      return "> 500 ms";
    case tcError:
      return "Error";
    // tcNone gets no text of its own; it leaves the switch and takes the empty string below.
    case tcNone:
      break;
  }
  return "";
}

}  // namespace kd
