#include "surface_test/ScanBlockSequence.h"

#include <algorithm>

namespace kd {

TScanBlockSequence::TScanBlockSequence(TScanDestination order, int64_t start, int64_t end,
                                       uint32_t sectorsPerBlock)
    : FOrder(order <= sdRandom ? order : sdDirect),
      FStart(start),
      FEnd(end),
      FBlockSize(sectorsPerBlock) {
  if (end > start && sectorsPerBlock > 0) {
    const int64_t length = end - start;
    FBlockCount = length / FBlockSize + (length % FBlockSize != 0 ? 1 : 0);
  } else {
    FEnd = FStart;
  }
}

TScanBlock TScanBlockSequence::Block(int64_t index, std::mt19937_64& random) const {
  const int64_t b = FBlockSize;
  int64_t first = FStart;
  int64_t last = FEnd;  // one past the block
  switch (FOrder) {
    case sdDirect:
      first = FStart + index * b;
      last = std::min(first + b, FEnd);
      break;
    case sdReverse:
      last = FEnd - index * b;
      first = std::max(FStart, last - b);
      break;
    case sdButterfly: {
      const int64_t pair = index / 2;
      if (index % 2 == 0) {
        // Lower half: [S, S + pair*B) is done, and so is the upper [E - pair*B, E).
        first = FStart + pair * b;
        last = std::min(first + b, FEnd - pair * b);
      } else {
        // Upper half: [E - pair*B, E) is done, and so is the lower [S, S + (pair+1)*B).
        last = FEnd - pair * b;
        first = std::max(last - b, FStart + (pair + 1) * b);
      }
      break;
    }
    case sdRandom: {
      std::uniform_int_distribution<int64_t> position(FStart, FEnd - 1);
      first = position(random);
      last = std::min(first + b, FEnd);
      break;
    }
  }
  return TScanBlock{first, static_cast<uint32_t>(last - first)};
}

}  // namespace kd
