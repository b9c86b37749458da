// Saved drive blobs as a simulation folder may hold them: the parser must stay within the bytes
// given and end in a drive or an EKDError, and a drive it accepts must complete and answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/KDError.h"
#include "sim/SimDevice.h"
#include "sim/SimDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto drive = std::make_shared<kd::TSimDrive>();
  try {
    drive->Ata = kd::ParseDriveBlob(std::span<const uint8_t>(data, size));
    kd::CompleteDrive(*drive);
  } catch (const kd::EKDError&) {
    return 0;
  }
  // Whatever the recorded sectors say, the commands that read them must hold.
  kd::TSimDevice device(drive, nullptr, {[] { return int64_t{1}; }, [](uint64_t) {}});
  uint8_t buffer[512];
  for (uint8_t feature : {0xD0, 0xD1, 0xDA}) {
    const kd::TATARegisters smart{feature, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0};
    device.ExecuteATA(smart, buffer);
  }
  device.ExecuteATA({0, 0, 2, 0x4F, 0xC2, 0xA0, 0xB0}, buffer);
  device.ExecuteATA({0xD4, 0, 2, 0x4F, 0xC2, 0xA0, 0xB0}, buffer);
  device.ExecuteATA({0, 1, 0, 0, 0, 0xA0, 0xEC}, buffer);
  const uint8_t modeSense[10] = {0x5A, 0, 0x3F, 0, 0, 0, 0, 0x02, 0, 0};
  device.SendSCSI(modeSense, kd::ddFromDevice, buffer);
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xFF, 0};
  device.SendSCSI(inquiry, kd::ddFromDevice, buffer);
  return 0;
}
