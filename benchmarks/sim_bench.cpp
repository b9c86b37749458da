// The cost of one command round trip to a simulated drive: IDENTIFY over the ATA ioctl type and
// over ATA PASS-THROUGH(12), with the drive's state in its shared state file (flock, read, and a
// write only when something changed) and, for comparison, in process memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "sim/SimDeviceIo.h"

namespace {

namespace fs = std::filesystem;
using namespace kd;

const char* const kDrive = "SAMSUNG_HD501LJ--CR100-12";

// A simulation folder with one recorded drive, removed at the end.
class TBenchFolder {
 public:
  TBenchFolder() {
    std::string templ = (fs::temp_directory_path() / "rodar-sim-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    Path = templ;
    fs::copy_file(fs::path(RODAR_TEST_DATA_DIR) / "corpus" / "ata-blobs" / kDrive,
                  Path / "Disk.blob");
  }
  ~TBenchFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

const TATARegisters kIdentify{0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC};

void BM_SimIdentifyOverAtaIoctl(benchmark::State& state) {
  TBenchFolder folder;
  const auto io = CreateSimulatedDeviceIo(folder.Path.string());
  const THandle h = io->Open((folder.Path / "Disk.blob").string());
  std::vector<uint8_t> data(512);
  for (auto _ : state) {
    io->SendATA(h, atSMARTIoctl, 0, kIdentify, ddFromDevice, data);
    benchmark::DoNotOptimize(data.data());
  }
  io->Close(h);
}
BENCHMARK(BM_SimIdentifyOverAtaIoctl);

void BM_SimIdentifyOverSat(benchmark::State& state) {
  TBenchFolder folder;
  const auto io = CreateSimulatedDeviceIo(folder.Path.string());
  const THandle h = io->Open((folder.Path / "Disk.blob").string());
  const std::vector<uint8_t> cdb{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC, 0, 0};
  std::vector<uint8_t> data(512);
  for (auto _ : state) {
    const TSCSIResult r = io->SendSCSI(h, cdb, ddFromDevice, data);
    benchmark::DoNotOptimize(r);
  }
  io->Close(h);
}
BENCHMARK(BM_SimIdentifyOverSat);

// A command that changes the state: every round trip also writes the state record.
void BM_SimSetFeaturesOverAtaIoctl(benchmark::State& state) {
  TBenchFolder folder;
  const auto io = CreateSimulatedDeviceIo(folder.Path.string());
  const THandle h = io->Open((folder.Path / "Disk.blob").string());
  uint8_t level = 0x80;
  for (auto _ : state) {
    io->SendATA(h, atSMARTIoctl, 0, {0x42, level, 0, 0, 0, 0xA0, 0xEF}, ddNone, {});
    level = level == 0xFE ? 0x80 : level + 1;
  }
  io->Close(h);
}
BENCHMARK(BM_SimSetFeaturesOverAtaIoctl);

// The drive model alone, with its state in memory: what the state file adds is the difference.
void BM_SimIdentifyOverSatMemoryState(benchmark::State& state) {
  TBenchFolder folder;
  auto drive = LoadSimDrive(folder.Path.string(), "Disk.blob");
  TSimDevice device(drive, nullptr, TSimEnvironment::System());
  const std::vector<uint8_t> cdb{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC, 0, 0};
  std::vector<uint8_t> data(512);
  for (auto _ : state) {
    const TSCSIResult r = device.SendSCSI(cdb, ddFromDevice, data);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SimIdentifyOverSatMemoryState);

// Opening a drive that is already loaded: the entry is checked for changes, not read again.
void BM_SimOpenClose(benchmark::State& state) {
  TBenchFolder folder;
  const auto io = CreateSimulatedDeviceIo(folder.Path.string());
  const std::string path = (folder.Path / "Disk.blob").string();
  io->Close(io->Open(path));
  for (auto _ : state) io->Close(io->Open(path));
}
BENCHMARK(BM_SimOpenClose);

}  // namespace
