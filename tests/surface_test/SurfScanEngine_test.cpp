/*
 * Tests TSurfScanEngine against FakeHost, a scripted host that logs each block command, moves a
 * fake millisecond clock, throws for blocks touching a bad LBA span and can ask the run to stop.
 * Each test sets ScanOptions, calls Prepare with the sector size, the drive's sector count and a
 * fresh-start flag, then Run with the host. It then checks the commands sent, the posted batches
 * and their speeds, and the engine's position and processed count. The pause tests call Prepare
 * again with false to resume from the stored position. The free helpers SectorsPerBlockFor,
 * BatchSpeed, TSurfScanData and TimingClassOf are checked on their own.
 */
#include "surface_test/SurfScanEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "foundation/KDError.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A drive on a scripted clock: every block takes MsPerBlock, LBAs in [BadFirst, BadLast] fail,
// and StopAfter commands the run is told to stop (as a pause would) either right after the
// command (StopAfterCommand) or at the check after its record.
struct FakeHost : ISurfScanHost {
  // One ScanBlock call as the engine issued it, kept in order in Commands.
  struct Command {
    TScanOperation Operation;
    int64_t LBA;
    uint32_t Count;
  };

  // Millisecond clock returned by TickCount; each ScanBlock adds MsPerBlock, so a zero MsPerBlock
  // makes every block take no time.
  uint64_t Now = 1'000'000;
  uint64_t MsPerBlock = 0;
  // The defaults make an empty span: for any lba >= 0 the test lba <= -2 is false, so no block
  // fails.
  int64_t BadFirst = -1, BadLast = -2;
  // -1 disables stopping; MustStop compares it with the number of commands logged so far.
  int StopAfter = -1;
  bool StopAfterCommand = false;
  uint64_t Seed = 42;
  // Counts NewSeed calls so tests can check that each Run draws one seed.
  int Seeds = 0;
  std::function<void(const TSurfScanData&)> OnPost;

  std::vector<Command> Commands;
  std::vector<std::vector<TSurfScanRecord>> Batches;
  std::vector<double> Speeds;

  void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count) override {
    Commands.push_back({operation, lba, count});
    Now += MsPerBlock;
    // Fails when the block [lba, lba + count) overlaps [BadFirst, BadLast]: lba 256, count 128 and
    // bad 300 give 256 <= 300 and 384 > 300.
    if (lba <= BadLast && lba + count > BadFirst) {
      throw EKDError("Medium error");
    }
  }
  bool MustStop() override {
    // With StopAfter 5, the result is false while fewer than 5 commands are logged;
    // StopAfterCommand then makes it true only at exactly 5, otherwise true from 5 onward.
    if (StopAfter < 0 || static_cast<int>(Commands.size()) < StopAfter) return false;
    return !StopAfterCommand || static_cast<int>(Commands.size()) == StopAfter;
  }
  void PostScanData(TSurfScanData& data) override {
    std::vector<TSurfScanRecord> batch;
    // Copies the records out so Batches keeps them whatever the engine does with data after the
    // call.
    for (int i = 0; i < data.Count(); ++i) batch.push_back(data.Records(i));
    Batches.push_back(batch);
    Speeds.push_back(data.Speed);
    if (OnPost) OnPost(data);
  }
  uint64_t TickCount() override { return Now; }
  uint64_t NewSeed() override {
    ++Seeds;
    return Seed++;
  }

  std::vector<TSurfScanRecord> AllRecords() const {
    std::vector<TSurfScanRecord> all;
    for (const auto& batch : Batches) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }
};

// Builds options for [start, end) with a fixed MaxLBA; the order and operation default to a direct
// read.
TSurfScanOptions Range(int64_t start, int64_t end, TScanDestination order = sdDirect,
                       TScanOperation operation = soRead) {
  TSurfScanOptions options;
  options.StartLBA = start;
  options.EndLBA = end;
  options.MaxLBA = 1'000'000;
  options.ScanDestination = order;
  options.OperationType = operation;
  return options;
}

