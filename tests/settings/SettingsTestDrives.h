// The drives of the settings tests: a simulation folder with four disks, each with one thing
// that the settings pages or the warning switches act on, and the program's device list of
// monitored drives over it.
//
//   A  ATA, 35 C, attribute 5 below its threshold (the drive's own status: warning)
//   B  ATA, 40 C, healthy; a test changes its stored reference to make it "changed"
//   C  ATA, 55 C (too hot), healthy otherwise
//   D  SCSI without log pages: no temperature, no S.M.A.R.T. data
//
// The drives' attribute lists are made here; their identities come from recorded drives.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_model/DeviceList.h"
#include "device_model/DeviceListSimFolder.h"
#include "monitor/KDDevice.h"
#include "monitor/KDDeviceTestSupport.h"
#include "sim/SimTestSupport.h"

namespace kd::settingstest {

namespace fs = std::filesystem;

inline const std::string kDriveA = "SAMSUNG HD501LJ S0MUJ1NQ110060";
inline const std::string kDriveB = "WDC WD5000AAKS-00TMA0 WD-WCAPW0493929";
inline const std::string kDriveC = "INTEL SSDSA2CW120G3 CVPR109301UZ120LGN";
inline const std::string kDriveD = "SEAGATE ST336753LW 3HX0ABCD";

// Temperature attribute (raw: degrees).
inline kdtest::TAttr Temperature(int degrees) {
  return {194, 100, 0, static_cast<uint64_t>(degrees)};
}

inline void WriteSmart(const fs::path& entry, const std::vector<kdtest::TAttr>& attrs) {
  const auto [data, thresholds] = kdtest::SmartPages(attrs);
  simtest::WriteBytes(entry / "smart_data.bin", {data.begin(), data.end()});
  simtest::WriteBytes(entry / "smart_thresholds.bin", {thresholds.begin(), thresholds.end()});
}

inline const std::vector<kdtest::TAttr>& AttributesOfB() {
  static const std::vector<kdtest::TAttr> attrs = {{1, 100, 16},  {5, 100, 36},    {9, 99, 0, 1234},
                                                   {10, 100, 97}, Temperature(40), {197, 100, 0}};
  return attrs;
}

// The simulation folder with the four drives, installed for the life of the object.
class TSimulatedDrives {
 public:
  TSimulatedDrives() {
    const std::string ata = "[DRIVE]\nBUS=SATA\n";
    WriteSmart(Folder.AddIniDrive("A", ata, "SAMSUNG_HD501LJ--CR100-12"),
               // An advisory attribute below its threshold: a warning, not danger.
               {{1, 100, 16},
                {.Id = 5, .Value = 10, .Threshold = 36, .OldAge = true},
                {9, 99, 0, 5000},
                Temperature(35)});
    WriteSmart(Folder.AddIniDrive("B", ata, "WDC_WD5000AAKS--00TMA0-12.01C01"), AttributesOfB());
    WriteSmart(Folder.AddIniDrive("C", ata, "INTEL_SSDSA2CW120G3--4PC10302"),
               {{5, 100, 10}, {12, 100, 0, 77}, Temperature(55)});
    Folder.AddIniDrive("D",
                       "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\n"
                       "SERIAL=3HX0ABCD\nSECTORS=71687372\n");
  }

  // New S.M.A.R.T. data for a drive of the folder; the drive answers with it from its next open.
  void ChangeSmart(const std::string& entry, const std::vector<kdtest::TAttr>& attrs) {
    WriteSmart(Folder.Path() / entry, attrs);
    // The simulator takes a new version of an entry from its drive.ini.
    std::ofstream(Folder.Path() / entry / "drive.ini", std::ios::app) << "; changed\n";
  }

  // Takes the drive out of the folder, as if it had been unplugged.
  void Unplug(const std::string& entry) { fs::remove_all(Folder.Path() / entry); }
  const fs::path& Path() const { return Folder.Path(); }

 private:
  simtest::TTempFolder Folder;
  devtest::TInstalledSimulation Simulation{Folder.Str()};
};

inline std::unique_ptr<TDeviceList> MonitoredDriveList() {
  return std::make_unique<TDeviceList>(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
}

inline TKDDevice& Drive(TDeviceList& list, const std::string& name) {
  TDeviceListLockGuard lock(list);
  auto* device = dynamic_cast<TKDDevice*>(list.FindByName(name));
  if (!device) throw std::runtime_error("no drive " + name);
  return *device;
}

}  // namespace kd::settingstest
