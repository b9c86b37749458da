#include "surface_test/SurfScanStatistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kd {
namespace {

TEST(SurfScanStatistics, SpeedsAcrossBatches) {
  struct Step {
    double Speed;
    double Average, Max, Min;
  };
  // The average halves the weight of every older batch; the minimum takes 0 only while it is
  // still 0 and ignores it afterwards.
  const Step steps[] = {
      {0, 0, 0, 0},
      {40, 40, 40, 40},
      {80, 60, 80, 40},
      {0.001, 30.0005, 80, 0.001},
      {0, 15.00025, 80, 0.001},
      {120, 67.500125, 120, 0.001},
  };
  TSurfScanStatistics s;
  for (const Step& step : steps) {
    s.AddBatchSpeed(step.Speed);
    EXPECT_DOUBLE_EQ(s.CurrentSpeed, step.Speed);
    EXPECT_DOUBLE_EQ(s.AverageSpeed, step.Average) << "after " << step.Speed;
    EXPECT_DOUBLE_EQ(s.MaxSpeed, step.Max) << "after " << step.Speed;
    EXPECT_DOUBLE_EQ(s.MinSpeed, step.Min) << "after " << step.Speed;
  }
  s.Reset();
  EXPECT_EQ(s.AverageSpeed, 0);
  EXPECT_EQ(s.MinSpeed, 0);
}

TEST(SurfScanStatistics, RecordsCountInTheirTimingClass) {
  TSurfScanData batch;
  for (TSurfScanRecord r :
       {TSurfScanRecord{0, 3, false, 128}, TSurfScanRecord{128, 10, false, 256},
        TSurfScanRecord{256, 11, false, 384}, TSurfScanRecord{384, 600, false, 512},
        TSurfScanRecord{512, -1, true, 512}, TSurfScanRecord{640, 5, true, 512},
        TSurfScanRecord{768, -1, false, 512}}) {
    batch.Add(r);
  }
  batch.Speed = 12.5;
  TSurfScanStatistics s;
  s.AddBatch(batch);
  EXPECT_EQ(s.BucketCounts, (std::array<int32_t, kTimingClassCount>{2, 1, 0, 0, 0, 1, 2}));
  EXPECT_EQ(s.AverageSpeed, 12.5);
}

TEST(SurfScanStatistics, RoundTo2RoundsHalvesToEvenAndSpeedTextIsPlain) {
  struct Case {
    double X, Rounded;
    const char* Text;
  };
  for (Case c : {Case{0, 0, "0"}, Case{12.5, 12.5, "12.5"}, Case{118.744, 118.74, "118.74"},
                 Case{0.125, 0.12, "0.12"}, Case{0.375, 0.38, "0.38"}, Case{2.5e-3, 0, "0"},
                 Case{1234567.891, 1234567.89, "1234567.89"}}) {
    EXPECT_DOUBLE_EQ(RoundTo2(c.X), c.Rounded) << c.X;
    EXPECT_EQ(SpeedText(c.X), c.Text) << c.X;
  }
}

TEST(SurfScanStatistics, ProgressPositionIsIntegerAndBounded) {
  struct Case {
    int64_t Processed, Start, End;
    int Position;
  };
  for (Case c : {Case{0, 0, 1000, 0}, Case{128, 0, 1000, 1280}, Case{999, 0, 1000, 9990},
                 Case{1024, 0, 1000, 10000}, Case{500, 100, 100, 0}, Case{500, 900, 100, 0},
                 Case{int64_t(1) << 32, 0, (int64_t(1) << 32) + 1, 9999}}) {
    EXPECT_EQ(ProgressPosition(c.Processed, c.Start, c.End), c.Position)
        << c.Processed << " of [" << c.Start << ", " << c.End << ")";
  }
}

// About one point per pixel: on a 100-pixel chart over 12800 sectors a point every 128+ sectors
// of progress; the first record and every failed block always get one.
TEST(SurfScanStatistics, ChartPointsAboutOnePerPixelAndEveryFailure) {
  TChartPointFilter filter;
  const double scale = PixelsPerSector(100, 0, 12800);
  EXPECT_DOUBLE_EQ(scale, 100.0 / 12800);
  std::vector<bool> taken;
  for (TSurfScanRecord r :
       {TSurfScanRecord{0, 1, false, 64}, TSurfScanRecord{64, 1, false, 128},
        TSurfScanRecord{128, 1, false, 192}, TSurfScanRecord{192, 1, false, 256},
        TSurfScanRecord{256, -1, true, 256}, TSurfScanRecord{320, 1, false, 320}}) {
    taken.push_back(filter.Take(r, scale));
  }
  EXPECT_EQ(taken, (std::vector<bool>{true, false, false, true, true, false}));
  EXPECT_EQ(filter.LastPointProcessed(), 256);
  filter.Reset();
  EXPECT_TRUE(filter.Take(TSurfScanRecord{0, 1, false, 64}, scale)) << "a new run starts again";
  // A range narrower than the chart: every block.
  const double wide = PixelsPerSector(600, 0, 5 * 64);
  filter.Reset();
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(filter.Take(TSurfScanRecord{0, 1, false, i * 64}, wide));
  EXPECT_EQ(PixelsPerSector(600, 50, 50), 0);
}

// A butterfly run on a 64-pixel chart over 200 blocks: a point every 4 blocks processed (an even
// step) would land every point in the lower half. Each half gets its own line of about one point
// per pixel of its width.
TEST(SurfScanStatistics, ButterflyChartPointsCoverBothHalves) {
  const int64_t blocks = 200, end = blocks * 128;
  const double scale = PixelsPerSector(64, 0, end);
  TChartPointFilter filter;
  filter.Reset(sdButterfly, 0, end);
  int points[2] = {0, 0};
  for (int64_t k = 0; k < blocks; ++k) {
    const int64_t lba = k % 2 == 0 ? k / 2 * 128 : end - (k / 2 + 1) * 128;
    if (filter.Take(TSurfScanRecord{lba, 1, false, (k + 1) * 128}, scale)) ++points[lba >= end / 2];
  }
  for (int half : {0, 1}) {
    EXPECT_GE(points[half], 20) << "half " << half;
    EXPECT_LE(points[half], 40) << "half " << half;
  }
}

}  // namespace
}  // namespace kd
