// Random MODE SENSE answers through the caching page builder of the SCSI caching page.
//
// The first byte chooses the two switches, the rest is the page as a drive returned it, copied
// into a buffer of exactly its size so that AddressSanitizer sees any read past it. A page is
// either refused with EKDError or comes back no longer than what arrived and than 20 bytes, with
// every byte but RCD and WCE of byte 2 (and the saveable bit of byte 0) as it was read. Seeds in
// fuzz/corpus/caching_page/: the scsi_debug caching page (tests/data/sim/sas/mode_08.bin), a
// 12-byte page of an older drive and a page cut short.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/KDError.h"
#include "tools/SCSICaching.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const kd::TCacheSwitches switches{(data[0] & 1) != 0, (data[0] & 2) != 0};
  const std::vector<uint8_t> sensed(data + 1, data + size);
  try {
    const std::vector<uint8_t> page = kd::CachingPageToSend(sensed, switches);
    if (page.size() > sensed.size() || page.size() > kd::kCachingPageSize || page.size() < 3)
      std::abort();
    if (page[0] != kd::kCachingPageCode) std::abort();
    if ((page[2] & 0x01) != (switches.ReadCache ? 0 : 1)) std::abort();
    if ((page[2] & 0x04) != (switches.WriteCache ? 0x04 : 0)) std::abort();
    if ((page[2] & ~0x05) != (sensed[2] & ~0x05)) std::abort();
    for (size_t i = 1; i < page.size(); ++i) {
      if (i != 2 && page[i] != sensed[i]) std::abort();
    }
  } catch (const kd::EKDError&) {
    // a page that cannot be sent back
  }
  return 0;
}
