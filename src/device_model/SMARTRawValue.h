// How a S.M.A.R.T. raw value is kept as a reference and compared with the drive's current one.
//
// A raw value is six bytes (48 bits). References are stored whole, as an unsigned decimal number,
// and compared whole, so that a counter wider than 31 bits is never "changed" while it stands
// still. Device files written before held only the low 32 bits as a signed number; such a value
// still reads as the same reference for the raw value it was written from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kd {

class TSMARTRawValue {
 public:
  static constexpr uint64_t kMask = 0xFFFF'FFFF'FFFFull;

  constexpr TSMARTRawValue() = default;
  constexpr explicit TSMARTRawValue(uint64_t raw) : Raw(raw & kMask) {}
  // From TSMARTAttribute::Raw.
  static constexpr TSMARTRawValue FromAttribute(int64_t raw) {
    return TSMARTRawValue(static_cast<uint64_t>(raw));
  }

  constexpr uint64_t Value() const { return Raw; }
  // The low 32 bits read as a signed number: the form older device files hold and the S.M.A.R.T.
  // table shows in its raw column.
  constexpr int32_t Low32Signed() const { return static_cast<int32_t>(static_cast<uint32_t>(Raw)); }

  // The text a reference is stored as: the whole value in decimal.
  std::string StoredText() const { return std::to_string(Raw); }

  // Reads a stored reference: a whole value, or the signed 32-bit form of older files. Nothing
  // when the text is not a number in either range.
  static std::optional<int64_t> ParseStored(const std::string& text);

  // True when a stored reference (as ParseStored returns it) stands for this raw value: the
  // whole value is equal, or the reference is the signed low-32-bit form of this value. (The
  // second form cannot tell apart values that differ only by a multiple of 2^32.)
  constexpr bool SameAs(int64_t stored) const {
    if (stored >= 0 && static_cast<uint64_t>(stored) == Raw) return true;
    return stored >= INT32_MIN && stored <= INT32_MAX && stored == Low32Signed();
  }

  constexpr bool operator==(const TSMARTRawValue&) const = default;

 private:
  uint64_t Raw = 0;
};

}  // namespace kd
