/*
 * Fills a drive's volume list from the system's mounted volumes, keeping those on the drive's
 * device number and turning any failure into Valid false.
 */
#include "device_model/VolumesInformation.h"

#include "device_access/DeviceSystem.h"
#include "foundation/KDError.h"

namespace kd {

const TVolumeRecord& TVolumesInformation::Items(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FItems.size()) {
    throw EKDError(Format("List index out of bounds (%d)", index));
  }
  return FItems[static_cast<size_t>(index)];
}

TVolumeRecord TVolumesInformation::ReadVolumeInfo(const TMountedVolume& volume) {
  return DeviceSystem().ReadVolumeInfo(volume);
}

void TVolumesInformation::Update() noexcept {
  Clear();
  // Set before the walk so the catch and the empty check can clear it; records found before a
  // failure stay in FItems.
  FValid = true;
  try {
    std::vector<TMountedVolume> volumes;
    try {
      volumes = DeviceSystem().EnumerateMountedVolumes();
    } catch (const std::exception& e) {
      RaiseWithContext("Logical Drive Strings get error", e);
    }
    // Read once; with -1 every volume is skipped, the list stays empty and Valid ends false.
    const int32_t deviceNumber = FDevice.GetDeviceNumber();
    for (const auto& volume : volumes) {
      // A volume whose disk cannot be told (it spans several) belongs to no drive.
      if (!volume.DeviceNumber || deviceNumber < 0) continue;
      if (*volume.DeviceNumber != deviceNumber) continue;
      FItems.push_back(ReadVolumeInfo(volume));
    }
    if (FItems.empty()) FValid = false;
  } catch (...) {
    FValid = false;
  }
}

}  // namespace kd
