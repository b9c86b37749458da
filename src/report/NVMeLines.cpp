/*
 * Turns an NVMe drive's Identify data, health log and self-test log into tagged lines for the
 * identify list. Each public function builds a TLines. TLines looks up texts in the NVMe language
 * section, with "Error" as the default, and appends either a group line or a name line followed by
 * a value line. Each function returns an empty list when its source data was not read. The helpers
 * format hex with an "h" suffix, Kelvin readings as Celsius, and 128-bit data-unit counters as
 * exact byte counts. NVMeHealthValueText is public so that the health page and the reports show a
 * value the same way.
 */
#include "report/NVMeLines.h"

#include <cstdio>
#include <string_view>

#include "foundation/LanguageFormat.h"
#include "foundation/LanguageKeys.h"

namespace kd {
namespace {

const std::string kNVMeSection(lng::kNvme);

// Collects lines in Lines, and every Item adds exactly two lines, name then value, so a reader can
// pair them. Lang_ is held by reference, so the language text must outlive the object.
class TLines {
 public:
  explicit TLines(const TLanguageText& lang) : Lang_(lang) {}
  std::string Text(const std::string& key) const { return Lang_(kNVMeSection, key, "Error"); }
  void Group(const std::string& key) { Lines.push_back(TaggedLine(kinds::kGroup, Text(key))); }
  void Item(const std::string& name, const std::string& value) {
    Lines.push_back(TaggedLine(kinds::kItemName, name));
    Lines.push_back(TaggedLine(kinds::kItemValue, value));
  }
  void KeyItem(const std::string& key, const std::string& value) { Item(Text(key), value); }
  TTaggedLines Lines;