constexpr uint64_t kDriveSectors = 1'000'001;

TEST(SurfScanEngine, DirectRunWithAShortLastBlockFinishesAndPostsItsLastBatch) {
  TSurfScanEngine engine;
  // 3 * 128 + 10 = 394 sectors. A 512-byte sector gives 128-sector blocks, so this is three full
  // blocks and one of 10.
  engine.ScanOptions = Range(0, 3 * 128 + 10, sdDirect, soVerify);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  host.MsPerBlock = 5;
  engine.Run(host);

  ASSERT_EQ(host.Commands.size(), 4u);
  EXPECT_EQ(host.Commands[3].LBA, 384);
  EXPECT_EQ(host.Commands[3].Count, 10u);
  EXPECT_EQ(host.Commands[0].Operation, soVerify);
  EXPECT_TRUE(engine.IsFinished());
  // The short block still counts a whole block.
  EXPECT_EQ(engine.ProcessedSectors(), 4 * 128);

  // 20 ms in all: one batch, posted at the end.
  ASSERT_EQ(host.Batches.size(), 1u);
  const auto records = host.AllRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].LBA, 0);
  EXPECT_EQ(records[0].TimeMs, 5);
  EXPECT_FALSE(records[0].Error);
  EXPECT_EQ(records[0].Processed, 128);
  EXPECT_EQ(records[3].Processed, 512);
  // 4 blocks of 65536 bytes is 0.25 MiB in 20 ms, so 12.5 MB/s.
  EXPECT_DOUBLE_EQ(host.Speeds[0], 4 * 65536.0 / 1048576.0 * 1000.0 / 20.0);
}

TEST(SurfScanEngine, BatchesCloseAfter300MsOfBlocks) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 10 * 128);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  host.MsPerBlock = 100;
  engine.Run(host);

  // 3 + 3 + 3 blocks of 300 ms, then the last block alone at the end of the range.
  ASSERT_EQ(host.Batches.size(), 4u);
  EXPECT_EQ(host.Batches[0].size(), 3u);
  EXPECT_EQ(host.Batches[3].size(), 1u);
  // A block of 128 sectors of 512 bytes is 0.0625 MiB. Three of them in 300 ms give 0.625 MB/s,
  // and the lone last block in 100 ms gives 0.625 as well.
  EXPECT_DOUBLE_EQ(host.Speeds[0], 3 * 0.0625 * 1000.0 / 300.0);
  EXPECT_DOUBLE_EQ(host.Speeds[3], 0.0625 * 1000.0 / 100.0);
}

TEST(SurfScanEngine, ABatchThatTookNoTimeHasAFiniteSpeed) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 5 * 128);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;  // every block within the same millisecond tick
  engine.Run(host);
  ASSERT_EQ(host.Speeds.size(), 1u);
  EXPECT_TRUE(std::isfinite(host.Speeds[0]));
  // A zero-length batch is timed as 1 ms: 5 * 0.0625 * 1000 = 312.5.
  EXPECT_DOUBLE_EQ(host.Speeds[0], 5 * 0.0625 * 1000.0);
}

TEST(SurfScanEngine, FailedBlockIsRecordedPostedAtOnceAndTheScanGoesOn) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 8 * 128);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  host.MsPerBlock = 10;
  host.BadFirst = 300;  // inside block 2 [256, 384)
  host.BadLast = 300;
  engine.Run(host);

  EXPECT_EQ(host.Commands.size(), 8u);
  ASSERT_EQ(host.Batches.size(), 2u);
  ASSERT_EQ(host.Batches[0].size(), 3u);
  const TSurfScanRecord failed = host.Batches[0][2];
  EXPECT_EQ(failed.LBA, 256);
  // A failed block gets TimeMs -1.
  EXPECT_EQ(failed.TimeMs, -1);
  EXPECT_TRUE(failed.Error);
  EXPECT_EQ(failed.Processed, 256);  // the failed block adds nothing
  // The batch holding the failure is timed as 65535 ms whatever the clock says.
  EXPECT_DOUBLE_EQ(host.Speeds[0], 3 * 0.0625 * 1000.0 / 65535.0);
  EXPECT_EQ(host.Batches[1].size(), 5u);
  // Every block but the failed one counts: 7 of 8.
  EXPECT_EQ(engine.ProcessedSectors(), 7 * 128);
  EXPECT_TRUE(engine.IsFinished());
}

