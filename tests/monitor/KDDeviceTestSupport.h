// Helpers of the monitored-drive and report tests: a program folder of their own (settings,
// language and device files), S.M.A.R.T. and log pages built from a few numbers, and a monitored
// drive whose data a test sets directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../foundation/TestFiles.h"
#include "device_access/DiscoveryTypes.h"
#include "foundation/IniFile.h"
#include "foundation/ProgramFiles.h"
#include "monitor/KDDevice.h"

namespace kd::kdtest {

// The program's folder moved to a temporary one for the life of the object, with a settings
// file that names the shipped English language file (so that texts are the real ones).
class TProgramFolder {
 public:
  TProgramFolder() {
    SetProgramDirectoryForTesting(FDir.Path());
    TIniFile settings(SettingsFileName());
    settings.WriteString("LANGUAGE SETTINGS", "LANG_FILE_PATH",
                         std::string(RODAR_SOURCE_DIR) + "/data/Language/English/English.lng");
  }
  ~TProgramFolder() { SetProgramDirectoryForTesting(""); }
  TProgramFolder(const TProgramFolder&) = delete;
  TProgramFolder& operator=(const TProgramFolder&) = delete;

  const std::string& Path() const { return FDir.Path(); }
  std::string DeviceFileText(const std::string& deviceName) const {
    return testfiles::ReadFileText(DeviceFileName(deviceName));
  }

 private:
  testfiles::TTempDir FDir;
};

// One attribute of a S.M.A.R.T. data page and its threshold.
struct TAttr {
  uint8_t Id = 0;
  uint8_t Value = 100;
  uint8_t Threshold = 0;
  uint64_t Raw = 0;          // 48 bits
  bool DriveFlag = false;    // bit 0 of the second flags byte: the drive's own alarm
  uint8_t Worst = 100;
  bool OldAge = false;  // an advisory attribute (flags bit 0 clear), else pre-failure
};

using TPage = std::array<uint8_t, 512>;

// S.M.A.R.T. READ DATA and READ THRESHOLDS pages holding `attrs` in order.
inline std::pair<TPage, TPage> SmartPages(const std::vector<TAttr>& attrs) {
  TPage data{}, thresholds{};
  data[0] = thresholds[0] = 0x10;  // revision
  for (size_t i = 0; i < attrs.size(); ++i) {
    const size_t at = 2 + 12 * i;
    const TAttr& a = attrs[i];
    data[at] = thresholds[at] = a.Id;
    data[at + 1] = a.OldAge ? 0x02 : 0x03;  // on-line; pre-failure unless old-age
    data[at + 2] = a.DriveFlag ? 1 : 0;
    data[at + 3] = a.Value;
    data[at + 4] = a.Worst;
    for (int b = 0; b < 6; ++b) data[at + 5 + b] = static_cast<uint8_t>(a.Raw >> (8 * b));
    thresholds[at + 1] = a.Threshold;
  }
  return {data, thresholds};
}

// A LOG SENSE answer of one page with one parameter (code 0) holding `bytes`.
inline std::vector<uint8_t> LogPage(uint8_t page, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> answer = {page, 0, 0, static_cast<uint8_t>(4 + bytes.size()),
                                 0,    0, 0x03, static_cast<uint8_t>(bytes.size())};
  answer.insert(answer.end(), bytes.begin(), bytes.end());
  return answer;
}

// A monitored drive that is never read from a device: a test gives it its names and data and
// then opens its device file the way Initialize does.
class TTestDevice : public TKDDevice {
 public:
  explicit TTestDevice(std::string model = "TEST DRIVE", std::string serial = "SN-1")
      : TKDDevice("/devices/test/" + model, dicDisk) {
    FInitialized = true;
    FModel = std::move(model);
    FSerialNumber = std::move(serial);
  }

  void SetSmart(const std::vector<TAttr>& attrs) {
    const auto [data, thresholds] = SmartPages(attrs);
    SmartList().Load(data, thresholds);
  }
  void AddLogPage(const std::vector<uint8_t>& page) { LogSense().LoadPage(page); }
  void SetAccessTypes(TAccessTypeMask types) { FAccessTypes = types; }
  void SetDeviceNumber(int32_t number) { FDeviceNumber = number; }

  using TKDDevice::LoadDeviceFile;
};

}  // namespace kd::kdtest
