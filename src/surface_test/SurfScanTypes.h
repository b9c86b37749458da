// The records a surface scan works with: its options, one record per scanned block, and the
// batch of records that the scan hands to whoever shows it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/RecordLists.h"

namespace kd {

enum TScanOperation : uint8_t { soRead = 0, soVerify = 1 };

// The order in which the blocks of the range are visited.
enum TScanDestination : uint8_t { sdDirect = 0, sdReverse = 1, sdButterfly = 2, sdRandom = 3 };

// A scan's options. The window, the options dialog and the scan thread each hold a copy.
struct TSurfScanOptions {
  int64_t StartLBA = 0;
  int64_t EndLBA = 0;  // the scan covers [StartLBA, EndLBA)
  int64_t MaxLBA = 0;  // the drive's sector count - 1; the dialog's upper bound for EndLBA
  TScanOperation OperationType = soRead;
  std::string OperationName;  // caption of the operation, used in the chart legend
  TScanDestination ScanDestination = sdDirect;
  std::string ScanDestinationName;  // caption of the order
};

// One scanned block.
struct TSurfScanRecord {
  int64_t LBA = 0;        // first LBA of the block
  int32_t TimeMs = 0;     // milliseconds the block took; -1 when it failed
  bool Error = false;     // the block failed
  int64_t Processed = 0;  // sectors read or verified without error, including this block
};

// A batch of block records and the speed over the batch in Mb/s (1 Mb = 1 048 576 bytes).
class TSurfScanData : public TRecordList {
 public:
  TSurfScanData() : TRecordList(sizeof(TSurfScanRecord)) {}

  double Speed = 0;

  TSurfScanRecord Records(int index) const { return Get<TSurfScanRecord>(index); }
  // Empties the batch and sets Speed to 0.
  void Clear() override;
};

// The scan reads blocks of at most this many bytes.
inline constexpr uint32_t kScanBlockBytes = 65536;
// The most sectors one command transfers (its transfer length is 16 bits).
inline constexpr uint32_t kMaxSectorsPerCommand = 65535;

// Sectors per scan block for a drive's sector size: 65536 div blockSize (128 for 512-byte
// sectors, 16 for 4096-byte ones), at most 65535, the most one READ(10) or VERIFY(10) carries
// (a 1-byte sector would give 65536). A size of 0 (the drive's capacity could not be read) or
// above 65536 gives no usable block; that raises EKDError "Invalid sector size <n>: the surface
// test needs sectors of 1 to 65536 bytes".
uint32_t SectorsPerBlockFor(uint32_t blockSize);

// Speed of a batch in Mb/s: `records` blocks of `sectorsPerBlock` sectors of `blockSize` bytes in
// `elapsedMs`. A batch that took less than one millisecond tick counts as 1 ms, so the result is
// always finite.
double BatchSpeed(int records, uint32_t sectorsPerBlock, uint32_t blockSize, uint64_t elapsedMs);

// The seven timing classes of a scanned block, the order of the counters and colour pickers.
enum TTimingClass : uint8_t {
  tc10ms = 0,   // 0 to 10 ms
  tc20ms,       // 11 to 20 ms
  tc50ms,       // 21 to 50 ms
  tc150ms,      // 51 to 150 ms
  tc500ms,      // 151 to 500 ms
  tcMore500ms,  // 501 ms and more
  tcError,      // failed block
  tcNone,       // no class: a negative time without the error flag
};

inline constexpr int kTimingClassCount = 7;  // tc10ms .. tcError

// The class of a block: the error flag wins over any time; bounds are inclusive (10 ms is still
// "< 10 ms", 500 ms still "< 500 ms").
TTimingClass TimingClassOf(int32_t timeMs, bool error);

// Legend text of a class ("< 10 ms" ... "> 500 ms", "Error"); empty for tcNone.
const char* TimingClassLegend(TTimingClass timingClass);

}  // namespace kd
