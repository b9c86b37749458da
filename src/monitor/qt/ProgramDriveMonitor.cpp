#include "monitor/qt/ProgramDriveMonitor.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "device_access/DeviceSystem.h"
#include "device_model/DeviceList.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"
#include "monitor/LanguageSnapshot.h"
#include "monitor/UpdateDevicesThread.h"

namespace kd {
namespace {

// The monitored drives: every present disk as a TKDDevice, kept up to date by the update
// thread, and the system's (or the simulation folder's) disk arrival and removal news.
class TProgramDriveMonitor final : public IDriveMonitor, private IDeviceListUpdate {
 public:
  TProgramDriveMonitor() : FList(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0) {}

  IDeviceListUpdate& Updater() override { return *this; }
  TDeviceList* List() override { return &FList; }

  std::vector<TDriveSnapshot> Snapshot(TKDIniFile& settings) override {
    FLastSnapshot = SnapshotDrives(FList, settings, FLastSnapshot);
    return FLastSnapshot;
  }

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
  void Update() override {
    // The user's choice of reading drives in standby holds from this update on.
    try {
      const std::unique_ptr<TKDIniFile> settings = OpenSettingsFile();
      SetReadDrivesInStandby(settings->ReadBool(Settings::ReadInStandby.Section,
                                                Settings::ReadInStandby.Key,
                                                Settings::ReadInStandbyDefault));
    } catch (const std::exception&) {
      SetReadDrivesInStandby(Settings::ReadInStandbyDefault);
    }
    FList.Update();
  }
  void Terminate() override { FList.Terminate(); }

  TDeviceList FList;
  std::unique_ptr<IDeviceChangeMonitor> Watcher;
  std::vector<TDriveSnapshot> FLastSnapshot;
};

// The reason of a verdict without the standby remark Judge adds to it.
std::string JudgementReason(const TDriveVerdict& verdict) {
  std::string reason = verdict.Reason;
  for (const std::string_view remark :
       {" (in standby)", "in standby, not read yet", "in standby"}) {
    if (reason.size() >= remark.size() &&
        reason.compare(reason.size() - remark.size(), remark.size(), remark) == 0) {
      reason.resize(reason.size() - remark.size());
      break;
    }
  }
  return reason;
}

}  // namespace

std::vector<TDriveSnapshot> SnapshotDrives(TDeviceList& list, TKDIniFile& settings,
                                           const std::vector<TDriveSnapshot>& previous) {
  std::vector<TDriveSnapshot> drives;
  TLanguageSnapshot language;
  const TLanguageText texts = language.Lookup();
  const std::vector<std::shared_ptr<TCustomDevice>> held = list.Drives();
  drives.reserve(held.size());
  for (const std::shared_ptr<TCustomDevice>& item : held) {
    auto* device = dynamic_cast<TKDDevice*>(item.get());
    if (!device) continue;
    const bool locked = device->TryLock(kShownDeviceWaitMs);
    if (!locked) {
      const auto last = std::find_if(previous.begin(), previous.end(),
                                     [&](const TDriveSnapshot& d) { return d.Binding == device; });
      if (last != previous.end()) {
        drives.push_back(*last);
        continue;
      }
    }
    TDriveSnapshot drive;
    drive.Binding = device;
    try {
      if (!locked) device->Lock();  // never shown yet: nothing to keep, so it is waited for
      struct TUnlock {
        TKDDevice* Device;
        ~TUnlock() { Device->Unlock(); }
      } unlock{device};
      drive.DeviceName = device->GetDeviceName();
      const TDriveVerdict verdict = device->Judge(&settings, texts);
      drive.State = static_cast<uint8_t>(verdict.State);
      drive.Standby = verdict.Standby;
      drive.StandbyNotRead = verdict.Health == TDriveHealth::Standby;
      // The judgement's own reason; the tray says "in standby" in the user's language.
      drive.Reason = verdict.Standby ? JudgementReason(verdict) : verdict.Reason;
      drive.LocalReason = verdict.LocalReason;
      drive.Temperature = device->GetTemperature();
      if (device->DevFile()) {
        drive.ShowTemperatureIcon = device->ShowTemperatureIcon();
        drive.TemperatureIconColor = device->TemperatureIconColor();
      }
    } catch (const std::exception& e) {
      // A drive whose lock or device file fails is still listed, without a judgement: the
      // summary of the other drives must not be lost over it.
      std::fprintf(stderr, "RODAR: %s: %s\n", drive.DeviceName.c_str(), e.what());
      drive.State = 0;
    }
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::unique_ptr<IDriveMonitor> CreateProgramDriveMonitor() {
  return std::make_unique<TProgramDriveMonitor>();
}

}  // namespace kd
