// How a surface scan reaches its drive.
//
// The scan keeps the drive object between blocks, but the device list may let a drive go at
// any time (the update thread drops a drive that was unplugged or can no longer be refreshed).
//   0. at the start of each run (Attach), find the drive by its name and keep a reference to
//      it: a drive that was unplugged and came back is a new object, and the reference keeps
//      the found one alive for the whole run;
//   1. for each command: lock the drive; a drive the list has let go is marked Removed (under
//      this same lock), and raises ESurfScanAbort "Device not found: <name>", which ends the
//      run instead of failing every block that is left;
//   2. send the one command, unlock the drive.
// The list's lock is never held across a command, so the views and the update thread never
// wait for a block; users of the drive itself wait at most one block. Without a list (a drive
// owned by the caller) there is no lookup and no Removed check.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "surface_test/SurfScanTypes.h"

namespace kd {

class TCustomDevice;
class TDeviceList;

struct TScanGeometry {
  uint32_t BlockSize = 0;
  // LastLBA + 1 in 64 bits: a drive whose last LBA is FFFFFFFFh still has 2^32 sectors.
  uint64_t SectorCount = 0;
};

class TScanDrive {
 public:
  // `device` is the drive, an item of `list` when there is one; with a list the drive is held
  // (shared with the list) from here on, else it is the caller's.
  TScanDrive(TCustomDevice& device, TDeviceList* list);

  // With a list: finds the drive by its name again, or raises ESurfScanAbort
  // "Device not found: <name>". Without one: nothing.
  void Attach();

  // Raises "Device not initialized" for a drive that never was.
  TScanGeometry Geometry();
  // The drive's counted open and close. Close also closes a drive the list has let go.
  void Open();
  void Close();
  // Reads `count` sectors at `lba` into `buffer`, or verifies them; raises when the command
  // fails.
  void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count, std::span<uint8_t> buffer);

  const std::string& DeviceName() const { return FDeviceName; }

 private:
  template <class TWork>
  void WithDrive(TWork&& work);

  TCustomDevice* FDevice;
  TDeviceList* const FList;
  // With a list: the drive given, then the one found by Attach, alive while it is held here;
  // null when it was not (or no longer) an item of the list.
  std::shared_ptr<TCustomDevice> FHeld;
  std::string FDeviceName;
};

// Keeps a scan's drive open for a scope: Open in the constructor, Close in the destructor.
class TScanDriveOpenGuard {
 public:
  explicit TScanDriveOpenGuard(TScanDrive& drive) : FDrive(drive) { FDrive.Open(); }
  ~TScanDriveOpenGuard() { FDrive.Close(); }
  TScanDriveOpenGuard(const TScanDriveOpenGuard&) = delete;
  TScanDriveOpenGuard& operator=(const TScanDriveOpenGuard&) = delete;

 private:
  TScanDrive& FDrive;
};

}  // namespace kd
