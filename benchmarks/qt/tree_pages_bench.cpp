// What a refresh of the S.M.A.R.T. page costs: the page of a simulated SATA disk with 30
// attributes, refreshed as every device-list update refreshes it (the tagged lines from the
// drive with the texts of the current language, the reference values from the drive's device
// file, the rows rewritten in place), alone and with one paint of the whole table. The counter
// nodes_created says how many tree nodes the refreshes made: it must stay 0, since a refresh
// rewrites the rows it has. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../tests/device_model/DeviceListSimFolder.h"
#include "BenchApplication.h"
#include "device_model/DeviceList.h"
#include "foundation/ProgramFiles.h"
#include "monitor/ApplicationDevices.h"
#include "monitor/KDDevice.h"
#include "views/qt/SmartFrame.h"

namespace {

using namespace kd;
namespace fs = std::filesystem;

constexpr int kAttributes = 30;

using kdbench::App;

// S.M.A.R.T. data and thresholds pages with `count` attributes, checksums set.
void WriteSmartPages(const fs::path& dir, int count) {
  std::vector<uint8_t> data(512, 0), thresholds(512, 0);
  data[0] = thresholds[0] = 0x10;
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = data.data() + 2 + 12 * i;
    entry[0] = static_cast<uint8_t>(i + 1);
    entry[1] = 0x03;
    entry[3] = 100;
    entry[4] = 99;
    entry[5] = static_cast<uint8_t>(i * 7);
    thresholds[2 + 12 * i] = static_cast<uint8_t>(i + 1);
    thresholds[3 + 12 * i] = 10;
  }
  for (std::vector<uint8_t>* page : {&data, &thresholds}) {
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + (*page)[static_cast<size_t>(i)]);
    (*page)[511] = static_cast<uint8_t>(-sum);
  }
  simtest::WriteBytes(dir / "smart_data.bin", data);
  simtest::WriteBytes(dir / "smart_thresholds.bin", thresholds);
}

// A program folder with the shipped language files, one simulated disk in the device list and
// its S.M.A.R.T. page, whose device file holds a reference that differs for every third
// attribute (so the cells carry markers).
class TSmartPageRig {
 public:
  TSmartPageRig() {
    SetProgramDirectoryForTesting(Program.Str());
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "data" / "Language", Program.Path() / "Language",
             fs::copy_options::recursive);
    Sim.AddIniDrive("D", "[DRIVE]\nBUS=SATA\n", "SAMSUNG_HD501LJ--CR100-12");
    WriteSmartPages(Sim.Path() / "D", kAttributes);
    Simulation = std::make_unique<devtest::TInstalledSimulation>(Sim.Str());
    List = std::make_unique<TDeviceList>(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    List->Update();
    SetApplicationDeviceList(List.get());
    const std::string name = List->Items(0).GetDeviceName();
    {
      std::unique_ptr<TKDIniFile> file = OpenDeviceFile(name);
      for (int id = 1; id <= kAttributes; id += 3) {
        file->WriteInteger(std::to_string(id), DeviceFileKeys::Value, 98);
      }
    }
    Panel.resize(623, 420);
    Page = TKDDeviceFrame::CreateForDevice<TfrmSMART>(&Panel, name, &Panel);
  }
  ~TSmartPageRig() {
    delete Page;
    SetApplicationDeviceList(nullptr);
    List.reset();
    Simulation.reset();
    SetProgramDirectoryForTesting("");
  }

  // The application comes before every widget.
  QApplication& Application = App();
  simtest::TTempFolder Program;
  simtest::TTempFolder Sim;
  std::unique_ptr<devtest::TInstalledSimulation> Simulation;
  std::unique_ptr<TDeviceList> List;
  QWidget Panel;
  TfrmSMART* Page = nullptr;
};

void BM_SmartPageRefresh(benchmark::State& state) {
  TSmartPageRig rig;
  const int before = rig.Page->Model->NodesCreated;
  for (auto _ : state) rig.Page->UpdateView();
  state.counters["rows"] = static_cast<double>(rig.Page->Model->Root().Children.size());
  state.counters["nodes_created"] = rig.Page->Model->NodesCreated - before;
}
BENCHMARK(BM_SmartPageRefresh)->Unit(benchmark::kMillisecond);

void BM_SmartPageRefreshAndPaint(benchmark::State& state) {
  TSmartPageRig rig;
  QWidget* viewport = rig.Page->vstStringTree->viewport();
  QPixmap canvas(viewport->size());
  const int before = rig.Page->Model->NodesCreated;
  for (auto _ : state) {
    rig.Page->UpdateView();
    viewport->render(&canvas);
  }
  state.counters["nodes_created"] = rig.Page->Model->NodesCreated - before;
}
BENCHMARK(BM_SmartPageRefreshAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
