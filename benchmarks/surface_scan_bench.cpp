// The surface scan's own cost per block, beside the command itself: a drive that answers at
// once, the real millisecond clock, batches handed to a window that does nothing. What remains
// is the loop: the block's position, its timing, its record and the batching.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "surface_test/SurfScanEngine.h"

namespace {

struct TInstantDrive : kd::ISurfScanHost {
  int64_t Sectors = 0;
  int Batches = 0;
  void ScanBlock(kd::TScanOperation, int64_t, uint32_t count) override { Sectors += count; }
  bool MustStop() override { return false; }
  void PostScanData(kd::TSurfScanData&) override { ++Batches; }
};

void BM_SurfaceScanPerBlock(benchmark::State& state) {
  const auto order = static_cast<kd::TScanDestination>(state.range(0));
  const int64_t blocks = 100'000;
  kd::TSurfScanEngine engine;
  engine.ScanOptions.EndLBA = blocks * 128;
  engine.ScanOptions.ScanDestination = order;
  TInstantDrive drive;
  for (auto _ : state) {
    engine.Prepare(512, uint64_t(blocks) * 128, true);
    engine.Run(drive);
    benchmark::DoNotOptimize(drive.Sectors);
  }
  state.SetItemsProcessed(state.iterations() * blocks);
  state.counters["ns_per_block"] =
      benchmark::Counter(double(state.iterations() * blocks),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(order == kd::sdDirect      ? "direct"
                 : order == kd::sdReverse   ? "reverse"
                 : order == kd::sdButterfly ? "butterfly"
                                            : "random");
}
BENCHMARK(BM_SurfaceScanPerBlock)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Where one block lies in each order: the arithmetic behind every command.
void BM_ScanBlockPosition(benchmark::State& state) {
  const kd::TScanBlockSequence sequence(static_cast<kd::TScanDestination>(state.range(0)), 12345,
                                        12345 + 1'000'000'007LL, 128);
  std::mt19937_64 random(1);
  int64_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sequence.Block(index, random));
    if (++index == sequence.BlockCount()) index = 0;
  }
}
BENCHMARK(BM_ScanBlockPosition)->DenseRange(0, 3);

}  // namespace