// With the range's last blocks failing, the run still ends after one pass over the range and no
// command leaves it, in every order.
TEST(SurfScanEngine, FailuresDoNotMakeARunGoOnPastItsRange) {
  for (TScanDestination order : {sdDirect, sdReverse, sdButterfly, sdRandom}) {
    SCOPED_TRACE(static_cast<int>(order));
    TSurfScanEngine engine;
    engine.ScanOptions = Range(1000, 1000 + 20 * 128 + 7, order);
    engine.Prepare(512, kDriveSectors, true);
    FakeHost host;
    host.MsPerBlock = 1;
    host.BadFirst = 1000;
    // The range is 20 full blocks plus 7 sectors, 21 blocks in all, and all of them fail.
    host.BadLast = 1000 + 20 * 128 + 6;  // every sector of the range
    engine.Run(host);

    // Exactly one command per block shows the failures did not add extra passes.
    EXPECT_EQ(host.Commands.size(), 21u);
    for (const auto& command : host.Commands) {
      ASSERT_GE(command.LBA, 1000);
      ASSERT_GE(command.Count, 1u);
      ASSERT_LE(command.LBA + command.Count, 1000 + 20 * 128 + 7);
    }
    EXPECT_EQ(host.AllRecords().size(), 21u);
    EXPECT_EQ(engine.ProcessedSectors(), 0);
    EXPECT_TRUE(engine.IsFinished());
  }
}

TEST(SurfScanEngine, RangeIsCutToTheDrive) {
  TSurfScanEngine engine;
  // Start -500 is raised to 0 and end 10000 is cut to 1000. Sixteen-sector blocks give ceil(1000 /
  // 16) = 63 commands; reverse order starts at 984 and ends with the 8-sector remainder at 0.
  engine.ScanOptions = Range(-500, 10'000, sdReverse);
  engine.Prepare(4096, 1000, true);  // 16 sectors a block, 1000 sectors
  FakeHost host;
  engine.Run(host);
  ASSERT_EQ(host.Commands.size(), 63u);
  EXPECT_EQ(host.Commands.front().LBA, 1000 - 16);
  EXPECT_EQ(host.Commands.back().LBA, 0);
  EXPECT_EQ(host.Commands.back().Count, 1000u - 62 * 16);
}

TEST(SurfScanEngine, EmptyOrInvertedRangeEndsAtOnceWithoutABatch) {
  // One empty range and one with its start past its end.
  for (auto [start, end] : {std::pair<int64_t, int64_t>{500, 500}, {900, 100}}) {
    TSurfScanEngine engine;
    engine.ScanOptions = Range(start, end);
    engine.Prepare(512, kDriveSectors, true);
    // Prepare alone already marks such a range finished.
    EXPECT_TRUE(engine.IsFinished());
    FakeHost host;
    engine.Run(host);
    EXPECT_TRUE(host.Commands.empty());
    EXPECT_TRUE(host.Batches.empty());
  }
}

TEST(SurfScanEngine, SectorsPerBlockComesFromTheSectorSize) {
  struct Case {
    uint32_t BlockSize;
    uint32_t SectorsPerBlock;
  };
  // 65536 bytes divided by the sector size, rounded down: 520 gives 126. A 1-byte sector gives
  // 65535, not 65536.
  for (Case c : {Case{512, 128}, Case{4096, 16}, Case{520, 126}, Case{65536, 1}, Case{1, 65535}}) {
    EXPECT_EQ(SectorsPerBlockFor(c.BlockSize), c.SectorsPerBlock) << c.BlockSize;
  }
  // Zero and sizes above 65536 are refused, and the message names the size.
  for (uint32_t bad : {0u, 65537u, 1u << 20}) {
    TSurfScanEngine engine;
    engine.ScanOptions = Range(0, 1000);
    try {
      engine.Prepare(bad, kDriveSectors, true);
      ADD_FAILURE() << "block size " << bad << " was accepted";
    } catch (const EKDError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Invalid sector size " + std::to_string(bad)));
    }
  }
}

TEST(SurfScanEngine, UnknownOrderOrOperationRefusesToStart) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 1000);
  // Each bad field is set alone on fresh options, so one throw cannot hide the other.
  engine.ScanOptions.ScanDestination = static_cast<TScanDestination>(4);
  EXPECT_THROW(engine.Prepare(512, kDriveSectors, true), EKDError);
  engine.ScanOptions = Range(0, 1000);
  engine.ScanOptions.OperationType = static_cast<TScanOperation>(2);
  EXPECT_THROW(engine.Prepare(512, kDriveSectors, true), EKDError);
}

