// The whole run of a surface scan at a glance, in memory that does not grow with the drive: the
// run's range is cut into at most MaxCells cells of equal span (a whole number of blocks), and
// each cell keeps the slowest timing class of the blocks that touched it, a failed block winning
// over any time. A 16 TB drive in 64 KiB blocks has 244 million blocks; with the default 65536
// cells each cell then stands for about 3700 of them, and one byte a cell is all it costs.
//
// The failed blocks are kept one by one (their first LBA) up to MaxFailedKept; past
// that only their number grows, so a dying drive cannot exhaust memory either.
#pragma once

#include <cstdint>
#include <vector>

#include "surface_test/SurfScanTypes.h"

namespace kd {

class TScanRunMap {
 public:
  static constexpr int64_t kDefaultMaxCells = 65536;
  static constexpr size_t kDefaultMaxFailedKept = 10000;

  explicit TScanRunMap(int64_t maxCells = kDefaultMaxCells,
                       size_t maxFailedKept = kDefaultMaxFailedKept);

  // A new run over [start, end) in blocks of `sectorsPerBlock` (0 is taken as 1): every cell
  // unscanned, no failed block.
  void Reset(int64_t start, int64_t end, uint32_t sectorsPerBlock);
  // Takes a block record into the cells its block covers (tcNone records count nowhere) and, for
  // a failed block, into the failed list. True when a cell's class changed.
  bool Add(const TSurfScanRecord& record);

  int64_t Start() const { return FStart; }
  int64_t End() const { return FEnd; }
  int64_t CellCount() const { return static_cast<int64_t>(FCells.size()); }
  // Sectors a cell stands for (the last cell may be short).
  int64_t CellSectors() const { return FCellSectors; }
  // The cell holding `lba`, or -1 outside the range.
  int64_t CellOf(int64_t lba) const;
  int64_t CellStart(int64_t cell) const { return FStart + cell * FCellSectors; }
  // The slowest class of the cells [first, last), tcNone when none of them was scanned.
  TTimingClass Worst(int64_t first, int64_t last) const;
  TTimingClass Cell(int64_t cell) const { return Worst(cell, cell + 1); }

  // First LBAs of the failed blocks, in the order they failed.
  const std::vector<int64_t>& FailedLBAs() const { return FFailed; }
  // Every failed block of the run, also those past MaxFailedKept.
  int64_t FailedCount() const { return FFailedCount; }

 private:
  int64_t FMaxCells;
  size_t FMaxFailedKept;
  int64_t FStart = 0;
  int64_t FEnd = 0;
  int64_t FSectorsPerBlock = 1;
  int64_t FCellSectors = 1;
  std::vector<uint8_t> FCells;  // TTimingClass, tcNone while unscanned
  std::vector<int64_t> FFailed;
  int64_t FFailedCount = 0;
};

// True when class `a` is worse than `b`: tcNone is better than everything, tcError worst.
bool WorseTimingClass(TTimingClass a, TTimingClass b);

}  // namespace kd
