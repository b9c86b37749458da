// The blocks a surface scan visits, in each of the four orders.
//
// A range [S, E) of L = E - S sectors is scanned in N = ceil(L / B) blocks of at most B sectors.
// Block k of a run (k = 0 .. N - 1) is:
//   direct      [S + kB, min(S + (k+1)B, E))                    ascending, the short block last
//   reverse     [max(S, E - (k+1)B), E - kB)                    descending from E, the short block
//                                                               last (at S)
//   butterfly   even k = 2j: [S + jB, ...)  odd k = 2j+1: [..., E - jB)
//               the lower half ascending from S and the upper half descending from E in turn;
//               each block is cut to the sectors the two halves have not yet covered, so the
//               last block fills what is left in the middle
//   random      a position drawn uniformly from [S, E), not aligned to blocks, up to B sectors
//               and never past E; blocks may repeat or overlap
// Every block holds at least one sector and lies inside [S, E), so no command leaves the range,
// and a run is over after N blocks whatever became of each of them.
#pragma once

#include <cstdint>
#include <random>

#include "surface_test/SurfScanTypes.h"

namespace kd {

struct TScanBlock {
  int64_t LBA = 0;
  uint32_t Count = 0;  // sectors, 1 .. B

  bool operator==(const TScanBlock&) const = default;
};

class TScanBlockSequence {
 public:
  TScanBlockSequence() = default;
  // An empty sequence when end <= start or sectorsPerBlock is 0.
  TScanBlockSequence(TScanDestination order, int64_t start, int64_t end, uint32_t sectorsPerBlock);

  TScanDestination Order() const { return FOrder; }
  int64_t Start() const { return FStart; }
  int64_t End() const { return FEnd; }
  // N: the blocks of one run.
  int64_t BlockCount() const { return FBlockCount; }

  // Block `index` (0 <= index < BlockCount) of a direct, reverse or butterfly run; a random run
  // draws its block from `random`, whatever the index.
  TScanBlock Block(int64_t index, std::mt19937_64& random) const;

 private:
  TScanDestination FOrder = sdDirect;
  int64_t FStart = 0;
  int64_t FEnd = 0;
  int64_t FBlockSize = 0;
  int64_t FBlockCount = 0;
};

}  // namespace kd