// A pause noticed right after a command drops that block and the unposted records; the resumed
// run scans the dropped block again, counts every block once and finishes the range.
TEST(SurfScanEngine, PauseAndResumeGoOnFromTheStoredPosition) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 10 * 128);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  host.MsPerBlock = 100;
  // The stop is seen right after the fifth command (block 4) and only then.
  host.StopAfter = 5;
  host.StopAfterCommand = true;
  engine.Run(host);

  // Blocks 0-2 were posted, block 3 was recorded but not posted, block 4 was read unrecorded.
  ASSERT_EQ(host.Batches.size(), 1u);
  // The position rests on block 4, the block read but dropped, and the count covers blocks 0 to 3.
  EXPECT_EQ(engine.CurrentLBA(), 4 * 128);
  EXPECT_EQ(engine.ProcessedSectors(), 4 * 128);
  EXPECT_FALSE(engine.IsFinished());

  host.StopAfter = -1;
  // false keeps the stored position and processed count instead of restarting.
  engine.Prepare(512, kDriveSectors, false);
  engine.Run(host);

  std::vector<int64_t> lbas;
  for (const auto& command : host.Commands) lbas.push_back(command.LBA / 128);
  // Block 4 appears twice: once dropped by the pause and once read again.
  EXPECT_THAT(lbas, ElementsAre(0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(engine.ProcessedSectors(), 10 * 128);
  EXPECT_TRUE(engine.IsFinished());
  EXPECT_EQ(host.AllRecords().front().LBA, 0);
  EXPECT_EQ(host.AllRecords().back().Processed, 10 * 128);
  EXPECT_EQ(host.Seeds, 2) << "every run draws a new seed";

  // A fresh start begins again at the first block.
  engine.Prepare(512, kDriveSectors, true);
  EXPECT_EQ(engine.CurrentLBA(), 0);
  EXPECT_EQ(engine.ProcessedSectors(), 0);
}

TEST(SurfScanEngine, PausedRandomRunReadsItsPendingBlockAgainThenDrawsWithANewSeed) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 50 * 128, sdRandom);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  // Stops right after the third random command; that block becomes the stored position.
  host.StopAfter = 3;
  host.StopAfterCommand = true;
  engine.Run(host);
  const int64_t pending = host.Commands.back().LBA;
  EXPECT_EQ(engine.CurrentLBA(), pending);

  host.StopAfter = -1;
  engine.Prepare(512, kDriveSectors, false);
  engine.Run(host);
  ASSERT_EQ(host.Commands.size(), 51u);
  // Commands[3] is the first command of the resumed run.
  EXPECT_EQ(host.Commands[3].LBA, pending);
  EXPECT_TRUE(engine.IsFinished());
}

