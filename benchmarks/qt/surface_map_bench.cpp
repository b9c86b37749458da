// The timing map's painting, offscreen: a whole screen of cells (8832 at 8 x 11 on 1024 x 768)
// as after an expose, and a batch of 500 new cells into a full map (scroll and the new rows),
// with the repaint the event loop then does. The goal for the full paint is well under one
// frame (16 ms).
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "BenchApplication.h"
#include "surface_test/qt/FixedMap.h"
#include "surface_test/qt/TimingMapMapItem.h"

namespace {

using kdbench::App;

void AddCells(kd::TFixedMap& map, const kd::TTimingColors& colors, int count, int64_t seed) {
  map.BeginUpdate();
  for (int i = 0; i < count; ++i) {
    auto* item = static_cast<kd::TTimingMapMapItem*>(map.AddItem());
    item->LBA = int64_t(i) * 128;
    item->TimeMs = int32_t((i + seed) * 7919 % 600);
    item->Error = (i + seed) % 997 == 0;
    item->Window = &colors;
  }
  map.EndUpdate();
}

// A 1024 x 768 map filled with one screenful: 69 full rows of 128 cells.
std::unique_ptr<kd::TFixedMap> FullMap(const kd::TTimingColors& colors) {
  App();
  auto map = std::make_unique<kd::TFixedMap>();
  map->resize(1024, 768);
  map->InitMap(8, 11, kd::CreateMapItem<kd::TTimingMapMapItem>, QSize(1024, 768));
  AddCells(*map, colors, 8832 + 128 * 3, 0);
  map->BeginUpdate();
  while (map->Column() != 0) map->AddItem();
  map->EndUpdate();
  return map;
}

void BM_TimingMapFullPaint(benchmark::State& state) {
  kd::TTimingColors colors;
  auto map = FullMap(colors);
  QImage image(map->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    map->render(&image);
    benchmark::ClobberMemory();
  }
  state.counters["cells"] = double(map->Queue()->Count());
}
BENCHMARK(BM_TimingMapFullPaint)->Unit(benchmark::kMillisecond);

void BM_TimingMapBatchOf500(benchmark::State& state) {
  kd::TTimingColors colors;
  auto map = FullMap(colors);
  map->show();
  QCoreApplication::processEvents();
  int64_t seed = 0;
  for (auto _ : state) {
    AddCells(*map, colors, 500, ++seed);
    QCoreApplication::processEvents();  // the repaint of the scrolled map and its new cells
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_TimingMapBatchOf500)->Unit(benchmark::kMillisecond);

// However many blocks go through it, the map keeps one screenful of items.
void BM_TimingMapLongScanMemory(benchmark::State& state) {
  kd::TTimingColors colors;
  auto map = FullMap(colors);
  int64_t added = 0;
  for (auto _ : state) {
    AddCells(*map, colors, 1000, added);
    added += 1000;
  }
  state.counters["items_kept"] = double(map->Queue()->Count());
  state.counters["items_added"] = double(added);
}
BENCHMARK(BM_TimingMapLongScanMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
