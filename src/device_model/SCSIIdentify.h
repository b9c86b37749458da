// What a SCSI drive says about itself: the texts of the standard INQUIRY data and a few values
// of the mode pages rigid disk geometry (04h), format device (03h), caching (08h) and read-write
// error recovery (01h). Page byte numbers count from the page code byte; multi-byte values are
// big-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device_model/DriveCommands.h"

namespace kd {

class TSCSIIdentify {
 public:
  explicit TSCSIIdentify(IDriveCommands* device = nullptr) : Device(device) {}

  // INQUIRY, then each mode page, each step on its own: a step that fails leaves its fields as
  // they were and the next step runs. Valid when any step succeeded. Never raises.
  void Update();

  // Decode answers read elsewhere, as the steps of Update do. Each returns false (and changes
  // nothing) when the bytes are too short for the fields taken from them; LoadModePage also
  // when the page code is not one of 01h, 03h, 04h, 08h.
  bool LoadInquiry(std::span<const uint8_t> bytes);
  bool LoadModePage(std::span<const uint8_t> page);

  bool Valid = false;
  std::string VendorId;         // INQUIRY bytes 8-15
  std::string ProductId;        // INQUIRY bytes 16-31
  std::string ProductRevision;  // INQUIRY bytes 32-35
  std::string VendorSerial;     // INQUIRY bytes 36-47 (vendor specific)
  uint32_t Cylinders = 0;
  uint32_t Heads = 0;
  uint32_t RotationRate = 0;  // revolutions per minute
  uint32_t TracksPerZone = 0;
  uint32_t AltSectorsPerZone = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerPhysicalSector = 0;
  uint32_t CacheSegments = 0;
  uint32_t CacheSegmentSize = 0;
  uint32_t NonCacheSegmentSize = 0;
  bool CacheWriteEnabled = false;
  bool CacheReadEnabled = false;
  bool ReadAheadEnabled = false;  // page 08h byte 12 bit 5 (DRA) clear
  bool AutoReadReallocation = false;
  bool AutoWriteReallocation = false;
  bool EarlyRecovery = false;
  bool ECCCorrection = false;

 private:
  IDriveCommands* Device;
};

}  // namespace kd
