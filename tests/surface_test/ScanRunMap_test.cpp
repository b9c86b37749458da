#include "surface_test/ScanRunMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace kd {
namespace {

TSurfScanRecord Block(int64_t lba, int32_t ms, bool error = false) {
  return TSurfScanRecord{lba, error ? -1 : ms, error, 0};
}

// How the range is cut: a cell is a whole number of blocks, at most MaxCells cells, and nothing
// overflows for the largest drives.
TEST(ScanRunMap, CellsSpanWholeBlocksAndStayWithinTheLimit) {
  struct Case {
    int64_t Start, End;
    uint32_t SectorsPerBlock;
    int64_t MaxCells;
    int64_t CellSectors, CellCount;
  };
  for (const Case c : {
           Case{0, 1000, 128, 65536, 128, 8},            // fewer blocks than cells: one each
           Case{0, 1024, 128, 65536, 128, 8},
           Case{100, 100 + 128 * 10, 128, 4, 384, 4},    // 10 blocks in 4 cells: 3 blocks a cell
           Case{0, 1, 128, 65536, 128, 1},               // a range shorter than a block
           Case{5, 5, 128, 65536, 128, 0},               // an empty range
           Case{0, 1000, 0, 65536, 1, 1000},             // unknown block size: sectors
           // 16 TB in 64 KiB blocks (3726 blocks a cell), and 2^48 LBAs of 4 KiB.
           Case{0, 31'251'759'104, 128, 65536, 3'726 * 128, 65'528},
           Case{0, int64_t{1} << 48, 16, 65536, int64_t{1} << 32, 65536},
       }) {
    SCOPED_TRACE(testing::Message() << c.Start << ".." << c.End << " /" << c.SectorsPerBlock);
    TScanRunMap map(c.MaxCells);
    map.Reset(c.Start, c.End, c.SectorsPerBlock);
    EXPECT_EQ(map.CellSectors(), c.CellSectors);
    EXPECT_EQ(map.CellCount(), c.CellCount);
    EXPECT_LE(map.CellCount(), c.MaxCells);
    if (c.CellCount > 0) {
      EXPECT_EQ(map.CellOf(c.Start), 0);
      EXPECT_EQ(map.CellOf(c.End - 1), c.CellCount - 1);
    }
    EXPECT_EQ(map.CellOf(c.Start - 1), -1);
    EXPECT_EQ(map.CellOf(c.End), -1);
    EXPECT_EQ(map.Worst(0, map.CellCount()), tcNone);
  }
}

// A cell keeps the slowest of its blocks; a failed block wins over any time and is never
// overwritten; a record without a class changes nothing.
TEST(ScanRunMap, ACellKeepsItsSlowestBlock) {
  TScanRunMap map(4);
  map.Reset(0, 128 * 8, 128);  // two blocks a cell
  struct Step {
    TSurfScanRecord Record;
    bool Changed;
    std::vector<TTimingClass> Cells;
  };
  const Step steps[] = {
      {Block(0, 5), true, {tc10ms, tcNone, tcNone, tcNone}},
      {Block(128, 3), false, {tc10ms, tcNone, tcNone, tcNone}},
      {Block(128, 140), true, {tc150ms, tcNone, tcNone, tcNone}},
      {Block(0, 15), false, {tc150ms, tcNone, tcNone, tcNone}},
      {Block(512, 0, true), true, {tc150ms, tcNone, tcError, tcNone}},
      {Block(640, 900), false, {tc150ms, tcNone, tcError, tcNone}},
      {Block(896, -1), false, {tc150ms, tcNone, tcError, tcNone}},  // no class: counts nowhere
      {Block(5000, 900), false, {tc150ms, tcNone, tcError, tcNone}},  // outside the range
      {Block(300, 600), true, {tc150ms, tcMore500ms, tcError, tcNone}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Record.LBA);
    EXPECT_EQ(map.Add(step.Record), step.Changed);
    std::vector<TTimingClass> cells;
    for (int64_t cell = 0; cell < map.CellCount(); ++cell) cells.push_back(map.Cell(cell));
    EXPECT_EQ(cells, step.Cells);
  }
  EXPECT_EQ(map.Worst(0, 2), tcMore500ms);
  EXPECT_EQ(map.Worst(0, 4), tcError);
  EXPECT_EQ(map.Worst(3, 4), tcNone);
  EXPECT_EQ(map.Worst(-5, 100), tcError) << "bounds are clipped";
}

// A block that is not aligned to the cells (reverse, butterfly and random orders) marks each
// cell it covers, and never one past the range.
TEST(ScanRunMap, AnUnalignedBlockMarksTheCellsItCovers) {
  TScanRunMap map(65536);
  map.Reset(0, 1000, 128);  // cells of 128: the last one holds 104 sectors
  EXPECT_TRUE(map.Add(Block(200, 30)));
  EXPECT_EQ(map.Cell(1), tc50ms);
  EXPECT_EQ(map.Cell(2), tc50ms);
  EXPECT_EQ(map.Cell(3), tcNone);
  EXPECT_TRUE(map.Add(Block(990, 0, true)));
  EXPECT_EQ(map.Cell(7), tcError);
  EXPECT_EQ(map.CellCount(), 8);
}

// Failed blocks are listed in the order they failed, up to the kept number; past it only their
// count grows. A new run starts empty.
TEST(ScanRunMap, FailedBlocksAreListedUpToALimitAndCountedAll) {
  TScanRunMap map(65536, 3);
  map.Reset(1000, 1000 + 128 * 100, 128);
  for (int64_t lba : {1000 + 128 * 50, 1000 + 128 * 7, 1000, 1000 + 128 * 99, 1000 + 128 * 3}) {
    map.Add(Block(lba, 0, true));
  }
  map.Add(Block(1000 + 128 * 8, 12));
  EXPECT_EQ(map.FailedLBAs(), (std::vector<int64_t>{7400, 1896, 1000}));
  EXPECT_EQ(map.FailedCount(), 5);
  EXPECT_EQ(map.Cell(99), tcError) << "past the list, the cells still show every failure";
  EXPECT_EQ(map.Cell(3), tcError);

  map.Reset(0, 128, 128);
  EXPECT_TRUE(map.FailedLBAs().empty());
  EXPECT_EQ(map.FailedCount(), 0);
  EXPECT_EQ(map.Cell(0), tcNone);
}

}  // namespace
}  // namespace kd
