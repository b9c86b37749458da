/*
 * Turns an NVMe health log and the user's warning switches into a device state, a mark for each
 * health value and a reason text. JudgeNVMe tests danger, warning, changed and temperature in that
 * order and returns the first that applies. NVMeValueStatus and NVMeHotReasonKey use the same
 * helpers (kDangerBits, SpareExhausted, AtWarningTemperature), so marks and reasons match the
 * judgement. NVMeReasonText chooses the reason key from the state it is given and looks it up in
 * the NVME section.
 */
#include "monitor/NVMeState.h"

#include <exception>
#include <string_view>

#include "foundation/LanguageFormat.h"
#include "foundation/LanguageKeys.h"

namespace kd {
namespace {

// The temperature bit is left out because it leads to too hot, not to danger.
constexpr uint8_t kDangerBits = nvme_warning::kSpareBelowThreshold |
                                nvme_warning::kReliabilityDegraded | nvme_warning::kReadOnly |
                                nvme_warning::kVolatileBackupFailed |
                                nvme_warning::kPersistentMemoryReadOnly;

bool SpareExhausted(const TNVMeHealth& h) {
  // A zero threshold means none is set and never trips; e.g. spare 10 with threshold 10 is
  // exhausted, spare 11 is not.
  return h.AvailableSpareThreshold != 0 && h.AvailableSpare <= h.AvailableSpareThreshold;
}

bool InDanger(const TNVMeHealth& h) {
  return (h.CriticalWarning & kDangerBits) != 0 || SpareExhausted(h);
}

bool InWarning(const TNVMeHealth& h) {
  return h.PercentageUsed >= 100 || !h.MediaErrors.IsZero();
}

}  // namespace

const char* NVMeReasonKey(const TNVMeHealth& h) {
  // A drive with several faults gets one reason, chosen in this order: the danger bits, then
  // spare, then media errors before wear.
  if (h.CriticalWarning & nvme_warning::kReliabilityDegraded) return "LNG_NVME_REASON_RELIABILITY";
  if (h.CriticalWarning & nvme_warning::kReadOnly) return "LNG_NVME_REASON_READ_ONLY";
  if (h.CriticalWarning & nvme_warning::kVolatileBackupFailed) return "LNG_NVME_REASON_BACKUP";
  if (h.CriticalWarning & nvme_warning::kPersistentMemoryReadOnly) return "LNG_NVME_REASON_PMR";
  if ((h.CriticalWarning & nvme_warning::kSpareBelowThreshold) || SpareExhausted(h))
    return "LNG_NVME_REASON_SPARE";
  if (!h.MediaErrors.IsZero()) return "LNG_NVME_REASON_MEDIA_ERRORS";
  if (h.PercentageUsed >= 100) return "LNG_NVME_REASON_WORN_OUT";
  return nullptr;
}

TDeviceState JudgeNVMe(const TNVMeJudgeInput& in) {
  // Without a valid log no state is judged, whatever the switches say.
  if (!in.Health || !in.Health->Valid) return dsNotSupported;
  const TNVMeHealth& h = *in.Health;
  if (in.BadWarning && InDanger(h)) return dsDanger;
  if (in.BadWarning && InWarning(h)) return dsWarning;
  // Reached only when danger and warning did not apply or their switch is off.
  if (in.ParameterWarning && in.Changed) return dsParameterChanged;
  if (in.TemperatureWarning) {
    if (h.CriticalWarning & nvme_warning::kTemperature) return dsHighTemperature;
    if (const auto t = h.CompositeTemperatureC()) {
      // WCTEMP is in kelvin; e.g. 343 K gives a limit of 70 °C, while a controller reporting 0
      // falls back to HighTemperatureC, 50 by default.
      const int limit = in.WarningTemperatureK != 0 ? int{in.WarningTemperatureK} - 273
                                                     : in.HighTemperatureC;
      if (*t >= limit) return dsHighTemperature;
    }
  }
  return dsGood;
}

namespace {

bool AtWarningTemperature(const TNVMeJudgeInput& in) {
  // A missing composite temperature is never at the limit.
  const auto t = in.Health->CompositeTemperatureC();
  if (!t) return false;
  const int limit =
      in.WarningTemperatureK != 0 ? int{in.WarningTemperatureK} - 273 : in.HighTemperatureC;
  return *t >= limit;
}

}  // namespace

uint8_t NVMeValueStatus(const TNVMeJudgeInput& in, const std::string& key) {
  // The switches are not read here, so a value can be marked while the drive's state is good.
  if (!in.Health || !in.Health->Valid) return 0;
  const TNVMeHealth& h = *in.Health;
  if (key == "CRITICAL_WARNING") {
    if (h.CriticalWarning & kDangerBits) return 2;
    return (h.CriticalWarning & nvme_warning::kTemperature) ? 1 : 0;
  }
  // Both spare values get the same mark because the comparison involves both.
  if (key == "AVAILABLE_SPARE" || key == "SPARE_THRESHOLD") return SpareExhausted(h) ? 2 : 0;
  if (key == "PERCENTAGE_USED") return h.PercentageUsed >= 100 ? 1 : 0;
  if (key == "MEDIA_ERRORS") return h.MediaErrors.IsZero() ? 0 : 1;
  if (key == "TEMPERATURE") return AtWarningTemperature(in) ? 1 : 0;
  return 0;
}

const char* NVMeHotReasonKey(const TNVMeJudgeInput& in) {
  if (!in.Health || !in.Health->Valid) return nullptr;
  if (in.Health->CriticalWarning & nvme_warning::kTemperature) return "LNG_NVME_REASON_HOT_BIT";
  // A limit taken from the program's own setting gives no reason; only the controller's threshold
  // does.
  if (in.WarningTemperatureK != 0 && AtWarningTemperature(in)) return "LNG_NVME_REASON_HOT";
  return nullptr;
}

std::string NVMeReasonText(TDeviceState state, const TNVMeJudgeInput& input,
                           const TLanguageText& lang) {
  if (!input.Health || !input.Health->Valid) return {};
  const char* key = nullptr;
  // Changed, good and the other states choose no key and yield an empty text.
  if (state == dsWarning || state == dsDanger) key = NVMeReasonKey(*input.Health);
  if (state == dsHighTemperature) key = NVMeHotReasonKey(input);
  if (!key) return {};
  const std::string text = lang(std::string(lng::kNvme), key, "");
  // Only the hot reason carries an argument; every other key is returned as translated.
  if (std::string_view(key) != "LNG_NVME_REASON_HOT") return text;
  try {
    // The threshold in Celsius, e.g. 343 K becomes 70; if formatting fails the reason is left
    // empty instead of raising.
    return FormatLanguageText(text, {int64_t{input.WarningTemperatureK} - 273});
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace kd
