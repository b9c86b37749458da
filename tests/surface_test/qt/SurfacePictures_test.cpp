// Pictures and paint timings of the surface test widgets, for a person to look at. These do not
// run with the test suite; run them by hand (one command line):
//   QT_QPA_PLATFORM=offscreen tests_surface_test_gui --gtest_also_run_disabled_tests
//       --gtest_filter='SurfacePictures.*'
// PNGs go to $RODAR_PICTURE_DIR (default: the current directory).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "surface_test/SurfScanEngine.h"
#include "surface_test/qt/FixedMap.h"
#include "surface_test/qt/KDPerfomanceChart.h"
#include "surface_test/qt/QtTestApp.h"
#include "surface_test/qt/TimingMapMapItem.h"

namespace kd {
namespace {

QString PictureDir() {
  const char* dir = std::getenv("RODAR_PICTURE_DIR");
  return QString::fromLocal8Bit(dir && *dir ? dir : ".");
}

constexpr int64_t kDemoSectors = 20'000'000;

// A hard disk of 20 000 000 sectors: 120 Mb/s at the outer tracks down to 60 at the inner ones,
// blocks here and there that take a few re-reads, and an unreadable range, on a microsecond clock.
struct DemoDrive : ISurfScanHost {
  uint64_t NowUs = 0;
  uint64_t Seed = 7;
  uint64_t Spread = 2'000'000;  // one block in Spread / 2000 is slow

  void ScanBlock(TScanOperation, int64_t lba, uint32_t count) override {
    const double mbs =
        120.0 - 60.0 * double(lba) / double(kDemoSectors) + 4.0 * std::sin(double(lba) / 90000.0);
    NowUs += uint64_t(count * 512.0 / (mbs * 1048576.0) * 1e6);
    const uint64_t block = uint64_t(lba / 128) * 2654435761u % Spread;  // scattered, repeatable
    if (block < 2000) NowUs += 11000 + block * 10;                      // 11 .. 31 ms
    if (block < 300) NowUs += 40000 + block * 400;                      // 51 .. 190 ms
    if (block < 40) NowUs += 300000 + block * 10000;                    // 350 .. 750 ms
    if (lba >= 13'000'000 && lba < 13'000'900) {
      NowUs += 700000;
      throw std::runtime_error("Medium error");
    }
  }
  bool MustStop() override { return false; }
  void PostScanData(TSurfScanData& data) override { OnBatch(data); }
  uint64_t TickCount() override { return NowUs / 1000; }
  uint64_t NewSeed() override { return Seed++; }

