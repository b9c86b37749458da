// The page files of a simulated SCSI drive (inquiry.bin, mode_XX.bin, log_XX.bin): the checks
// must stay within the bytes given, and a page they accept must be served and changed by MODE
// SENSE, MODE SELECT and LOG SENSE without reading or writing past anything.
//
// Input: byte 0 the page code, byte 1 which file (0 mode, 1 log, 2 inquiry), byte 2 the page
// control and flags of the commands, then the page bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/KDError.h"
#include "sim/SimDevice.h"
#include "sim/SimDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t code = data[0];
  const uint8_t kind = data[1] % 3;
  const uint8_t flags = data[2];
  const std::span<const uint8_t> page(data + 3, size - 3);
  auto drive = std::make_shared<kd::TSimDrive>();
  drive->Bus = kd::TSimBus::SAS;
  drive->Sectors = 1000;
  try {
    if (kind == 0) {
      kd::CheckModePage(code, page);
      drive->ModePages[code] = {page.begin(), page.end()};
    } else if (kind == 1) {
      kd::CheckLogPage(code, page);
      drive->LogPages[code] = {page.begin(), page.end()};
    } else {
      kd::CheckInquiry(page);
      drive->Inquiry = {page.begin(), page.end()};
    }
    kd::CompleteDrive(*drive);
  } catch (const kd::EKDError&) {
    return 0;
  }
  kd::TSimDevice device(drive, nullptr, {[] { return int64_t{1}; }, [](uint64_t) {}});
  std::vector<uint8_t> buffer(1024);
  const uint8_t control = static_cast<uint8_t>((flags & 0xC0) | (code & 0x3F));
  const uint8_t modeSense[10] = {
      0x5A, static_cast<uint8_t>(flags & 0x08), control, 0, 0, 0, 0, 0x04, 0, 0};
  const kd::TSCSIResult sensed = device.SendSCSI(modeSense, kd::ddFromDevice, buffer);
  if (sensed.Status == 0) {
    // Send back what was read, with the WCE/RCD bits flipped as the flags say.
    std::vector<uint8_t> list(buffer.begin(), buffer.begin() + sensed.Transferred);
    if (list.size() >= 2) list[0] = list[1] = 0;
    if (list.size() > 18) list[18] ^= flags & 0x05;
    const uint8_t select[10] = {0x55,
                                static_cast<uint8_t>(0x10 | (flags & 0x01)),
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(list.size() >> 8),
                                static_cast<uint8_t>(list.size()),
                                0};
    device.SendSCSI(select, kd::ddToDevice, list);
  }
  const uint8_t logSense[10] = {
      0x4D, 0, static_cast<uint8_t>(0x40 | (code & 0x3F)), 0, 0, 0, 0, 0x04, 0, 0};
  device.SendSCSI(logSense, kd::ddFromDevice, buffer);
  const uint8_t logPages[10] = {0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0, 0};
  device.SendSCSI(logPages, kd::ddFromDevice, buffer);
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xFF, 0};
  device.SendSCSI(inquiry, kd::ddFromDevice, buffer);
  return 0;
}
