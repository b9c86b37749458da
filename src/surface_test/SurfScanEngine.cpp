/*
 * Prepare checks the options and builds the block sequence for the drive. Run then loops:
 * NextBlock draws the block or keeps the pending one, the host scans it, a record is added,
 * Advance moves the index, and Post hands a batch over once enough time has gathered. FPending and
 * FHavePending carry the drawn block across a stop, so CurrentLBA and the next Run see the same
 * block.
 */
#include "surface_test/SurfScanEngine.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "foundation/KDError.h"

namespace kd {

uint64_t ISurfScanHost::TickCount() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t ISurfScanHost::NewSeed() {
  using namespace std::chrono;
  return static_cast<uint64_t>(system_clock::now().time_since_epoch().count());
}

void TSurfScanEngine::Prepare(uint32_t blockSize, uint64_t sectorCount, bool freshStart) {
  if (ScanOptions.OperationType > soVerify) {
    throw EKDError(Format("Unknown surface test operation %u", ScanOptions.OperationType));
  }
  if (ScanOptions.ScanDestination > sdRandom) {
    throw EKDError(Format("Unknown surface test order %u", ScanOptions.ScanDestination));
  }
  FSectorsPerBlock = SectorsPerBlockFor(blockSize);
  FBlockSize = blockSize;

  // A sector count above the int64 maximum is cut down to that maximum. For example, StartLBA -5
  // becomes 0, and EndLBA 2000 on a 1000-sector drive becomes 1000.
  const int64_t driveEnd = static_cast<int64_t>(
      std::min<uint64_t>(sectorCount, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  const int64_t start = std::max<int64_t>(ScanOptions.StartLBA, 0);
  const int64_t end = std::min(ScanOptions.EndLBA, driveEnd);
  FSequence = TScanBlockSequence(ScanOptions.ScanDestination, start, end, FSectorsPerBlock);

  if (freshStart) {
    FBlocksDone = 0;
    FProcessedSectors = 0;
    FHavePending = false;
  } else {
    // The options may have changed while paused: keep the count, not a block of another range.
    FBlocksDone = std::min(FBlocksDone, FSequence.BlockCount());
    // A pending block survives only if it still lies inside the new range and fits the new block
    // size.
    FHavePending = FHavePending && FPending.LBA >= FSequence.Start() &&
                   FPending.LBA + FPending.Count <= FSequence.End() &&
                   FPending.Count <= FSectorsPerBlock;
  }
  FScanData.Clear();
}

int64_t TSurfScanEngine::CurrentLBA() const {
  if (FHavePending) return FPending.LBA;
  // A random run has no position that follows from the index, so the start of the range stands for
  // it.
  if (IsFinished() || FSequence.Order() == sdRandom) return FSequence.Start();
  // Block reads the generator only for random runs, and those returned on the line above.
  std::mt19937_64 unused;
  return FSequence.Block(FBlocksDone, unused).LBA;
}

TScanBlock TSurfScanEngine::NextBlock() {
  if (!FHavePending) {
    // The block is drawn only once. If a run stops after the command, this same block is scanned
    // again instead of a fresh draw.
    FPending = FSequence.Block(FBlocksDone, FRandom);
    FHavePending = true;
  }
  return FPending;
}

void TSurfScanEngine::Advance() {
  ++FBlocksDone;
  FHavePending = false;
}

void TSurfScanEngine::Post(ISurfScanHost& host, uint64_t elapsedMs) {
  FScanData.Speed = BatchSpeed(FScanData.Count(), FSectorsPerBlock, FBlockSize, elapsedMs);
  host.PostScanData(FScanData);
  FScanData.Clear();
}

void TSurfScanEngine::Run(ISurfScanHost& host) {
  FRandom.seed(host.NewSeed());
  uint64_t t0 = host.TickCount();
  FScanData.Clear();
  uint64_t elapsed = 0;

  for (;;) {
    if (IsFinished()) {
      if (FScanData.Count() > 0) Post(host, elapsed);
      return;
    }
    if (host.MustStop()) return;

    const TScanBlock block = NextBlock();
    TSurfScanRecord record;
    record.LBA = block.LBA;
    try {
      host.ScanBlock(ScanOptions.OperationType, block.LBA, block.Count);
      // Noticed right after the command: the block gets no record and is scanned again on resume.
      if (host.MustStop()) return;
      const uint64_t t1 = host.TickCount();
      // The time since t0 covers the command and the checks that follow it, but not the previous
      // Post, because t0 is reset after that.
      const uint64_t took = t1 - t0;
      record.TimeMs = static_cast<int32_t>(
          std::min<uint64_t>(took, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
      // A short last block still counts as a whole block, so the count can pass the range length.
      FProcessedSectors += FSectorsPerBlock;
      record.Processed = FProcessedSectors;
      FScanData.Add(record);
      elapsed += took;
    } catch (const ESurfScanAbort&) {
      // An abort gets no error record; it ends the run.
      throw;
    } catch (const std::exception&) {
      record.TimeMs = -1;
      record.Error = true;
      record.Processed = FProcessedSectors;
      FScanData.Add(record);
      // The elapsed time is set rather than added, and 65535 is at least kBatchMs, so the batch
      // holding the error is posted at once.
      elapsed = kFailedBlockMs;
    }
    Advance();

    if (host.MustStop()) return;
    if (elapsed >= kBatchMs) {
      Post(host, elapsed);
      elapsed = 0;
    }
    if (host.MustStop()) return;
    t0 = host.TickCount();
  }
}

}  // namespace kd
