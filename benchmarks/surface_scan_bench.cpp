// The surface scan's own cost per block, beside the command itself: a drive that answers at
// once, the real millisecond clock, batches handed to a window that does nothing. What remains
// is the loop: the block's position, its timing, its record and the batching.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../tests/device_model/DeviceListSimFolder.h"
#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "surface_test/ScanDrive.h"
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

// The same scan of a simulated SCSI disk that answers at once, once as the bare READ(10)
// commands through the device model (the drive locked for each) and once through the surface
// scan: the engine, the device list's check that the drive is still there, the locks, the
// timing and the batches. The difference of the two per-block times is what the scan adds
// beside the command itself.
constexpr int64_t kSimBlocks = 5'000;

class TSimulatedDisk {
 public:
  TSimulatedDisk() {
    Folder.AddIniDrive("Disk",
                       "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\n"
                       "SERIAL=3HX0BENCH\nSECTORS=" +
                           std::to_string(kSimBlocks * 128) + "\nBLOCK_SIZE=512\n");
    Simulation = std::make_unique<kd::devtest::TInstalledSimulation>(Folder.Str());
    List = std::make_unique<kd::TDeviceList>(kd::DeviceFactory<kd::TCustomDevice>(),
                                             kd::ClassBit(kd::dicDisk), 0);
    List->Update();
    // One pass over the disk first: the first touch of the simulated medium costs more than any
    // later one, and would be counted by whichever benchmark comes first.
    if (kd::TCustomDevice* device = Device()) {
      std::vector<uint8_t> buffer(kd::kScanBlockBytes);
      kd::TDeviceOpenGuard open(*device);
      for (int64_t block = 0; block < kSimBlocks; ++block) {
        kd::TDeviceLockGuard lock(*device);
        device->ReadSectors(128, buffer, uint64_t(block) * 128);
      }
    }
  }
  ~TSimulatedDisk() { List.reset(); }

  kd::TCustomDevice* Device() { return List->Count() == 1 ? &List->Items(0) : nullptr; }

  kd::simtest::TTempFolder Folder;
  std::unique_ptr<kd::devtest::TInstalledSimulation> Simulation;
  std::unique_ptr<kd::TDeviceList> List;
};

void PerBlockCounter(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSimBlocks);
  state.counters["per_block"] =
      benchmark::Counter(double(state.iterations() * kSimBlocks),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SimulatedDiskBareReads(benchmark::State& state) {
  TSimulatedDisk disk;
  kd::TCustomDevice* device = disk.Device();
  if (!device) return state.SkipWithError("the simulated disk was not found");
  std::vector<uint8_t> buffer(kd::kScanBlockBytes);
  kd::TDeviceOpenGuard open(*device);
  for (auto _ : state) {
    for (int64_t block = 0; block < kSimBlocks; ++block) {
      kd::TDeviceLockGuard lock(*device);
      device->ReadSectors(128, buffer, uint64_t(block) * 128);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  PerBlockCounter(state);
}
BENCHMARK(BM_SimulatedDiskBareReads)->Unit(benchmark::kMillisecond);

struct TSimHost : kd::ISurfScanHost {
  explicit TSimHost(kd::TScanDrive& drive) : Drive(drive), Buffer(kd::kScanBlockBytes) {}
  void ScanBlock(kd::TScanOperation operation, int64_t lba, uint32_t count) override {
    Drive.ScanBlock(operation, lba, count, Buffer);
  }
  bool MustStop() override { return false; }
  void PostScanData(kd::TSurfScanData& data) override { Records += data.Count(); }
  kd::TScanDrive& Drive;
  std::vector<uint8_t> Buffer;
  int64_t Records = 0;
};

void BM_SimulatedDiskSurfaceScan(benchmark::State& state) {
  TSimulatedDisk disk;
  kd::TCustomDevice* device = disk.Device();
  if (!device) return state.SkipWithError("the simulated disk was not found");
  kd::TScanDrive drive(*device, disk.List.get());
  TSimHost host(drive);
  kd::TSurfScanEngine engine;
  engine.ScanOptions.EndLBA = kSimBlocks * 128;
  drive.Open();
  for (auto _ : state) {
    drive.Attach();
    const kd::TScanGeometry geometry = drive.Geometry();
    engine.Prepare(geometry.BlockSize, geometry.SectorCount, true);
    engine.Run(host);
  }
  drive.Close();
  if (host.Records != state.iterations() * kSimBlocks) state.SkipWithError("blocks were lost");
  PerBlockCounter(state);
}
BENCHMARK(BM_SimulatedDiskSurfaceScan)->Unit(benchmark::kMillisecond);

}  // namespace
