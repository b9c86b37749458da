// The 512-byte answer of an ATA drive to IDENTIFY DEVICE, and what it means.
//
// Word and bit numbers are those of the ATA/ATAPI IDENTIFY DEVICE data; words are little-endian
// 16-bit values of the buffer. The accessors read the buffer whatever `Valid` says; callers look
// at `Valid` first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device_model/DriveCommands.h"

namespace kd {

// Mode and standard lists: entry n is true when mode (or standard) n is reported.
using TModeList = std::array<bool, 17>;

class TIdentifyDevice {
 public:
  static constexpr size_t kSize = 512;

  explicit TIdentifyDevice(IDriveCommands* device = nullptr) : Device(device) {}

  // Asks the drive over each of its access types, lowest first, until one answers. Never
  // raises; when nothing answers, Valid is false and the buffer keeps its previous contents.
  void Update();

  // Takes an answer that was read elsewhere (at most 512 bytes, the rest zero) as valid.
  void Load(std::span<const uint8_t> bytes);

  bool Valid = false;
  const std::array<uint8_t, kSize>& Bytes() const { return Buffer; }
  uint16_t Word(int index) const;

  // General configuration (word 0).
  bool IsATADevice() const { return !Bit(0, 15); }
  bool IsRemovable() const { return Bit(0, 7); }
  bool IsFixed() const { return Bit(0, 6); }

  // Default geometry and identification.
  int64_t Cylinders() const;
  int Heads() const { return Word(3); }
  int SectorsPerTrack() const { return Word(6); }
  std::string SerialNumber() const { return Text(10, 20); }
  int BufferSize() const { return Word(21); }  // units of 512 bytes
  int LongECCBytes() const { return Word(22); }
  std::string FirmwareRevision() const { return Text(23, 8); }
  std::string ModelNumber() const { return Text(27, 40); }
  int MaxMultipleSectors() const { return Word(47) & 0xFF; }

  // Capabilities (word 49).
  bool StandbyTimerStandard() const { return Bit(49, 13); }
  bool IORDYSupported() const { return Bit(49, 11); }
  bool IORDYCanDisable() const { return Bit(49, 10); }
  bool LBASupported() const { return Bit(49, 9); }
  bool DMASupported() const { return Bit(49, 8); }

  // Current geometry; -1 where word 53 bit 0 says the words are not valid.
  int64_t CurrentCylinders() const;
  int CurrentHeads() const { return Bit(53, 0) ? Word(55) : -1; }
  int CurrentSectorsPerTrack() const { return Bit(53, 0) ? Word(56) : -1; }
  uint32_t CurrentCapacity() const { return DWord(57); }
  int CurrentMultipleSectors() const;
  int64_t LBA28Capacity() const { return DWord(60); }

  // Transfer modes and cycle times.
  TModeList GetMWDMAModes() const;
  int ActiveMWDMAMode() const { return LowestSetHighBit(Word(63)); }
  TModeList GetPIOModes() const;
  int MWDMAMinCycleTime() const { return ModeTime(65); }
  int MWDMARecommendedCycleTime() const { return ModeTime(66); }
  int PIOMinCycleTime() const { return ModeTime(67); }
  int PIOMinCycleTimeIORDY() const { return ModeTime(68); }
  TModeList GetUDMAModes() const;
  int ActiveUDMAMode() const { return Bit(53, 2) ? LowestSetHighBit(Word(88)) : -1; }

  // Serial ATA capabilities (word 76).
  bool SATAGen1Supported() const { return Bit(76, 1); }
  bool SATAGen2Supported() const { return Bit(76, 2); }
  bool NCQSupported() const { return Bit(76, 8); }
  bool PhyEventCountersSupported() const { return Bit(76, 10); }

  // Serial ATA features, supported (word 78) and enabled (word 79).
  bool SupportsNonZeroOffsets() const { return Bit(78, 1); }
  bool SupportsDMASetupAutoActivation() const { return Bit(78, 2); }
  bool SupportsInitiatingPM() const { return Bit(78, 3); }
  bool SupportsInOrderDelivery() const { return Bit(78, 4); }
  bool SupportsSettingsPreservation() const { return Bit(78, 6); }
  bool NonZeroOffsetsEnabled() const { return Bit(79, 1); }
  bool DMASetupAutoActivationEnabled() const { return Bit(79, 2); }
  bool InitiatingPMEnabled() const { return Bit(79, 3); }
  bool InOrderDeliveryEnabled() const { return Bit(79, 4); }
  bool SettingsPreservationEnabled() const { return Bit(79, 6); }

  // Major versions (word 80): entries 1 to 15; none when the word is 0 or FFFFh.
  TModeList GetATAStandards() const;

