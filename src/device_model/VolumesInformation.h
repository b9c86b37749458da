// The mounted volumes that live on one drive, with size, free space, label, serial number and
// file system. The drive owns one list and refreshes it first thing in every refresh.
#pragma once

#include <cstdint>
#include <vector>

#include "device_access/DiscoveryTypes.h"

namespace kd {

// What the volume list needs from its drive.
class IVolumeDevice {
 public:
  virtual ~IVolumeDevice() = default;
  // The drive's device number; -1 while it is unknown (no volume matches it then).
  virtual int32_t GetDeviceNumber() const = 0;
};

class TVolumesInformation {
 public:
  explicit TVolumesInformation(const IVolumeDevice& device) : FDevice(device) {}
  TVolumesInformation(const TVolumesInformation&) = delete;
  TVolumesInformation& operator=(const TVolumesInformation&) = delete;

  const IVolumeDevice& Device() const { return FDevice; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EKDError "List index out of bounds (<index>)" outside 0..Count-1.
  const TVolumeRecord& Items(int index) const;
  // The last Update completed and found at least one volume.
  bool Valid() const { return FValid; }
  void Clear() { FItems.clear(); }

  // Lists the mounted volumes whose disk has the drive's device number, in mount-table order.
  // Never raises: a volume whose disk cannot be told is skipped; a mount table that cannot be
  // read or a volume that cannot be described ends the walk with Valid false, keeping the
  // records found before it.
  void Update() noexcept;

  // The record of one mounted volume; raises "Volume Information not loaded".
  static TVolumeRecord ReadVolumeInfo(const TMountedVolume& volume);

 private:
  const IVolumeDevice& FDevice;
  std::vector<TVolumeRecord> FItems;
  bool FValid = false;
};

}  // namespace kd
