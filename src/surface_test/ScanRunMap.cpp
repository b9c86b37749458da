/*
 * Sizes a map of cells from a run's range (Reset), folds each block record into the one or two
 * cells it touches and into the failed list (Add), and reads back the worst class over a span of
 * cells (Worst). Reset must come before Add: until then FEnd is 0, so CellOf returns -1 and every
 * record is turned away.
 */
#include "surface_test/ScanRunMap.h"

#include <algorithm>

namespace kd {

// tcNone is handled before the comparison, so an unscanned cell loses to every class; the other
// classes are ordered by value, a higher value being worse.
bool WorseTimingClass(TTimingClass a, TTimingClass b) {
  if (a == tcNone) return false;
  if (b == tcNone) return true;
  return a > b;
}

TScanRunMap::TScanRunMap(int64_t maxCells, size_t maxFailedKept)
    : FMaxCells(std::max<int64_t>(maxCells, 1)), FMaxFailedKept(maxFailedKept) {}

void TScanRunMap::Reset(int64_t start, int64_t end, uint32_t sectorsPerBlock) {
  FStart = start;
  FEnd = std::max(start, end);
  FSectorsPerBlock = std::max<int64_t>(sectorsPerBlock, 1);
  const int64_t range = FEnd - FStart;
  const int64_t blocks = (range + FSectorsPerBlock - 1) / FSectorsPerBlock;
  // With 1000 sectors, 128-sector blocks and at most 4 cells: 8 blocks, 2 blocks a cell, 256
  // sectors a cell, and ceil(1000 / 256) = 4 cells.
  const int64_t blocksPerCell = std::max<int64_t>((blocks + FMaxCells - 1) / FMaxCells, 1);
  FCellSectors = blocksPerCell * FSectorsPerBlock;
  FCells.assign(static_cast<size_t>((range + FCellSectors - 1) / FCellSectors), tcNone);
  FFailed.clear();
  FFailedCount = 0;
}

int64_t TScanRunMap::CellOf(int64_t lba) const {
  if (lba < FStart || lba >= FEnd) return -1;
  return (lba - FStart) / FCellSectors;
}

bool TScanRunMap::Add(const TSurfScanRecord& record) {
  const TTimingClass timingClass = TimingClassOf(record.TimeMs, record.Error);
  const int64_t first = CellOf(record.LBA);
  if (timingClass == tcNone || first < 0) return false;
  // The block is taken as a whole FSectorsPerBlock and cut at FEnd. A random block that is not
  // aligned to cells can therefore reach into the next cell.
  const int64_t end = std::min(record.LBA + FSectorsPerBlock, FEnd);
  if (record.Error) {
    ++FFailedCount;
    if (FFailed.size() < FMaxFailedKept) FFailed.push_back(record.LBA);
  }
  // A cell spans at least a block, so a block touches one cell or two.
  bool changed = false;
  for (int64_t cell = first, last = CellOf(end - 1); cell <= last; ++cell) {
    uint8_t& kept = FCells[static_cast<size_t>(cell)];
    if (WorseTimingClass(timingClass, static_cast<TTimingClass>(kept))) {
      kept = timingClass;
      changed = true;
    }
  }
  return changed;
}

TTimingClass TScanRunMap::Worst(int64_t first, int64_t last) const {
  first = std::max<int64_t>(first, 0);
  last = std::min(last, CellCount());
  TTimingClass worst = tcNone;
  for (int64_t cell = first; cell < last; ++cell) {
    const auto timingClass = static_cast<TTimingClass>(FCells[static_cast<size_t>(cell)]);
    if (WorseTimingClass(timingClass, worst)) worst = timingClass;
    // No class is worse than tcError, so the remaining cells cannot change the result.
    if (worst == tcError) break;
  }
  return worst;
}

}  // namespace kd
