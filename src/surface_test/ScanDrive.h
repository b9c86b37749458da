// How a surface scan reaches its drive.
//
// The scan keeps the drive object between blocks, but the device list may free a drive at any
// time (the update thread drops a drive that was unplugged or can no longer be refreshed). So
// every use goes the way of the views, with the list's lock taken first:
//   0. at the start of each run (Attach), find the drive by its name: a drive that was unplugged
//      and came back is a new object;
//   1. lock the list; the drive must still be one of its items, with the instance identifier it
//      had when it was found (a freed drive's address may have been reused);
//   2. lock the drive, send the one command, unlock the drive;
//   3. unlock the list.
// A drive that has left the list raises ESurfScanAbort "Device not found: <name>", which ends the
// run instead of failing every block that is left. Without a list (a drive owned by the caller)
// steps 1 and 3 are skipped.
//
// Holding the list lock for one block keeps the drive alive for that block; other users of the
// list wait at most one block, as users of the drive do.
#pragma once

#include <cstdint>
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
  // `device` is the drive, an item of `list` when there is one; neither is owned.
  TScanDrive(TCustomDevice& device, TDeviceList* list);

  // With a list: finds the drive by its name again, or raises ESurfScanAbort
  // "Device not found: <name>". Without one: nothing.
  void Attach();

  // Raises "Device not initialized" for a drive that never was.
  TScanGeometry Geometry();
  // The drive's counted open and close. Close does nothing once the drive has gone (its handle
  // went with it).
  void Open();
  void Close();
  // Reads `count` sectors at `lba` into `buffer`, or verifies them; raises when the command
  // fails.
  void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count, std::span<uint8_t> buffer);

  const std::string& DeviceName() const { return FDeviceName; }

 private:
  template <class TWork>
  void WithDrive(TWork&& work);
  bool InList() const;

  TCustomDevice* FDevice;
  TDeviceList* const FList;
  std::string FInstanceId;
  std::string FDeviceName;
};

}  // namespace kd
