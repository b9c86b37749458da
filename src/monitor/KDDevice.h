// TKDDevice: the drive object of the interactive program. Every drive in the program's device
// list is one of these. On top of the device object it keeps
//   - a device file per drive, named after the drive (GetDeviceName), with the drive's display
//     settings, the name of its last self-test and a reference copy of its S.M.A.R.T. attribute
//     values that the program watches for change;
//   - the health judgement (GetState) that turns the drive's data and the user's warning
//     switches into one of six states;
//   - a fallback for opening the drive: when this user may not open it, the privileged service
//     opens it and hands the descriptor over;
//   - the drive's power and acoustic commands, and the three text lists of the views.
//
// The device file ("Devices/<name>.dev"):
//   [MAIN]  INIT=1  SHOW_TEMPERATURE_ICON=0  TEMPERATURE_ICON_COLOR=0  ICON_COLOR_NAME=clBlack
//   [SELF-TEST]  LAST SELF-TEST NAME=Short self-test | Extended self-test | Conveyance self-test
//   [<attribute id in decimal>]  CHECKED (watched)  VALUE  THRESHOLD  WORST  RAW
//   [NVME <value key>]  CHECKED  VALUE (an NVMe drive's health log value, whole, in decimal)
// RAW is the whole 48-bit raw value in decimal. Files written by earlier versions hold the low
// 32 bits as a signed number; such a reference still stands for the raw value it was taken
// from (TSMARTRawValue).
//
// Locking: GetState, the device file and the drive commands are used under the drive's lock
// (TDeviceLockGuard); the commands also need the drive open (TDeviceOpenGuard).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_model/CustomDevice.h"
#include "foundation/IniFile.h"
#include "foundation/KDIniFile.h"
#include "monitor/DeviceState.h"
#include "monitor/NVMeState.h"
#include "report/FullReport.h"
#include "report/TaggedLines.h"

namespace kd {

namespace DeviceFileKeys {
inline constexpr const char* Main = "MAIN";
inline constexpr const char* Init = "INIT";
inline constexpr const char* ShowTemperatureIcon = "SHOW_TEMPERATURE_ICON";
inline constexpr const char* TemperatureIconColor = "TEMPERATURE_ICON_COLOR";
inline constexpr const char* IconColorName = "ICON_COLOR_NAME";
inline constexpr const char* SelfTest = "SELF-TEST";
inline constexpr const char* LastSelfTestName = "LAST SELF-TEST NAME";
inline constexpr const char* Checked = "CHECKED";
inline constexpr const char* Value = "VALUE";
inline constexpr const char* Threshold = "THRESHOLD";
inline constexpr const char* Worst = "WORST";
inline constexpr const char* Raw = "RAW";
}  // namespace DeviceFileKeys

// Attributes watched by default when their section is first written: reallocated sectors (5)
// and spin-up retries (10).
constexpr bool WatchedByDefault(int attributeId) {
  return attributeId == 5 || attributeId == 10;
}

class TKDDevice : public TCustomDevice {
 public:
  TKDDevice(const std::string& instanceId, uint8_t interfaceClass);
  ~TKDDevice() override;

  // Opens the path directly; when that fails in any way, asks the privileged service, whose
  // answer (a descriptor, or its or the channel's error) is then the only outcome.
  THandle OpenHandle(const std::string& path) override;

  // The device object's first reading, then the device file: a drive seen for the first time
  // gets its file with the display defaults and its first attribute reference. Errors of the
  // device file propagate (the device list leaves such a drive out).
  void Initialize() override;

  // The drive's device file; null until Initialize got that far.
  TKDIniFile* DevFile() const { return FDevFile.get(); }

  // Writes the display defaults (INIT, SHOW_TEMPERATURE_ICON, TEMPERATURE_ICON_COLOR,
  // ICON_COLOR_NAME) and the attribute reference. The file is changed in one whole-file update
  // when this user may write it (a new drive brings some 150 values, and every single write
  // rewrites the file and flushes it to disk); otherwise value by value through the service.
  void InitDeviceFile();
  bool ShowTemperatureIcon();
  int32_t TemperatureIconColor();

  // Stores the current attribute values as the new reference, when the S.M.A.R.T. data is
  // valid. A section written for the first time gets CHECKED (true for 5 and 10); an existing
  // CHECKED is never changed, and sections of attributes the drive no longer reports stay.
  void ResetAttributeHistory();

  // True when a watched attribute differs from its reference. A missing or unreadable stored
  // value never counts as a change.
  bool ParametersChanged();
  // The same for an NVMe drive's watched health values.
  bool NVMeValuesChanged();
  // The keys (NVMeHealthValues) of the watched health values that differ from their reference.
  std::vector<std::string> ChangedNVMeValues();

  // The health judgement. `settings` supplies the three warning switches of "WARNING SETTINGS"
  // (each true when missing); null counts all three as on. An NVMe drive is judged from its
  // health log (monitor/NVMeState.h). Otherwise the precedence: the drive's own status,
  // then changed watched attributes (ATA), then the informational exceptions status (SCSI),
  // then temperature.
  TDeviceState GetState(TIniFile* settings);
  // What an NVMe drive is judged from: its health log, its warning temperature and the
  // program's limit, with the switches of `settings` (null: all on). Changed is not filled in.
  TNVMeJudgeInput NVMeJudgeInput(TIniFile* settings) const;

  // GetState with what it means and why (attribute names from `lang`), and whether the drive
  // was left in standby. For the report, the views and the machine-readable outputs.
  TDriveVerdict Judge(TIniFile* settings, const TLanguageText& lang);

  // The device object's Refresh; a drive first read after it was found asleep gets its device
  // file's reference now.
  void Refresh() override;

  // Non-data ATA commands. Each raises "<error text>; <cause>" when no access type takes it.
  void SetAAMLevel(uint8_t level);
  void DisableAAM();
  void SetAPMLevel(uint8_t level);
  void DisableAPM();
  void SetStandbyTimer(uint8_t value);
  void StandbyImmediate();
  void IdleImmediate();
  void SleepNow();

  // The tagged-line lists of the views, with the texts of the current language file (read once
  // per list).
  TTaggedLines GetSmartLines();
  TTaggedLines GetLogSenseLines();
  // An NVMe drive's identify list ends with its controller and namespace groups.
  TTaggedLines GetIdentifyLines();
  // An NVMe drive's health log and self-test log groups (identify-list kinds); empty without a
  // health log.
  TTaggedLines GetNVMeHealthLines();

  // What the identify list and the full report read of this drive. Points into this object:
  // use it under the drive's lock, while the drive lives.
  TIdentifySource IdentifySource() const;
  TReportDrive ReportDrive() const;

 protected:
  // Steps 2 and 3 of Initialize: opens the device file of GetDeviceName and sets it up when
  // its INIT is not set.
  void LoadDeviceFile();

 private:
  // The reference written one value at a time through the file object (the way to the service
  // when this user may not write the file).
  void WriteReferenceKeyByKey();
  void SendNonDataCommand(uint8_t command, uint8_t features, uint8_t sectorCount,
                          const char* errorText);

  std::unique_ptr<TKDIniFile> FDevFile;
  // The device file was new while the drive slept: its set-up waits for the first reading.
  bool FDeviceFilePending = false;
};

}  // namespace kd
