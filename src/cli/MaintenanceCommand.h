// The maintenance commands of the command line, for machines without a display: the acoustic
// and power management levels and the caching switches, through the same operations the ATA
// features and SCSI caching pages use.
//
//   --aam LEVEL|off          SET FEATURES 42h with LEVEL (128-254), or C2h
//   --apm LEVEL|off          SET FEATURES 05h with LEVEL (1-254), or 85h
//   --read-cache on|off      the caching page's RCD bit (clear = on)
//   --write-cache on|off     its WCE bit; a switch not given keeps the drive's value
//   --save-to-drive          the caching change is saved in the drive (save-pages bit)
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kd {

class TDeviceList;

struct TMaintenanceRequest {
  std::optional<int> AAM;  // a level, or 0 to switch it off
  std::optional<int> APM;  // likewise
  std::optional<bool> ReadCache;
  std::optional<bool> WriteCache;
  bool SaveToDrive = false;

  bool Any() const { return AAM || APM || ReadCache || WriteCache || SaveToDrive; }
  bool Caching() const { return ReadCache || WriteCache; }
};

// When arguments[i] is one of the options above, takes it (and its value, advancing i) into
// `request` and returns true; false for any other argument. Raises EKDError for a value out of
// range, a missing value or an option given twice.
bool ParseMaintenanceOption(const std::vector<std::string>& arguments, size_t& i,
                            TMaintenanceRequest& request);

// Raises EKDError when the options do not make a request (--save-to-drive without a cache
// switch).
void CheckMaintenanceRequest(const TMaintenanceRequest& request);

// The usage lines of the options.
const char* MaintenanceUsage();

// Runs the request on the drive named `deviceName` (AAM, then APM, then the caching page) and
// prints, for each, what the drive reports afterwards. Raises the drive's refusal; the changes
// before it stay done. Raises EKDError when the drive is gone, or does not have what a change
// needs (no valid IDENTIFY data, no caching page).
void RunMaintenance(TDeviceList* list, const std::string& deviceName,
                    const TMaintenanceRequest& request, std::ostream& out);

}  // namespace kd
