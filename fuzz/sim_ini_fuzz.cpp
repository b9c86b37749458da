// drive.ini and NAME.medium texts: the reader and the section decoders must end in a drive
// description or an EKDError, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/KDError.h"
#include "sim/SimDrive.h"
#include "sim/SimIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kd::TSimIniFile::Parse(text);
  } catch (const kd::EKDError&) {
  }
  kd::TSimDrive drive;
  try {
    kd::ParseDriveIni(text, drive);
    // A SCSI-only drive needs nothing else to complete; ranges are checked against its size.
    drive.Ata.reset();
    if (drive.OnAtaController() || drive.Bridge != kd::TSimBridge::None) return 0;
    kd::CompleteDrive(drive);
    drive.Medium.FirstBad(0, drive.Sectors);
    drive.Medium.DelayMicroseconds(0, drive.Sectors, drive.BlockSize);
  } catch (const kd::EKDError&) {
  }
  kd::TSimDrive blob;
  try {
    kd::ParseMediumIni(text, blob);
  } catch (const kd::EKDError&) {
  }
  return 0;
}
