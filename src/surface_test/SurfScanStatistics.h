// What the surface test shows about a run: the blocks per timing class and the current,
// average, maximum and minimum speed, kept batch by batch. The window and the command line
// compute them the same way.
//
//   average   (average + speed) / 2 once the average is above 0, else the batch's speed: a
//             running value in which each older batch weighs half as much, not the mean
//   maximum   the fastest batch
//   minimum   the slowest batch above 0 (a batch of speed 0 is taken only while the minimum is
//             still 0)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "surface_test/SurfScanTypes.h"

namespace kd {

class TSurfScanStatistics {
 public:
  std::array<int32_t, kTimingClassCount> BucketCounts{};
  double CurrentSpeed = 0;
  double AverageSpeed = 0;
  double MaxSpeed = 0;
  double MinSpeed = 0;

  // Back to the state of a new run.
  void Reset();
  // Counts a record in its timing class and returns the class; a negative time without the
  // error flag counts nowhere (tcNone).
  TTimingClass CountRecord(const TSurfScanRecord& record);
  // Takes a batch's speed into the current, average, maximum and minimum values.
  void AddBatchSpeed(double speed);
  // Both of the above for every record of a batch and its speed.
  void AddBatch(const TSurfScanData& data);
};

// x rounded to two decimals, halves to even (x * 100 rounded to the nearest integer, / 100).
double RoundTo2(double x);

// A speed as the surface test shows it: RoundTo2, then the general form with up to 15
// significant digits and '.' as the decimal separator ("12.5", "0", "118.74").
std::string SpeedText(double speed);

// Position of a progress bar of `barMax` steps: barMax * processed div (end - start) in 64-bit
// integer arithmetic, kept within 0 .. barMax; 0 for an empty range.
int ProgressPosition(int64_t processed, int64_t start, int64_t end, int barMax = 10000);

// Decides which records of a run become chart points: about one per pixel of the chart's width
// (a record whose processed count has moved on by more than one pixel's worth of sectors since
// the last point), and every failed block (at speed 0). The first record of a run always gets
// one.
//
// A butterfly run visits the lower and the upper half of its range in turn, so its points are
// thinned per half, each half against its own last point and at half the pace (each half gains
// one block of position for two blocks processed). Thinning both halves against one last point
// would, whenever the step between points is an even number of blocks, put every point in the
// same half and leave the other without a line.
class TChartPointFilter {
 public:
  // A new run of `order` over [start, end).
  void Reset(TScanDestination order = sdDirect, int64_t start = 0, int64_t end = 0);
  // True when the record gets a point; `pixelsPerSector` is the chart's width over the run's
  // range (PixelsPerSector).
  bool Take(const TSurfScanRecord& record, double pixelsPerSector);

  // Processed count of the last point taken (of either half).
  int64_t LastPointProcessed() const { return FLastPointProcessed; }

 private:
  static constexpr int64_t kNoPoint = -100000000;
  int64_t FLastPointProcessed = kNoPoint;
  // Butterfly only: the middle of the range and the last point of each half.
  bool FHalves = false;
  int64_t FMiddle = 0;
  int64_t FLastInHalf[2] = {kNoPoint, kNoPoint};
};

// `pixels` / (end - start) in floating point; 0 for an empty range.
double PixelsPerSector(double pixels, int64_t start, int64_t end);

}  // namespace kd
