// Arbitrary CDBs and register blocks sent to each kind of simulated drive: a drive on the ATA
// controller, one behind each bridge, and a SCSI disk. Every command must end in a status with
// sense data (or an EKDError from the carrier), moving no byte outside the buffers it was given.
//
// Input: byte 0 the drive, byte 1 the direction, bytes 2-3 the buffer size, byte 4 the CDB
// length, then the CDB, then the bytes of a data-out buffer; the first seven bytes after the CDB
// also serve as a register block for the direct ATA types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/KDError.h"
#include "sim/SimDevice.h"
#include "sim/SimDrive.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

std::vector<std::shared_ptr<const kd::TSimDrive>> MakeDrives() {
  const std::string data = RODAR_TEST_DATA_DIR;
  const auto blob = ReadFile(data + "/corpus/ata-blobs/ST320410A--3.39");
  std::vector<std::shared_ptr<const kd::TSimDrive>> drives;
  for (int bridge = 0; bridge <= static_cast<int>(kd::TSimBridge::IOData); ++bridge) {
    auto drive = std::make_shared<kd::TSimDrive>();
    drive->Bus = bridge == 0 ? kd::TSimBus::SATA : kd::TSimBus::USB;
    drive->Bridge = static_cast<kd::TSimBridge>(bridge);
    drive->Ata = kd::ParseDriveBlob(blob);
    drive->Medium.Bad = {{100, 120}};
    drive->Medium.Slow = {{0, 99, 1}};
    kd::CompleteDrive(*drive);
    drives.push_back(drive);
  }
  drives.push_back(kd::LoadSimDrive(data + "/sim", "sas"));
  return drives;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto drives = [] {
    try {
      return MakeDrives();
    } catch (const kd::EKDError&) {
      std::abort();  // the fixtures themselves must load
    }
  }();
  if (size < 5) return 0;
  static int64_t clock = 1'700'000'000'000;
  clock += 7919;  // time moves on between inputs: self-tests advance, timers expire
  kd::TSimDevice device(drives[data[0] % drives.size()], nullptr,
                        {[] { return clock; }, [](uint64_t) {}});
  const auto direction = static_cast<kd::TDataDirection>(data[1] % 3);
  const size_t bufferSize = ((data[2] << 8) | data[3]) % 4097;
  const size_t cdbLength = std::min<size_t>(data[4], size - 5);
  const std::span<const uint8_t> cdb(data + 5, cdbLength);
  const std::span<const uint8_t> rest(data + 5 + cdbLength, size - 5 - cdbLength);

  std::vector<uint8_t> buffer(bufferSize);
  std::copy_n(rest.begin(), std::min(rest.size(), buffer.size()), buffer.begin());
  try {
    const kd::TSCSIResult r = device.SendSCSI(cdb, direction, buffer);
    if (r.SenseLength > kd::kSenseSize || r.Transferred > buffer.size()) std::abort();
  } catch (const kd::EKDError&) {
  }
  if (rest.size() >= 7) {
    const kd::TATARegisters registers{rest[0], rest[1], rest[2], rest[3],
                                      rest[4], rest[5], rest[6]};
    for (kd::TDeviceAccessType kind :
         {kd::atIDEPassThrough, kd::atATAPassThrough, kd::atSMARTIoctl}) {
      try {
        device.SendATA(kind, registers, direction, buffer);
      } catch (const kd::EKDError&) {
      }
    }
  }
  return 0;
}
