#include "surface_test/ScanBlockSequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

namespace kd {
namespace {

using ::testing::ElementsAreArray;

std::vector<TScanBlock> AllBlocks(const TScanBlockSequence& sequence, uint64_t seed = 1) {
  std::mt19937_64 random(seed);
  std::vector<TScanBlock> blocks;
  for (int64_t k = 0; k < sequence.BlockCount(); ++k) blocks.push_back(sequence.Block(k, random));
  return blocks;
}

struct RangeCase {
  TScanDestination Order;
  int64_t Start;
  int64_t End;
  uint32_t BlockSize;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  static const char* const kOrders[] = {"direct", "reverse", "butterfly", "random"};
  *os << kOrders[c.Order] << " [" << c.Start << ", " << c.End << ") in blocks of " << c.BlockSize;
}

class EveryOrderCoversItsRange : public ::testing::TestWithParam<RangeCase> {};

// Each deterministic order visits every sector of [Start, End) exactly once, in blocks of 1..B
// sectors that never leave the range, in ceil(length / B) blocks.
TEST_P(EveryOrderCoversItsRange, EachSectorOnceInsideTheRange) {
  const RangeCase c = GetParam();
  const TScanBlockSequence sequence(c.Order, c.Start, c.End, c.BlockSize);
  const int64_t length = c.End > c.Start ? c.End - c.Start : 0;
  EXPECT_EQ(sequence.BlockCount(), (length + c.BlockSize - 1) / c.BlockSize);

  std::vector<int> hits(static_cast<size_t>(length), 0);
  for (const TScanBlock& block : AllBlocks(sequence)) {
    ASSERT_GE(block.Count, 1u);
    ASSERT_LE(block.Count, c.BlockSize);
    ASSERT_GE(block.LBA, c.Start);
    ASSERT_LE(block.LBA + block.Count, c.End);
    for (uint32_t i = 0; i < block.Count; ++i) ++hits[static_cast<size_t>(block.LBA - c.Start + i)];
  }
  for (size_t i = 0; i < hits.size(); ++i)
    ASSERT_EQ(hits[i], 1) << "sector " << c.Start + int64_t(i);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, EveryOrderCoversItsRange,
    ::testing::Values(
        // multiples of the block
        RangeCase{sdDirect, 0, 1024, 128}, RangeCase{sdReverse, 0, 1024, 128},
        RangeCase{sdButterfly, 0, 1024, 128}, RangeCase{sdButterfly, 0, 896, 128},
        // a remainder: the short block at the end, at the start (reverse) or in the middle
        RangeCase{sdDirect, 100, 100 + 5 * 128 + 50, 128},
        RangeCase{sdReverse, 100, 100 + 5 * 128 + 50, 128},
        RangeCase{sdReverse, 0, 5 * 128 + 1, 128},  // would start 127 below LBA 0 unclipped
        RangeCase{sdButterfly, 100, 100 + 5 * 128 + 50, 128},
        RangeCase{sdButterfly, 7, 7 + 4 * 16 + 15, 16},
        RangeCase{sdButterfly, 0, 2 * 128 + 64, 128},  // the halves would overlap by 64 unclipped
        // shorter than one block, one sector, empty and inverted ranges
        RangeCase{sdDirect, 5, 50, 128}, RangeCase{sdReverse, 5, 50, 128},
        RangeCase{sdButterfly, 5, 50, 128}, RangeCase{sdButterfly, 9, 10, 128},
        RangeCase{sdDirect, 10, 10, 128}, RangeCase{sdReverse, 10, 3, 128},
        RangeCase{sdButterfly, 10, 3, 128},
        // drives with 4 KiB sectors and a 65536-byte sector
        RangeCase{sdReverse, 0, 1000, 16}, RangeCase{sdButterfly, 3, 1000, 1}));

TEST(ScanBlockSequence, OrdersVisitBlocksInTheirOwnSequence) {
  const int64_t s = 1000, e = 1000 + 5 * 128 + 50;  // 6 blocks, the last 50 sectors
  auto lbas = [&](TScanDestination order) {
    std::vector<int64_t> result;
    for (const TScanBlock& b : AllBlocks(TScanBlockSequence(order, s, e, 128))) {
      result.push_back(b.LBA);
    }
    return result;
  };
  EXPECT_THAT(lbas(sdDirect), ElementsAreArray({1000, 1128, 1256, 1384, 1512, 1640}));
  // From the end down; the last block is cut at S.
  EXPECT_THAT(lbas(sdReverse), ElementsAreArray({e - 128, e - 256, e - 384, e - 512, e - 640, s}));
  // S, E-B, S+B, E-2B, S+2B, ... meeting in the middle.
  EXPECT_THAT(lbas(sdButterfly),
              ElementsAreArray({s, e - 128, s + 128, e - 256, s + 256, s + 384}));

  const auto butterfly = AllBlocks(TScanBlockSequence(sdButterfly, s, e, 128));
  EXPECT_EQ(butterfly.back(), (TScanBlock{s + 384, static_cast<uint32_t>(e - 256 - (s + 384))}));
}

TEST(ScanBlockSequence, RandomDrawsUnalignedBlocksInsideTheRange) {
  const int64_t s = 5000, e = 5000 + 64 * 128 + 3;
  const TScanBlockSequence sequence(sdRandom, s, e, 128);
  EXPECT_EQ(sequence.BlockCount(), 65);

  std::set<int64_t> offsets;
  std::vector<int64_t> first, second;
  for (uint64_t seed : {1u, 2u}) {
    std::mt19937_64 random(seed);
    for (int i = 0; i < 2000; ++i) {
      const TScanBlock block = sequence.Block(i % sequence.BlockCount(), random);
      ASSERT_GE(block.LBA, s);
      ASSERT_GE(block.Count, 1u);
      ASSERT_LE(block.Count, 128u);
      ASSERT_LE(block.LBA + block.Count, e);
      offsets.insert((block.LBA - s) % 128);
      (seed == 1 ? first : second).push_back(block.LBA);
    }
  }
  EXPECT_GT(offsets.size(), 50u) << "positions are not aligned to blocks";
  EXPECT_NE(first, second) << "another seed gives another order";
}

TEST(ScanBlockSequence, RandomInARangeOfOneSectorReadsThatSector) {
  const TScanBlockSequence sequence(sdRandom, 77, 78, 128);
  std::mt19937_64 random(3);
  EXPECT_EQ(sequence.Block(0, random), (TScanBlock{77, 1}));
}

}  // namespace
}  // namespace kd
