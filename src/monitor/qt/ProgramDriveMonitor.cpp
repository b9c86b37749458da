#include "monitor/qt/ProgramDriveMonitor.h"

#include <cstdio>
#include <exception>

#include "device_access/DeviceSystem.h"
#include "monitor/UpdateDevicesThread.h"

namespace kd {
namespace {

// Watches the disks through the device system (udev, or the simulation folder). The device list
// itself arrives with the monitored drive; until then the list stays empty.
class TProgramDriveMonitor final : public IDriveMonitor, private IDeviceListUpdate {
 public:
  IDeviceListUpdate& Updater() override { return *this; }
  std::vector<TDriveSnapshot> Snapshot(TKDIniFile&) override { return {}; }
  TDeviceList* List() override { return nullptr; }

  void WatchChanges(std::function<void()> changed) override {
    try {
      Watcher = DeviceSystem().CreateChangeMonitor();
      if (Watcher) {
        Watcher->Start([changed](TDeviceChange, const std::string&) { changed(); });
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "RODAR: disks arriving or going are not watched: %s\n", e.what());
      Watcher.reset();
    }
  }
  void StopWatching() override {
    if (Watcher) Watcher->Stop();
    Watcher.reset();
  }

 private:
  void Update() override {}
  void Terminate() override {}

  std::unique_ptr<IDeviceChangeMonitor> Watcher;
};

}  // namespace

std::unique_ptr<IDriveMonitor> CreateProgramDriveMonitor() {
  return std::make_unique<TProgramDriveMonitor>();
}

}  // namespace kd
