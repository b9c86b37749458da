// What keeping the device list in step costs, over 32 simulated drives (recorded SATA disks,
// SATA disks behind each USB bridge kind, SAS disks with log pages and plain USB disks, with
// volumes): the first update, which creates, initialises and reads every drive, and the steady
// state, which enumerates and refreshes every drive. The drives answer from memory, so the
// numbers are the device model's own cost (the simulated drives' command decoding included),
// not the time real drives take. CPU time is what counts: the update thread works while the
// user does.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/device_model/DeviceListSimFolder.h"
#include "device_model/DeviceList.h"

namespace {

using namespace kd;

constexpr int kDrives = 32;

// 32 drives of eight kinds, each with one volume.
void AddDrives(const simtest::TTempFolder& folder) {
  const char* const blobs[] = {"SAMSUNG_HD501LJ--CR100-12", "INTEL_SSDSA2CW120G3--4PC10302",
                               "Maxtor_96147H8--BAC51KJ0--2", "WDC_WD5000AAKS--00TMA0-12.01C01"};
  const char* const bridges[] = {"sat", "jmicron", "cypress", "iodata"};
  for (int i = 0; i < kDrives; ++i) {
    const std::string name = "Drive" + std::to_string(100 + i);
    const std::string volume =
        "[VOLUME1]\nMOUNT_POINT=/mnt/" + name + "\nSIZE=107374182400\nFREE=1073741824\n";
    switch (i % 4) {
      case 0:
        folder.AddCorpusBlob(blobs[(i / 4) % 4], name);
        simtest::WriteText(folder.Path() / (name + ".medium"), volume);
        break;
      case 1:
        folder.AddIniDrive(name,
                           "[DRIVE]\nBUS=USB\nBRIDGE=" + std::string(bridges[(i / 4) % 4]) +
                               "\nUSB_VENDOR_ID=0x152D\nUSB_PRODUCT_ID=0x2338\n" + volume,
                           blobs[(i / 4) % 4]);
        break;
      case 2:
        devtest::AddSasDrive(folder, name);
        break;
      default:
        folder.AddIniDrive(name,
                           "[DRIVE]\nBUS=USB\nVENDOR=Generic\nPRODUCT=Flash Disk\nSERIAL=" + name +
                               "\nSECTORS=15633408\nUSB_MANUFACTURER=Generic\n" + volume);
        break;
    }
  }
}

void BM_DeviceListFirstUpdate(benchmark::State& state) {
  simtest::TTempFolder folder;
  AddDrives(folder);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh system each time, so that the drives' files are read again as at a start.
    auto simulation = std::make_unique<devtest::TInstalledSimulation>(folder.Str());
    TDeviceList list(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
    state.ResumeTiming();
    list.Update();
    state.PauseTiming();
    if (list.Count() != kDrives) state.SkipWithError("not every drive was found");
    simulation.reset();
    state.ResumeTiming();
  }
  state.counters["drives"] = kDrives;
}
BENCHMARK(BM_DeviceListFirstUpdate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DeviceListSteadyUpdate(benchmark::State& state) {
  simtest::TTempFolder folder;
  AddDrives(folder);
  devtest::TInstalledSimulation simulation(folder.Str());
  TDeviceList list(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
  list.Update();
  if (list.Count() != kDrives) state.SkipWithError("not every drive was found");
  for (auto _ : state) {
    list.Update();
  }
  if (list.Count() != kDrives) state.SkipWithError("a drive was lost");
  state.counters["drives"] = kDrives;
}
BENCHMARK(BM_DeviceListSteadyUpdate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
