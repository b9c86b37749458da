// Small accessors over ATA sectors (IDENTIFY data, S.M.A.R.T. pages) used by the simulator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kd::sim {

inline uint16_t Word(std::span<const uint8_t, 512> sector, unsigned index) {
  return static_cast<uint16_t>(sector[2 * index] | (sector[2 * index + 1] << 8));
}

inline bool WordBit(std::span<const uint8_t, 512> sector, unsigned index, unsigned bit) {
  return (Word(sector, index) >> bit) & 1u;
}

// An ATA string: two characters per word, the first in the high byte; trailing blanks removed.
inline std::string AtaText(std::span<const uint8_t, 512> sector, unsigned firstWord,
                           unsigned words) {
  std::string text;
  for (unsigned w = firstWord; w < firstWord + words; ++w) {
    const uint16_t v = Word(sector, w);
    for (const uint8_t c : {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)})
      text += (c < 32 || c > 126) ? ' ' : static_cast<char>(c);
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// User-addressable sectors: words 100-103 when the 48-bit feature set is supported (word 83
// bit 10), else words 60-61.
inline uint64_t AtaCapacity(std::span<const uint8_t, 512> id) {
  if (WordBit(id, 83, 10) && !WordBit(id, 83, 15) && WordBit(id, 83, 14)) {
    uint64_t lba48 = 0;
    for (int w = 103; w >= 100; --w) lba48 = (lba48 << 16) | Word(id, static_cast<unsigned>(w));
    if (lba48 != 0) return lba48;
  }
  return static_cast<uint64_t>(Word(id, 60)) | (static_cast<uint64_t>(Word(id, 61)) << 16);
}

// Logical sector length: words 117-118 (in words) when word 106 is valid and says so, else 512.
inline uint32_t AtaLogicalSectorSize(std::span<const uint8_t, 512> id) {
  const uint16_t w106 = Word(id, 106);
  if ((w106 & 0xC000) == 0x4000 && (w106 & 0x1000)) {
    const uint32_t words = Word(id, 117) | (static_cast<uint32_t>(Word(id, 118)) << 16);
    if (words >= 256 && words <= 32768 && (words & (words - 1)) == 0) return words * 2;
  }
  return 512;
}

// The sum of all 512 bytes; an intact sector with a checksum byte sums to 0.
inline uint8_t SectorSum(std::span<const uint8_t, 512> sector) {
  unsigned sum = 0;
  for (const uint8_t b : sector) sum += b;
  return static_cast<uint8_t>(sum);
}

}  // namespace kd::sim
