/*
 * Fills the TDriveFacts of one drive from a TKDDevice for the JSON document and the metrics.
 * MonitoredDriveFacts sets the header fields and then calls the section adders in a fixed order:
 * identity, life, attributes, references, log parameters, NVMe health and self-test. Later
 * sections fill only the gaps left by earlier ones, such as temperature and power-on hours from
 * the NVMe health log. AddReferenceFacts does nothing unless facts.Attributes has already been
 * filled. UnreadDriveFacts makes the bare record of a drive that was not read.
 */
#include "cli/MonitoredDriveFacts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "device_model/SMARTRawValue.h"
#include "foundation/KDError.h"
#include "monitor/NVMeState.h"
#include "monitor/SelfTest.h"
#include "report/SmartLines.h"

namespace kd {

// rfind with position 0 is a prefix test. Only the first matching head is stripped, so "too hot:
// 55 C" gives "55 C". A reason with no such head, or an empty one, comes back unchanged.
std::string VerdictCause(const TDriveVerdict& verdict) {
  for (const std::string_view head : {"in danger: ", "in warning: ", "too hot: ", "changed: "}) {
    if (verdict.Reason.rfind(head, 0) == 0) return verdict.Reason.substr(head.size());
  }
  return verdict.Reason;
}

// Nothing changes without a device file or without attribute facts. Each attribute's section is
// its decimal Id (attribute 5 reads section "5"). Watched is set whenever the section exists, even
// when the reference turns out incomplete and is skipped.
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
    // The raw value is compared with the stored value through SameAs, not with r.Raw. A missing
    // threshold compares as 0 on both sides.
    a.Changed = r.Value != a.Value || r.Worst != a.Worst ||
                r.Threshold != a.Threshold.value_or(0) || !raw.SameAs(*stored);
    a.Reference = r;
  }
}

// Returns nothing for a non-NVMe drive, or when its health log was not read validly.
std::optional<TNvmeHealthFacts> NvmeHealthFacts(const TKDDevice& device) {
  if (!device.IsNVMe() || !device.NVMe().Health.Valid) return std::nullopt;
  const TNVMeHealth& h = device.NVMe().Health;
  TNvmeHealthFacts n;
  n.CriticalWarning = h.CriticalWarning;
  n.TemperatureCelsius = h.CompositeTemperatureC();
  n.AvailableSparePercent = h.AvailableSpare;
  n.AvailableSpareThresholdPercent = h.AvailableSpareThreshold;
  n.PercentageUsed = h.PercentageUsed;
  // Counters beyond 64 bits stay at the largest 64-bit value.
  n.DataUnitsRead = h.DataUnitsRead.Saturated();
  n.DataUnitsWritten = h.DataUnitsWritten.Saturated();
  n.HostReadCommands = h.HostReadCommands.Saturated();
  n.HostWriteCommands = h.HostWriteCommands.Saturated();
  n.ControllerBusyMinutes = h.ControllerBusyTime.Saturated();
  n.PowerCycles = h.PowerCycles.Saturated();
  n.PowerOnHours = h.PowerOnHours.Saturated();
  n.UnsafeShutdowns = h.UnsafeShutdowns.Saturated();
  n.MediaErrors = h.MediaErrors.Saturated();
  n.ErrorLogEntries = h.ErrorLogEntries.Saturated();
  return n;
}

namespace {

// When Log Sense data are valid, they alone decide whether hours are reported: the parameter
// FindParameter(0x3E, 0) must be present. Otherwise the S.M.A.R.T. list and IDENTIFY must both be
// valid and attribute 9 present. Returning nothing keeps the hours absent instead of passing on
// GetPowerOnHours's value.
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
  // The order matters: AddReferenceFacts walks the attributes that AddAttributeFacts has just
  // filled.
  AddIdentityFacts(facts, device.IdentifySource(), device.BlockSize());
  AddLifeFacts(facts, device.SmartList(), device.LogSense(), PowerOnHoursOf(device));
  AddAttributeFacts(facts, device.SmartList(), lang);
  AddReferenceFacts(facts, device);
  AddLogParameterFacts(facts, device.LogSense(), lang);
  facts.Nvme = NvmeHealthFacts(device);
  // NVMe values only fill fields the earlier sections left empty. Power-on hours are clamped
  // because the field is signed, so a saturated UINT64_MAX becomes INT64_MAX.
  if (facts.Nvme) {
    if (!facts.TemperatureCelsius) facts.TemperatureCelsius = facts.Nvme->TemperatureCelsius;
    if (!facts.PowerOnHours)
      facts.PowerOnHours =
          static_cast<int64_t>(std::min<uint64_t>(facts.Nvme->PowerOnHours, INT64_MAX));
  }
  // The self-test section exists only with a valid S.M.A.R.T. list. The test name goes into the
  // field only when the device file holds LastSelfTestName under SelfTest, meaning a test was
  // started here.
  if (device.SmartList().Valid) {
    // The status line names a test even when none was started here; the field does not.
    const std::string last = LastSelfTestName(device);
    TKDIniFile* file = device.DevFile();
    const bool started =
        file && file->ValueExists(DeviceFileKeys::SelfTest, DeviceFileKeys::LastSelfTestName);
    std::string status;
    try {
      status = SelfTestStatusText(device.SmartList(), last, lang);
    } catch (const std::exception& e) {
      status = e.what();  // a translation whose format does not fit; the rest stands
    }
    AddSelfTestFacts(facts, device.SmartList(), status, started ? last : "");
  }
  return facts;
}

// Only the header fields are set; every section stays at its default.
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