  // Command sets, supported (words 82-84) and enabled (words 85-87).
  bool SupportsSMART() const { return Bit(82, 0); }
  bool SupportsPowerManagement() const { return Bit(82, 3); }
  bool SupportsWriteCache() const { return Bit(82, 5); }
  bool SupportsLookAhead() const { return Bit(82, 6); }
  bool SupportsReleaseInterrupt() const { return Bit(82, 7); }
  bool SupportsServiceInterrupt() const { return Bit(82, 8); }
  bool SupportsDeviceReset() const { return Bit(82, 9); }
  bool SupportsHPA() const { return Bit(82, 10); }
  bool SupportsWriteBuffer() const { return Bit(82, 12); }
  bool SupportsReadBuffer() const { return Bit(82, 13); }
  bool SupportsNOP() const { return Bit(82, 14); }
  bool SupportsDownloadMicrocode() const { return Bit(83, 0); }
  bool SupportsDMAQueued() const { return Bit(83, 1); }
  bool SupportsCFA() const { return Bit(83, 2); }
  bool SupportsAPM() const { return Bit(83, 3); }
  bool SupportsPUIS() const { return Bit(83, 5); }
  bool SupportsSetMax() const { return Bit(83, 8); }
  bool SupportsAAM() const { return Bit(83, 9); }
  bool SupportsLBA48() const { return Bit(83, 10); }
  bool SupportsDCO() const { return Bit(83, 11); }
  bool SupportsFlushCache() const { return Bit(83, 12); }
  bool SupportsFlushCacheExt() const { return Bit(83, 13); }
  bool SupportsSMARTErrorLog() const { return Bit(84, 0); }
  bool SupportsSMARTSelfTest() const { return Bit(84, 1); }
  bool SupportsMediaSerial() const { return Bit(84, 2); }
  bool SupportsMediaCardPassThrough() const { return Bit(84, 3); }
  bool SupportsStreaming() const { return Bit(84, 4); }
  bool SupportsGPL() const { return Bit(84, 5); }
  bool SupportsWriteFUAExt() const { return Bit(84, 6); }
  bool SupportsQueuedFUAExt() const { return Bit(84, 7); }
  bool SupportsWWN() const { return Bit(84, 8); }

  bool SMARTEnabled() const { return Bit(85, 0); }
  bool PowerManagementEnabled() const { return Bit(85, 3); }
  bool WriteCacheEnabled() const { return Bit(85, 5); }
  bool LookAheadEnabled() const { return Bit(85, 6); }
  bool ReleaseInterruptEnabled() const { return Bit(85, 7); }
  bool ServiceInterruptEnabled() const { return Bit(85, 8); }
  bool DeviceResetEnabled() const { return Bit(85, 9); }
  bool HPAEnabled() const { return Bit(85, 10); }
  bool WriteBufferEnabled() const { return Bit(85, 12); }
  bool ReadBufferEnabled() const { return Bit(85, 13); }
  bool NOPEnabled() const { return Bit(85, 14); }
  bool DownloadMicrocodeEnabled() const { return Bit(86, 0); }
  bool DMAQueuedEnabled() const { return Bit(86, 1); }
  bool CFAEnabled() const { return Bit(86, 2); }
  bool APMEnabled() const { return Bit(86, 3); }
  bool PUISEnabled() const { return Bit(86, 5); }
  bool SetMaxEnabled() const { return Bit(86, 8); }
  bool AAMEnabled() const { return Bit(86, 9); }
  bool LBA48Enabled() const { return Bit(86, 10); }
  bool DCOEnabled() const { return Bit(86, 11); }
  bool FlushCacheEnabled() const { return Bit(86, 12); }
  bool FlushCacheExtEnabled() const { return Bit(86, 13); }
  bool SMARTErrorLogEnabled() const { return Bit(87, 0); }
  bool SMARTSelfTestEnabled() const { return Bit(87, 1); }
  bool StreamingEnabled() const { return Bit(87, 4); }
  bool GPLEnabled() const { return Bit(87, 5); }
  bool WriteFUAExtEnabled() const { return Bit(87, 6); }
  bool QueuedFUAExtEnabled() const { return Bit(87, 7); }
  bool WWNEnabled() const { return Bit(87, 8); }

  // Erase times, power and acoustic management.
  int SecurityEraseTime() const { return Word(89); }
  int EnhancedEraseTime() const { return Word(90); }
  int CurrentAPMLevel() const { return Word(91); }
  std::string MasterPasswordRevision() const;  // four upper-case hexadecimal digits
  // Revision codes 0000h and FFFFh mean the drive keeps no master password revision.
  bool MasterPasswordRevisionSet() const { return Word(92) != 0x0000 && Word(92) != 0xFFFF; }
  int CurrentAAMValue() const { return Word(94) & 0xFF; }
  int RecommendedAAMValue() const { return Word(94) >> 8; }
  int64_t LBA48Capacity() const;

  // Security (word 128).
  bool SecuritySupported() const { return Bit(128, 0); }
  bool SecurityEnabled() const { return Bit(128, 1); }
  bool SecurityLocked() const { return Bit(128, 2); }
  bool SecurityFrozen() const { return Bit(128, 3); }
  bool SecurityCountExpired() const { return Bit(128, 4); }
  bool EnhancedEraseSupported() const { return Bit(128, 5); }
  bool SecurityLevelHigh() const { return !Bit(128, 8); }

 private:
  bool Bit(int word, int bit) const { return (Word(word) >> bit) & 1; }
  uint32_t DWord(int word) const { return Word(word) | (uint32_t{Word(word + 1)} << 16); }
  int ModeTime(int word) const { return Bit(53, 1) ? Word(word) : -1; }
  static int LowestSetHighBit(uint16_t word);
  // An ATA string: two characters per word, the first in the high byte.
  std::string Text(int firstWord, int byteCount) const;

  IDriveCommands* Device;
  std::array<uint8_t, kSize> Buffer{};
};

}  // namespace kd
