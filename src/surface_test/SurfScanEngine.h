// The surface scan's loop, apart from the thread that runs it and the drive it reads.
//
// The scan thread owns one engine and puts its own drive, stop flags, window and clock behind
// ISurfScanHost; tests and the command line do the same with their own hosts.
//
// A run scans the blocks of TScanBlockSequence one by one, times each block from the end of the
// previous one, and collects one TSurfScanRecord per block into ScanData. A batch is handed to
// the host once its blocks took 300 ms or more, at once after a failed block, and at the end of
// the range. A failed block (any std::exception from ScanBlock but ESurfScanAbort) becomes an
// error record and the scan goes on; the run ends after BlockCount blocks, whatever became of
// each of them.
//
// Pause and resume: the position is the index of the next block. It advances when a block's
// record is added to the batch, so a block read just before a pause was noticed is read again on
// resume and is counted once. Records of a batch not yet handed over when the run stops or
// pauses are dropped.
#pragma once

#include <cstdint>
#include <random>

#include "foundation/KDError.h"
#include "surface_test/ScanBlockSequence.h"
#include "surface_test/SurfScanTypes.h"

namespace kd {

// Raised by ScanBlock when no further block can be scanned at all (the drive has left the
// device list): the run ends with this error, as with an error of PostScanData, instead of
// failing the block and every block after it.
class ESurfScanAbort : public EKDError {
 public:
  using EKDError::EKDError;
};

class ISurfScanHost {
 public:
  virtual ~ISurfScanHost() = default;
  // Reads or verifies `count` sectors from `lba`; raises when the command fails.
  virtual void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count) = 0;
  // True once the run is to end: paused, stopped, or the thread is told to terminate.
  virtual bool MustStop() = 0;
  // Hands a batch over; the engine clears it when this returns. An error raised here ends the run.
  virtual void PostScanData(TSurfScanData& data) = 0;
  // A monotonic millisecond clock.
  virtual uint64_t TickCount();
  // Seed of the random order, drawn at the beginning of every run (fresh or resumed).
  virtual uint64_t NewSeed();
};

class TSurfScanEngine {
 public:
  // Batches are handed over once their blocks took this long.
  static constexpr uint64_t kBatchMs = 300;
  // The elapsed time a failed block gives its batch: the batch is handed over at once.
  static constexpr uint64_t kFailedBlockMs = 65535;

  TSurfScanOptions ScanOptions;

  // Readies a run for a drive with `blockSize`-byte sectors and `sectorCount` sectors: derives
  // SectorsPerBlock (raising EKDError for a block size of 0 or above 65536) and the block
  // sequence of ScanOptions, the range cut to the drive [0, sectorCount). A fresh start begins at
  // the first block with nothing processed; otherwise the run goes on from where it stopped.
  // Raises EKDError for an operation or order outside the known values.
  void Prepare(uint32_t blockSize, uint64_t sectorCount, bool freshStart);

  // Scans until the range is covered or host.MustStop(). Errors of PostScanData propagate; the
  // position stays where the run got to.
  void Run(ISurfScanHost& host);

  // Every block of the range has been scanned (or has failed).
  bool IsFinished() const { return FBlocksDone >= FSequence.BlockCount(); }

  // First LBA of the next block (the start of the range when no block is pending).
  int64_t CurrentLBA() const;
  uint32_t SectorsPerBlock() const { return FSectorsPerBlock; }
  // Sectors of the blocks read or verified without error, SectorsPerBlock a block.
  int64_t ProcessedSectors() const { return FProcessedSectors; }
  int64_t BlocksDone() const { return FBlocksDone; }
  const TScanBlockSequence& Sequence() const { return FSequence; }
  TSurfScanData& ScanData() { return FScanData; }

 private:
  TScanBlock NextBlock();
  void Advance();
  void Post(ISurfScanHost& host, uint64_t elapsedMs);

  TScanBlockSequence FSequence;
  uint32_t FSectorsPerBlock = 0;
  uint32_t FBlockSize = 0;
  int64_t FBlocksDone = 0;
  int64_t FProcessedSectors = 0;
  TScanBlock FPending;  // the next block, once drawn
  bool FHavePending = false;
  std::mt19937_64 FRandom;
  TSurfScanData FScanData;
};

}  // namespace kd
