#include "cli/MonitoredDriveFacts.h"

#include "device_model/SMARTRawValue.h"
#include "monitor/SelfTest.h"

namespace kd {

TDriveHealth HealthOfState(TDeviceState state) {
  switch (state) {
    case dsGood:
      return TDriveHealth::Good;
    case dsWarning:
      return TDriveHealth::Warning;
    case dsDanger:
      return TDriveHealth::Danger;
    case dsHighTemperature:
      return TDriveHealth::TooHot;
    case dsParameterChanged:
      return TDriveHealth::Changed;
    case dsNotSupported:
      break;
  }
  return TDriveHealth::NotJudged;
}

void AddReferenceFacts(TDriveFacts& facts, TKDDevice& device) {
  TKDIniFile* file = device.DevFile();
  if (!file || !facts.Attributes) return;
  namespace keys = DeviceFileKeys;
  for (TAttributeFacts& a : *facts.Attributes) {
    const std::string section = std::to_string(a.Id);
    if (!file->SectionExists(section)) continue;
    a.Watched = file->ReadBool(section, keys::Checked, false);
    // A reference counts only when all four values are there and readable.
    const auto stored = TSMARTRawValue::ParseStored(file->ReadString(section, keys::Raw, ""));
    if (!stored || !file->ValueExists(section, keys::Value) ||
        !file->ValueExists(section, keys::Worst) || !file->ValueExists(section, keys::Threshold))
      continue;
    TAttributeReference r;
    r.Value = file->ReadInteger(section, keys::Value, a.Value);
    r.Worst = file->ReadInteger(section, keys::Worst, a.Worst);
    r.Threshold = file->ReadInteger(section, keys::Threshold, a.Threshold.value_or(0));
    const TSMARTRawValue raw(a.Raw);
    // An older file's signed 32-bit form stands for its unsigned low 32 bits.
    r.Raw = *stored >= 0 ? static_cast<uint64_t>(*stored)
                         : static_cast<uint32_t>(static_cast<int32_t>(*stored));
    a.Changed = r.Value != a.Value || r.Worst != a.Worst || r.Threshold != a.Threshold.value_or(0) ||
                !raw.SameAs(*stored);
    a.Reference = r;
  }
}

std::optional<TNvmeHealthFacts> NvmeHealthFacts(const TKDDevice&) {
  // Drives are read over ATA and SCSI only so far; an NVMe drive's health log goes here.
  return std::nullopt;
}

namespace {

std::optional<int64_t> PowerOnHoursOf(const TKDDevice& device) {
  const bool reported = device.LogSense().Valid
                            ? device.LogSense().FindParameter(0x3E, 0) != nullptr
                            : device.SmartList().Valid && device.Identify().Valid &&
                                  device.SmartList().FindAttribute(9) != nullptr;
  if (!reported) return std::nullopt;
  return device.GetPowerOnHours();
}

}  // namespace

TDriveFacts MonitoredDriveFacts(TKDDevice& device, TDriveHealth health, const std::string& reason,
                                const TLanguageText& lang) {
  TDriveFacts facts;
  facts.Device = device.DevicePath();
  facts.Name = device.GetDeviceName();
  facts.Health = health;
  facts.Reason = reason;
  AddIdentityFacts(facts, device.IdentifySource(), device.BlockSize());
  AddLifeFacts(facts, device.SmartList(), device.LogSense(), PowerOnHoursOf(device));
  AddAttributeFacts(facts, device.SmartList(), lang);
  AddReferenceFacts(facts, device);
  AddLogParameterFacts(facts, device.LogSense(), lang);
  facts.Nvme = NvmeHealthFacts(device);
  if (device.SmartList().Valid) {
    const std::string last = LastSelfTestName(device);
    AddSelfTestFacts(facts, device.SmartList(), SelfTestStatusText(device.SmartList(), last, lang),
                     last);
  }
  return facts;
}

TDriveFacts UnreadDriveFacts(const std::string& node, const std::string& name,
                             const std::string& reason) {
  TDriveFacts facts;
  facts.Device = node;
  facts.Name = name;
  facts.Health = TDriveHealth::NotRead;
  facts.Reason = reason;
  return facts;
}

}  // namespace kd
