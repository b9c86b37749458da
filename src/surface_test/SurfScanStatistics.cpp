#include "surface_test/SurfScanStatistics.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>

namespace kd {

void TSurfScanStatistics::Reset() {
  *this = TSurfScanStatistics();
}

TTimingClass TSurfScanStatistics::CountRecord(const TSurfScanRecord& record) {
  const TTimingClass timingClass = TimingClassOf(record.TimeMs, record.Error);
  if (timingClass < kTimingClassCount) ++BucketCounts[timingClass];
  return timingClass;
}

void TSurfScanStatistics::AddBatchSpeed(double speed) {
  CurrentSpeed = speed;
  AverageSpeed = AverageSpeed > 0 ? (AverageSpeed + speed) / 2 : speed;
  if (MaxSpeed < speed) MaxSpeed = speed;
  if ((speed > 0 && MinSpeed > speed) || MinSpeed == 0) MinSpeed = speed;
}

void TSurfScanStatistics::AddBatch(const TSurfScanData& data) {
  for (int i = 0; i < data.Count(); ++i) CountRecord(data.Records(i));
  AddBatchSpeed(data.Speed);
}

double RoundTo2(double x) {
  // nearbyint rounds in the current mode; the program never leaves the default, to nearest with
  // halves to even, but say so rather than rely on it.
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(x * 100) / 100;
  std::fesetround(previous);
  return rounded;
}

std::string SpeedText(double speed) {
  // to_chars ignores the C locale, which a Qt program sets from the environment.
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, RoundTo2(speed), std::chars_format::general, 15);
  return std::string(text, result.ptr);
}

int ProgressPosition(int64_t processed, int64_t start, int64_t end, int barMax) {
  if (end <= start) return 0;
  // The last block counts whole even when it is short, so the count may pass the range.
  return static_cast<int>(
      std::clamp<int64_t>(int64_t{barMax} * processed / (end - start), 0, barMax));
}

void TChartPointFilter::Reset(TScanDestination order, int64_t start, int64_t end) {
  FLastPointProcessed = kNoPoint;
  FHalves = order == sdButterfly;
  FMiddle = start + (end > start ? (end - start) / 2 : 0);
  FLastInHalf[0] = FLastInHalf[1] = kNoPoint;
}

bool TChartPointFilter::Take(const TSurfScanRecord& record, double pixelsPerSector) {
  if (record.Error) return true;
  int64_t& last = FHalves ? FLastInHalf[record.LBA >= FMiddle ? 1 : 0] : FLastPointProcessed;
  const double pace = FHalves ? 0.5 : 1.0;
  if (static_cast<double>(record.Processed - last) * pixelsPerSector * pace > 1.0) {
    last = record.Processed;
    FLastPointProcessed = record.Processed;
    return true;
  }
  return false;
}

double PixelsPerSector(double pixels, int64_t start, int64_t end) {
  return end > start ? pixels / static_cast<double>(end - start) : 0;
}

}  // namespace kd