 private:
  const TLanguageText& Lang_;
};

// Zero-pads to at least `digits` upper-case hex digits and appends "h". For example, Hex(0x8086,
// 4) gives "8086h" and Hex(5, 2) gives "05h". Wider values are printed in full, not cut.
std::string Hex(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llXh", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Celsius(uint16_t kelvin) {
  const auto c = TNVMeHealth::KelvinToCelsius(kelvin);
  // When the conversion yields no value, a dash replaces the number, so a missing reading never
  // shows as a temperature.
  return c ? std::to_string(*c) + " \xC2\xB0" "C" : "\xE2\x80\x94";
}

// Bytes with a binary-free unit: "1,2 TB" style is left to the views; here "N bytes".
std::string Bytes(const TUInt128& value) { return value.ToDecimal() + " B"; }

// 128-bit data units times 512 000, exactly, as decimal text.
std::string DataUnitBytes(const TUInt128& units) {
  // value * 512000 = value * 512 * 1000: a shift and three decimal zeros, exact in 128 bits up
  // to 2^119 units; beyond that the bytes are not shown.
  if (units.High >> 55) return {};
  // Multiplies by 512 as a shift by 9 across both halves, with the top 9 bits of Low carried into
  // High. For example, 3 units become 1536, and the appended "000" then gives "1536000".
  const TUInt128 shifted{units.Low << 9, units.High << 9 | units.Low >> 55};
  // Zero is returned as "0" on its own, because appending zeros would otherwise give "0000".
  return shifted.IsZero() ? "0" : shifted.ToDecimal() + "000";
}

}  // namespace

TTaggedLines GetNVMeIdentifyLines(const TNVMeData& nvme, const TLanguageText& lang) {
  TLines out(lang);
  // An invalid Identify gives no lines at all, not even the group line.
  if (!nvme.Valid) return {};
  const TNVMeIdentifyController& c = nvme.Controller;
  out.Group("LNG_NVME_CONTROLLER");
  out.KeyItem("LNG_NVME_MODEL", c.ModelNumber);
  out.KeyItem("LNG_NVME_SERIAL", c.SerialNumber);
  out.KeyItem("LNG_NVME_FIRMWARE", c.FirmwareRevision);
  if (!c.VersionText().empty()) out.KeyItem("LNG_NVME_VERSION", c.VersionText());
  out.KeyItem("LNG_NVME_PCI_VENDOR", Hex(c.VendorId, 4) + " / " + Hex(c.SubsystemVendorId, 4));
  out.KeyItem("LNG_NVME_IEEE_OUI", Hex(c.IEEEOui, 6));
  out.KeyItem("LNG_NVME_CONTROLLER_ID", std::to_string(c.ControllerId));
  out.KeyItem("LNG_NVME_NAMESPACES", std::to_string(c.NamespaceCount));
  if (!c.TotalCapacity.IsZero()) out.KeyItem("LNG_NVME_TOTAL_CAPACITY", Bytes(c.TotalCapacity));
  if (c.WarningTemperature) out.KeyItem("LNG_NVME_WCTEMP", Celsius(c.WarningTemperature));
  if (c.CriticalTemperature) out.KeyItem("LNG_NVME_CCTEMP", Celsius(c.CriticalTemperature));
  out.KeyItem("LNG_NVME_SELF_TEST_SUPPORT",
              out.Text(c.SelfTestSupported() ? "LNG_NVME_YES" : "LNG_NVME_NO"));
  if (c.SelfTestSupported() && c.ExtendedSelfTestMinutes)
    out.KeyItem("LNG_NVME_EXTENDED_TEST_TIME", std::to_string(c.ExtendedSelfTestMinutes) + " min");
  // The stored value counts entries from zero, so 63 is shown as 64.
  out.KeyItem("LNG_NVME_ERROR_LOG_SIZE", std::to_string(unsigned{c.ErrorLogEntries} + 1));
  if (nvme.NamespaceValid) {
    const TNVMeIdentifyNamespace& n = nvme.Namespace;
    out.Group("LNG_NVME_NAMESPACE");
    out.KeyItem("LNG_NVME_NSID", std::to_string(nvme.Nsid));
    out.KeyItem("LNG_NVME_NSZE", std::to_string(n.Size));
    out.KeyItem("LNG_NVME_NCAP", std::to_string(n.Capacity));
    out.KeyItem("LNG_NVME_NUSE", std::to_string(n.Utilization));
    out.KeyItem("LNG_NVME_LBA_FORMAT", std::to_string(n.FormattedIndex) + " (" +
                                           std::to_string(n.BlockSize()) + " B)");
    out.KeyItem("LNG_NVME_CAPACITY", std::to_string(n.CapacityBytes()) + " B");
  }
  return out.Lines;
}

std::string NVMeHealthValueText(const TNVMeHealthValue& v, const TLanguageText& lang) {
  const std::string_view key = v.Key;
  const uint64_t small = v.Value.Saturated();
  if (key == "TEMPERATURE") return Celsius(static_cast<uint16_t>(small));
  if (key == "CRITICAL_WARNING") {
    std::string text = Hex(small, 2);
    static constexpr const char* kBits[] = {
        "LNG_NVME_WARNING_SPARE",    "LNG_NVME_WARNING_TEMPERATURE", "LNG_NVME_WARNING_RELIABILITY",
        "LNG_NVME_WARNING_READ_ONLY", "LNG_NVME_WARNING_BACKUP",     "LNG_NVME_WARNING_PMR"};
    std::string names;
    // Each of bits 0-5 adds its language name, comma-separated after the hex. For example, 05h
    // gives "05h (<spare>, <reliability>)". Bits above 5 appear only in the hex.
    for (size_t bit = 0; bit < std::size(kBits); ++bit) {
      if (small & (1u << bit))
        names += (names.empty() ? "" : ", ") + lang(kNVMeSection, kBits[bit], "Error");
    }
    return names.empty() ? text : text + " (" + names + ")";
  }
  if (key == "AVAILABLE_SPARE" || key == "SPARE_THRESHOLD" || key == "PERCENTAGE_USED") {
    return std::to_string(small) + " %";
  }
  if (key == "DATA_UNITS_READ" || key == "DATA_UNITS_WRITTEN") {
    const std::string bytes = DataUnitBytes(v.Value);
    // A counter too large for an exact byte figure (at least 2^119 units) shows only the count.
    // Otherwise 2 units read "2 (1024000 B)".
    return bytes.empty() ? v.Value.ToDecimal() : v.Value.ToDecimal() + " (" + bytes + " B)";
  }
  return v.Value.ToDecimal();
}

TTaggedLines GetNVMeHealthLines(const TNVMeData& nvme, const TLanguageText& lang) {
  if (!nvme.Health.Valid) return {};
  TLines out(lang);
  out.Group("LNG_NVME_HEALTH_LOG");
  for (const TNVMeHealthValue& v : NVMeHealthValues(nvme.Health)) {
    // The language key comes from the value's key, so "TEMPERATURE" looks up
    // "LNG_NVME_TEMPERATURE".
    out.KeyItem(std::string("LNG_NVME_") + v.Key, NVMeHealthValueText(v, lang));
  }
  const std::string sensor = out.Text("LNG_NVME_SENSOR");
  for (size_t i = 0; i < nvme.Health.SensorTemperatureK.size(); ++i) {
    const uint16_t k = nvme.Health.SensorTemperatureK[i];
    // A zero reading stands for a sensor the drive does not have, so it gets no line.
    if (k == 0) continue;
    std::string name;
    // The language text is a format that takes the 1-based sensor number. If formatting throws, a
    // fixed English name is used instead, so a bad language text cannot stop the health list.
    try {
      name = FormatLanguageText(sensor, {int64_t(i + 1)});
    } catch (const std::exception&) {
      name = "Temperature sensor " + std::to_string(i + 1);
    }
    out.Item(name, Celsius(k));
  }
  if (nvme.ErrorLogValid) out.KeyItem("LNG_NVME_ERROR_LOG_COUNT", std::to_string(nvme.ErrorLogCount));
  return out.Lines;
}

TTaggedLines GetNVMeSelfTestLines(const TNVMeData& nvme, const TLanguageText& lang) {
  if (!nvme.SelfTestLogValid) return {};
  TLines out(lang);
  const TNVMeSelfTestLog& log = nvme.SelfTestLog;
  out.Group("LNG_NVME_SELF_TEST_LOG");
  auto testName = [&](uint8_t code) {
    return out.Text(code == 1   ? "LNG_NVME_TEST_SHORT"
                    : code == 2 ? "LNG_NVME_TEST_EXTENDED"
                                : "LNG_NVME_TEST_VENDOR");
  };
  // Zero means no test is running, so this line appears only during a test, showing its completion
  // percentage.
  if (log.CurrentOperation != 0) {
    out.KeyItem("LNG_NVME_TEST_RUNNING",
                testName(log.CurrentOperation) + ", " + std::to_string(log.CurrentCompletion) + " %");
  }
  for (const TNVMeSelfTestResult& r : log.Results) {
    // Result codes 0-9 each have their own key, and every code above 9 shares the key for 10.
    std::string value = out.Text("LNG_NVME_RESULT_" + std::to_string(r.Result < 10 ? r.Result : 10));
    if (r.FailingLBA) value += ", LBA " + std::to_string(*r.FailingLBA);
    out.Item(testName(r.Code) + ", " + std::to_string(r.PowerOnHours) + " h", value);
  }
  return out.Lines;
}

}  // namespace kd
