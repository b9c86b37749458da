/*
 * Holds and reads a 512-byte IDENTIFY DEVICE answer. Update asks the drive through IDriveCommands
 * over each access type in its mask, lowest first, and keeps the first answer; Load takes bytes
 * read elsewhere. Every accessor goes through Word, which gives 0 for an index outside 0..255, so
 * Bit and DWord on such words read zero.
 */
#include "device_model/IdentifyDevice.h"

#include <algorithm>
#include <exception>

#include "device_model/ReaderText.h"
#include "foundation/KDError.h"

namespace kd {

void TIdentifyDevice::Update() {
  Valid = false;
  if (!Device) return;
  const TAccessTypeMask types = Device->AccessTypes();
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    if (!HasAccessType(types, type)) continue;
    // Read into a scratch buffer so that a failed attempt leaves the last answer intact.
    std::array<uint8_t, kSize> answer{};
    try {
      Device->ReadIdentifyData(answer, type);
    } catch (const std::exception&) {
      continue;  // this way does not reach the drive; try the next one
    }
    Buffer = answer;
    Valid = true;
    return;
  }
}

void TIdentifyDevice::Load(std::span<const uint8_t> bytes) {
  Buffer.fill(0);
  // Longer input is cut at 512 bytes; shorter input leaves the tail zero from the fill.
  std::copy_n(bytes.begin(), std::min(bytes.size(), Buffer.size()), Buffer.begin());
  Valid = true;
}

uint16_t TIdentifyDevice::Word(int index) const {
  if (index < 0 || index >= static_cast<int>(kSize / 2)) return 0;
  // Little-endian: bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(Buffer[2 * index] | (Buffer[2 * index + 1] << 8));
}

std::string TIdentifyDevice::Text(int firstWord, int byteCount) const {
  std::string_view raw(reinterpret_cast<const char*>(Buffer.data()) + 2 * firstWord,
                       static_cast<size_t>(byteCount));
  // SwapCharPairs restores reading order, since each word holds its first character in the high
  // byte.
  return readers::TrimSpaces(readers::SwapCharPairs(readers::ControlCharsToSpaces(raw)));
}

int64_t TIdentifyDevice::Cylinders() const {
  // The cylinder count follows from the 48-bit capacity whenever the geometry is usable.
  if (Heads() > 0 && SectorsPerTrack() > 0) return LBA48Capacity() / Heads() / SectorsPerTrack();
  return Word(1);
}

int64_t TIdentifyDevice::CurrentCylinders() const {
  if (CurrentHeads() > 0 && CurrentSectorsPerTrack() > 0)
    return LBA48Capacity() / CurrentHeads() / CurrentSectorsPerTrack();
  return Bit(53, 0) ? Word(54) : -1;
}

int TIdentifyDevice::CurrentMultipleSectors() const {
  return Bit(59, 8) ? (Word(59) & 0xFF) : -1;
}

int TIdentifyDevice::LowestSetHighBit(uint16_t word) {
  for (int bit = 8; bit <= 15; ++bit) {
    // Word 0x0400 has bit 10 set, which gives mode 2.
    if ((word >> bit) & 1) return bit - 8;
  }
  return -1;
}

TModeList TIdentifyDevice::GetMWDMAModes() const {
  TModeList modes{};
  for (int n = 0; n <= 7; ++n) modes[n] = Bit(63, n);
  return modes;
}

TModeList TIdentifyDevice::GetPIOModes() const {
  // Word 64 lists the advanced PIO modes from mode 3 on.
  TModeList modes{};
  if (Bit(53, 1)) {
    // Bit 0 stands for mode 3, so entries 0 to 2 stay false.
    for (int n = 0; n <= 7; ++n) modes[3 + n] = Bit(64, n);
  }
  return modes;
}

TModeList TIdentifyDevice::GetUDMAModes() const {
  TModeList modes{};
  if (Bit(53, 2)) {
    for (int n = 0; n <= 6; ++n) modes[n] = Bit(88, n);
  }
  return modes;
}

TModeList TIdentifyDevice::GetATAStandards() const {
  TModeList standards{};
  const uint16_t word = Word(80);
  if (word == 0x0000 || word == 0xFFFF) return standards;
  for (int n = 1; n <= 15; ++n) standards[n] = (word >> n) & 1;
  return standards;
}

std::string TIdentifyDevice::MasterPasswordRevision() const {
  return Format("%04X", Word(92));
}

int64_t TIdentifyDevice::LBA48Capacity() const {
  uint64_t value = 0;
  // Word 100 is the lowest: word 100 = 0x5000 and word 101 = 0x0001 give 0x15000 = 86016.
  for (int w = 103; w >= 100; --w) value = (value << 16) | Word(w);
  return static_cast<int64_t>(value);
}

}  // namespace kd
