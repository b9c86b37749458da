// What the SCSI caching page does with its drive, without the widgets: the read and write cache
// switches of the caching mode page (08h), and sending a change.
//
// The caching page, as MODE SENSE returns it (bytes counted from the page code):
//   0     PS (bit 7) and the page code 08h
//   1     page length (12h for the 20-byte page)
//   2     IC ABPF CAP DISC SIZE WCE MF RCD: WCE (bit 2) write cache on, RCD (bit 0) read cache
//         off
//   3-19  retention priorities, prefetch limits, cache segments: sent back as read
// A change sends the page back with only RCD and WCE set from the switches, with the
// page-format bit, and with the save-pages bit when the change is to outlive the power cycle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kd {

class TDeviceList;

inline constexpr uint8_t kCachingPageCode = 0x08;
inline constexpr size_t kCachingPageSize = 20;

struct TCacheSwitches {
  bool ReadCache = false;   // RCD clear
  bool WriteCache = false;  // WCE set
};

// The switches from the drive's last refresh (its SCSI identification); nothing when the drive
// is gone or its identification is not valid.
std::optional<TCacheSwitches> ReadCacheSwitches(TDeviceList* list, const std::string& deviceName);

// The page to send for a page as read: byte 0 the bare page code (PS cleared), RCD and WCE from
// the switches, every other byte as read. `sensed` holds the bytes the drive returned; the page
// sent is as long as the page says (at most 20 bytes). Raises "Invalid page data" when the
// drive returned fewer bytes than its page claims, or a page too short to carry the switches,
// so that bytes never read are not sent as zeros.
std::vector<uint8_t> CachingPageToSend(std::span<const uint8_t> sensed, TCacheSwitches switches);

struct TCacheSaveResult {
  bool Found = false;                 // false: the drive is gone, nothing was sent
  std::optional<TCacheSwitches> Now;  // what the drive reports after the change
};

// MODE SENSE of page 08h (current values), the page with the new switches back by MODE SELECT
// (page format; save pages when `toDisk`), then a refresh, whose switches come back in the
// result (read while the locks are still held). Errors of the drive propagate after the open
// count and the locks are restored ("SCSI Mode Sense get error; ...", "SCSI Select Sense error;
// ...").
TCacheSaveResult SaveCacheSwitches(TDeviceList* list, const std::string& deviceName,
                                   TCacheSwitches switches, bool toDisk);

}  // namespace kd
