/*
 * Reads and writes the cache switches of the SCSI caching mode page: ReadCacheSwitches takes them
 * from the drive's stored SCSI identification, while SaveCacheSwitches senses the page, rebuilds
 * it through CachingPageToSend, selects it back and refreshes before reporting.
 */
#include "tools/SCSICaching.h"

#include <algorithm>
#include <vector>

#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "monitor/DeviceLookup.h"

namespace kd {

namespace {

// Bit masks in byte 2 of the caching page.
constexpr uint8_t kRCD = 0x01;
constexpr uint8_t kWCE = 0x04;

std::optional<TCacheSwitches> SwitchesOf(const TCustomDevice& device) {
  const TSCSIIdentify& id = device.SCSIIdentify();
  if (!id.Valid) return std::nullopt;
  return TCacheSwitches{id.CacheReadEnabled, id.CacheWriteEnabled};
}

}  // namespace

std::optional<TCacheSwitches> ReadCacheSwitches(TDeviceList* list, const std::string& deviceName) {
  std::optional<TCacheSwitches> result;
  WithLockedDevice<TCustomDevice>(list, deviceName,
                                  [&](TCustomDevice& device) { result = SwitchesOf(device); });
  return result;
}

std::vector<uint8_t> CachingPageToSend(std::span<const uint8_t> sensed, TCacheSwitches switches) {
  if (sensed.size() < 3) throw EKDError("Invalid page data");
  // The length byte counts the bytes after byte 1, hence +2: 12h gives 20 bytes, a larger length
  // is capped at 20, and a length of 0 gives 2, which the next check rejects.
  const size_t size = std::min<size_t>(kCachingPageSize, size_t{sensed[1]} + 2);
  if (size < 3 || size > sensed.size()) throw EKDError("Invalid page data");
  std::vector<uint8_t> page(sensed.begin(), sensed.begin() + static_cast<ptrdiff_t>(size));
  page[0] = kCachingPageCode;
  // Both bits are cleared before being set; RCD is inverted, so read cache on leaves it clear
  // while write cache on sets WCE.
  page[2] = static_cast<uint8_t>(page[2] & ~(kRCD | kWCE));
  if (!switches.ReadCache) page[2] |= kRCD;
  if (switches.WriteCache) page[2] |= kWCE;
  return page;
}

TCacheSaveResult SaveCacheSwitches(TDeviceList* list, const std::string& deviceName,
                                   TCacheSwitches switches, bool toDisk) {
  TCacheSaveResult result;
  result.Found = WithLockedDevice<TCustomDevice>(list, deviceName, [&](TCustomDevice& device) {
    {
      TDeviceOpenGuard open(device);
      std::array<uint8_t, kCachingPageSize> sensed{};
      const size_t received = device.ModeSense(kCachingPageCode, sensed);
      const std::vector<uint8_t> page = WithContext("SCSI Mode Sense get error", [&] {
        // The received count is clamped to the buffer, so the span never reaches past the 20 bytes
        // read into; WithContext puts the text in front of any error raised here.
        return CachingPageToSend(std::span(sensed).first(std::min(received, sensed.size())),
                                 switches);
      });
      device.ModeSelect(false, toDisk, page);
      device.Refresh();
    }
    // Read after the guard has closed the drive but inside the lock, from the identification the
    // refresh just updated.
    result.Now = SwitchesOf(device);
  });
  return result;
}

}  // namespace kd