TEST(SurfScanEngine, ErrorWhileHandingOverABatchEndsTheRunAndKeepsThePosition) {
  TSurfScanEngine engine;
  engine.ScanOptions = Range(0, 10 * 128);
  engine.Prepare(512, kDriveSectors, true);
  FakeHost host;
  // 300 ms per block closes a batch after the first block, so the throwing post comes after one
  // command.
  host.MsPerBlock = 300;
  host.OnPost = [](const TSurfScanData&) { throw EKDError("window gone"); };
  EXPECT_THROW(engine.Run(host), EKDError);
  EXPECT_EQ(host.Commands.size(), 1u);
  // The block whose post threw still moves the position past it.
  EXPECT_EQ(engine.CurrentLBA(), 128);

  host.OnPost = nullptr;
  engine.Prepare(512, kDriveSectors, false);
  engine.Run(host);
  // One command from the failed run plus nine from the resumed one.
  EXPECT_EQ(host.Commands.size(), 10u);
  EXPECT_TRUE(engine.IsFinished());
}

TEST(SurfScanTypes, BatchSpeedIsMegabytesPerSecond) {
  struct Case {
    int Records;
    uint32_t SectorsPerBlock, BlockSize;
    uint64_t Ms;
    double Expected;
  };
  // 16 blocks of 64 KiB is 1 MiB in 1000 ms, so 1.0; 0 ms counts as 1 ms (2 * 0.0625 * 1000 =
  // 125); no records give 0.
  for (Case c : {Case{16, 128, 512, 1000, 1.0}, Case{16, 16, 4096, 1000, 1.0},
                 Case{3, 128, 512, 65535, 0.1875 * 1000 / 65535}, Case{2, 128, 512, 0, 125.0},
                 Case{0, 128, 512, 0, 0.0}}) {
    EXPECT_DOUBLE_EQ(BatchSpeed(c.Records, c.SectorsPerBlock, c.BlockSize, c.Ms), c.Expected)
        << c.Records << " blocks in " << c.Ms << " ms";
  }
}

TEST(SurfScanTypes, ClearEmptiesTheBatchAndItsSpeed) {
  TSurfScanData data;
  // The fields are LBA, TimeMs, Error and Processed, in that order.
  data.Add(TSurfScanRecord{7, 3, false, 128});
  data.Speed = 12.5;
  EXPECT_EQ(data.Records(0).LBA, 7);
  data.Clear();
  EXPECT_EQ(data.Count(), 0);
  EXPECT_EQ(data.Speed, 0);
}

TEST(SurfScanTypes, TimingClassBoundsAreInclusive) {
  struct Case {
    int32_t TimeMs;
    bool Error;
    TTimingClass Class;
  };
  // Each upper bound belongs to its own class (10 is tc10ms, 11 is tc20ms). Error outranks any
  // time, and -1 without an error is tcNone.
  for (Case c :
       {Case{0, false, tc10ms}, Case{10, false, tc10ms}, Case{11, false, tc20ms},
        Case{20, false, tc20ms}, Case{21, false, tc50ms}, Case{50, false, tc50ms},
        Case{51, false, tc150ms}, Case{150, false, tc150ms}, Case{151, false, tc500ms},
        Case{500, false, tc500ms}, Case{501, false, tcMore500ms}, Case{2000000, false, tcMore500ms},
        Case{-1, false, tcNone}, Case{-1, true, tcError}, Case{5, true, tcError}}) {
    EXPECT_EQ(TimingClassOf(c.TimeMs, c.Error), c.Class) << c.TimeMs << " ms, error " << c.Error;
  }
  EXPECT_STREQ(TimingClassLegend(tc10ms), "< 10 ms");
  EXPECT_STREQ(TimingClassLegend(tcMore500ms), "> 500 ms");
  EXPECT_STREQ(TimingClassLegend(tcError), "Error");
}

}  // namespace
}  // namespace kd
