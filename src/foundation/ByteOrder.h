// Big-endian fields of command blocks, answers and pages, read and written at a byte offset.
// The caller keeps the field inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kd {

// `count` bytes (1 to 4) at `at`, most significant first.
inline uint32_t GetBE(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

inline uint32_t GetBE16(std::span<const uint8_t> bytes, size_t at) {
  return GetBE(bytes, at, 2);
}

inline uint32_t GetBE32(std::span<const uint8_t> bytes, size_t at) {
  return GetBE(bytes, at, 4);
}

// The low `count` bytes (1 to 4) of `value` at `at`, most significant first.
inline void PutBE(std::span<uint8_t> bytes, size_t at, size_t count, uint32_t value) {
  for (size_t i = count; i-- > 0; value >>= 8) bytes[at + i] = static_cast<uint8_t>(value);
}

inline void PutBE16(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  PutBE(bytes, at, 2, value);
}

inline void PutBE32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  PutBE(bytes, at, 4, value);
}

}  // namespace kd