  std::function<void(const TSurfScanData&)> OnBatch;
};

// Feeds a run into the chart and the map as the surface test window does: about one chart point
// per pixel of the chart's width, a zero-speed point for every failed block, one cell per block.
void ScanInto(TSurfScanOptions options, uint8_t kind, const QString& title,
              TKDPerfomanceChart& chart, TFixedMap* map, const ITimingMapColors* colors,
              uint64_t spread = 2'000'000) {
  chart.AddSeries(kind, title);
  chart.SetRange(double(options.StartLBA), double(options.EndLBA));
  int64_t lastPoint = -100000000;
  const double pixelsPerSector = chart.width() / double(options.EndLBA - options.StartLBA);

  DemoDrive drive;
  drive.Spread = spread;
  drive.OnBatch = [&](const TSurfScanData& data) {
    if (map) map->BeginUpdate();
    for (int i = 0; i < data.Count(); ++i) {
      const TSurfScanRecord r = data.Records(i);
      if (map) {
        auto* item = static_cast<TTimingMapMapItem*>(map->AddItem());
        item->LBA = r.LBA;
        item->TimeMs = r.TimeMs;
        item->Error = r.Error;
        item->Window = colors;
      }
      if (r.Error) {
        chart.AddPoint(double(r.LBA), 0);
      } else if (double(r.Processed - lastPoint) * pixelsPerSector > 1.0) {
        chart.AddPoint(double(r.LBA), data.Speed);
        lastPoint = r.Processed;
      }
    }
    if (map) map->EndUpdate();
  };
  TSurfScanEngine engine;
  engine.ScanOptions = options;
  engine.Prepare(512, kDemoSectors, true);
  engine.Run(drive);
}

TSurfScanOptions Options(int64_t start, int64_t end, TScanDestination order) {
  TSurfScanOptions options;
  options.StartLBA = start;
  options.EndLBA = end;
  options.MaxLBA = kDemoSectors - 1;
  options.ScanDestination = order;
  return options;
}

TEST(SurfacePictures, DISABLED_WriteChartAndMapPictures) {
  test::QtTestApp();
  TTimingColors colors;

  TKDPerfomanceChart chart;
  chart.resize(600, 380);
  chart.LeftAxis().Title = "Mb/s";
  chart.BottomAxis().Title = "LBA";
  TFixedMap map;
  map.resize(560, 380);
  map.InitMap(8, 11, CreateMapItem<TTimingMapMapItem>);

  ScanInto(Options(0, kDemoSectors - 1, sdDirect), skLine, "Read ( Forward )", chart, nullptr,
           nullptr);
  ScanInto(Options(0, kDemoSectors - 1, sdButterfly), skLineWithGap, "Verify ( Butterfly )", chart,
           nullptr, nullptr);
  ScanInto(Options(2'000'000, 18'000'000, sdRandom), skPoints, "Read ( Random )", chart, nullptr,
           nullptr);
  // The map after a short scan over the unreadable range: the last screenful of its blocks.
  TKDPerfomanceChart mapChart;
  mapChart.resize(600, 380);
  ScanInto(Options(12'800'000, 13'100'000, sdDirect), skLine, "Read ( Forward )", mapChart, &map,
           &colors, 100'000);

  const QString dir = PictureDir();
  ASSERT_TRUE(chart.grab().save(dir + "/surface_chart.png"));
  ASSERT_TRUE(map.grab().save(dir + "/surface_map.png"));
  std::printf("wrote %s/surface_chart.png and %s/surface_map.png\n", qPrintable(dir),
              qPrintable(dir));
}

// A full screen of cells (8832 at 8 x 11 on 1024 x 768) painted at once, as after an expose,
// and a batch of 500 cells into the full map (scroll and the new rows).
TEST(SurfacePictures, DISABLED_MapPaintTiming) {
  test::QtTestApp();
  TTimingColors colors;
  TFixedMap map;
  map.resize(1024, 768);
  map.InitMap(8, 11, CreateMapItem<TTimingMapMapItem>, QSize(1024, 768));
  map.BeginUpdate();
  for (int i = 0; i < 8832 + 128 * 3; ++i) {
    auto* item = static_cast<TTimingMapMapItem*>(map.AddItem());
    item->LBA = i * 128;
    item->TimeMs = (i * 7919) % 600;
    item->Error = i % 997 == 0;
    item->Window = &colors;
  }
  map.EndUpdate();
  map.BeginUpdate();
  while (map.Column() != 0) map.AddItem();  // a full screen: 69 full rows, the last row empty
  map.EndUpdate();
  map.resize(1024, 70 * 11);

  QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
  const int rounds = 200;
  double best = 1e9, total = 0;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    map.render(&image);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    best = std::min(best, ms);
    total += ms;
  }
  std::printf("full map, %d cells: %.3f ms a paint on average, %.3f ms at best (%d rounds)\n",
              map.ColCount() * (map.RowCount() - 1), total / rounds, best, rounds);

  map.show();
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  for (int round = 0; round < 50; ++round) {
    map.BeginUpdate();
    for (int i = 0; i < 500; ++i) {
      auto* item = static_cast<TTimingMapMapItem*>(map.AddItem());
      item->TimeMs = (i * 31) % 200;
      item->Window = &colors;
    }
    map.EndUpdate();
    QCoreApplication::processEvents();
  }
  std::printf("batch of 500 cells into the full map, with the repaint: %.3f ms a batch\n",
              double(timer.nsecsElapsed()) / 1e6 / 50);
}

}  // namespace
}  // namespace kd
