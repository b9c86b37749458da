#include "surface_test/ScanDrive.h"

#include <limits>

#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "surface_test/SurfScanEngine.h"

namespace kd {

namespace {

std::string NameOf(TCustomDevice& device) {
  TDeviceLockGuard lock(device);
  try {
    return device.GetDeviceName();
  } catch (const std::exception&) {
    return device.InstanceId();  // not initialised: the only name it has
  }
}

}  // namespace

TScanDrive::TScanDrive(TCustomDevice& device, TDeviceList* list)
    : FDevice(&device),
      FList(list),
      FHeld(list ? list->Hold(device) : nullptr),
      FDeviceName(NameOf(device)) {}

void TScanDrive::Attach() {
  if (!FList) return;
  FHeld = FList->Find(FDeviceName);
  if (!FHeld) throw ESurfScanAbort("Device not found: " + FDeviceName);
  FDevice = FHeld.get();
}

template <class TWork>
void TScanDrive::WithDrive(TWork&& work) {
  if (FList && !FHeld) throw ESurfScanAbort("Device not found: " + FDeviceName);
  TDeviceLockGuard lock(*FDevice);
  if (FList && FDevice->Removed()) throw ESurfScanAbort("Device not found: " + FDeviceName);
  work();
}

TScanGeometry TScanDrive::Geometry() {
  TScanGeometry geometry;
  WithDrive([&] {
    geometry.BlockSize = FDevice->GetBlockSize();
    geometry.SectorCount = FDevice->GetSectorCount();  // raises for a drive never initialised
  });
  return geometry;
}

void TScanDrive::Open() {
  WithDrive([&] { FDevice->Open(); });
}

void TScanDrive::Close() {
  // A drive the list has let go is still held here: its open count goes back all the same, so
  // its handle is closed now rather than when the last reference goes.
  if (FList && !FHeld) return;
  FDevice->Close();
}

void TScanDrive::ScanBlock(TScanOperation operation, int64_t lba, uint32_t count,
                           std::span<uint8_t> buffer) {
  // The block sequence keeps every block inside the drive; this guards the 16-bit transfer length
  // and the sign of the position whatever the caller passes.
  if (lba < 0 || count < 1 || count > kMaxSectorsPerCommand) {
    throw EKDError(
        Format("Invalid scan block: %u sectors at LBA %lld", count, static_cast<long long>(lba)));
  }
  WithDrive([&] {
    if (operation == soVerify) {
      FDevice->VerifySectors(static_cast<uint16_t>(count), static_cast<uint64_t>(lba));
    } else {
      FDevice->ReadSectors(static_cast<uint16_t>(count), buffer, static_cast<uint64_t>(lba));
    }
  });
}

}  // namespace kd
