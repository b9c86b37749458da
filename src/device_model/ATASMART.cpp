#include "device_model/ATASMART.h"

#include <algorithm>
#include <exception>

#include "device_access/AuthorizationError.h"
#include "foundation/KDError.h"

namespace kd {

namespace {

constexpr size_t kTableOffset = 2;
constexpr size_t kEntrySize = 12;
constexpr size_t kSelfTestStatusOffset = 363;
constexpr size_t kShortTimeOffset = 372;
constexpr size_t kExtendedTimeOffset = 373;
constexpr size_t kConveyanceTimeOffset = 374;
constexpr size_t kLongExtendedTimeOffset = 375;

// Result codes by the high nibble of the self-test execution status byte: 0-8 are the
// standard's outcomes, 15 a test in progress, 9-14 reserved.
uint8_t SelfTestCode(uint8_t executionStatus) {
  const int v = executionStatus >> 4;
  if (v <= 8) return static_cast<uint8_t>(v + 1);
  if (v == 15) return 10;
  return 0;
}

}  // namespace

bool TATASMART::TryEachATAType(const std::function<void(TDeviceAccessType)>& command) {
  if (!Device) return false;
  const TAccessTypeMask types = Device->AccessTypes();
  for (int t = atNone; t <= kLastAccessType; ++t) {
    const auto type = static_cast<TDeviceAccessType>(t);
    if (!IsATAAccessType(type) || !HasAccessType(types, type)) continue;
    try {
      command(type);
      return true;
    } catch (const ENotAuthorized&) {
      throw;  // the drive was reached; the user may not do this
    } catch (const std::exception&) {
      // this way does not reach the drive; try the next one
    }
  }
  return false;
}

void TATASMART::RunSelfTestCommand(TAtaCall call, const char* errorText) {
  if (!TryEachATAType([&](TDeviceAccessType type) { (Device->*call)(type); }))
    throw EKDError(errorText);
}

void TATASMART::AbortSelfTest() {
  RunSelfTestCommand(&IDriveCommands::AbortSelfTest, "Self-test terminate error");
}
void TATASMART::StartShortSelfTest() {
  RunSelfTestCommand(&IDriveCommands::StartShortSelfTest, "Short self-test exec error");
}
void TATASMART::StartExtendedSelfTest() {
  RunSelfTestCommand(&IDriveCommands::StartExtendedSelfTest, "Extended self-test exec error");
}
void TATASMART::StartConveyanceSelfTest() {
  RunSelfTestCommand(&IDriveCommands::StartConveyanceSelfTest, "Conveyance self-test exec error");
}

std::optional<TATASMART::TPage> TATASMART::ReadPage(TAtaRead read) {
  TPage page{};
  const bool answered = TryEachATAType([&](TDeviceAccessType type) {
    page.fill(0);  // a failed attempt must not leave half a page behind
    (Device->*read)(page, type);
  });
  if (!answered) return std::nullopt;
  return page;
}

TSmartVerdict TATASMART::ReadVerdict() {
  TSmartVerdict verdict = TSmartVerdict::svUnknown;
  TryEachATAType([&](TDeviceAccessType type) {
    verdict = Device->SMARTThresholdExceeded(type) ? TSmartVerdict::svFailing
                                                   : TSmartVerdict::svPassed;
  });
  return verdict;
}

void TATASMART::Update() {
  Items.clear();
  Valid = false;
  if (!Device || !Identify || !Identify->Valid || !Identify->SupportsSMART()) return;
  const bool enabled = Identify->SMARTEnabled();
  if (!enabled) {
    TryEachATAType([&](TDeviceAccessType type) { Device->EnableSMART(type); });
  }
  // A page no access type answers is all zeros: an empty table.
  const TPage data = ReadPage(&IDriveCommands::ReadSMARTData).value_or(TPage{});
  const std::optional<TPage> thresholds = ReadPage(&IDriveCommands::ReadSMARTThresholds);
  const TSmartVerdict verdict = ReadVerdict();
  Parse(data, thresholds, verdict, enabled);
}

void TATASMART::Load(const TSmartReading& reading) {
  TPage data{};
  std::copy_n(reading.Data.begin(), std::min(reading.Data.size(), kPageSize), data.begin());
  std::optional<TPage> thresholds;
  if (reading.Thresholds) {
    thresholds.emplace();
    thresholds->fill(0);
    std::copy_n(reading.Thresholds->begin(), std::min(reading.Thresholds->size(), kPageSize),
                thresholds->begin());
  }
  Items.clear();
  Parse(data, thresholds, reading.Verdict, reading.Enabled);
}

namespace {

// The threshold of attribute `id` at table slot `slot`: the threshold page's entry at the same
// place when it names the same id, else the entry that names it anywhere in the table (drives
// need not keep both tables in one order). Nothing when the page has no entry for the id.
std::optional<uint8_t> ThresholdFor(const std::array<uint8_t, TATASMART::kPageSize>& page,
                                    int slot, uint8_t id) {
  const size_t at = kTableOffset + kEntrySize * static_cast<size_t>(slot);
  if (page[at] == id) return page[at + 1];
  for (int i = 0; i < TATASMART::kMaxAttributes; ++i) {
    const size_t other = kTableOffset + kEntrySize * static_cast<size_t>(i);
    if (page[other] == id) return page[other + 1];
  }
  return std::nullopt;
}

}  // namespace

void TATASMART::Parse(const TPage& data, const std::optional<TPage>& thresholds,
                      TSmartVerdict verdict, bool enabled) {
  Status = 0;
  Verdict = verdict;
  ThresholdsKnown = thresholds.has_value();
  SmartEnabled = enabled;
  // A drive with S.M.A.R.T. off answers with whatever its buffer holds; such pages are shown
  // but not judged. Without thresholds no attribute can be judged either.
  AttributesJudged = ThresholdsKnown && enabled;
  // Entries with id 0 are unused slots. Drives leave such holes inside the table (some keep
  // attributes 203 and 240 behind two empty slots), so every one of the 30 slots is examined.
  for (int i = 0; i < kMaxAttributes; ++i) {
    const size_t at = kTableOffset + kEntrySize * static_cast<size_t>(i);
    const uint8_t* entry = data.data() + at;
    if (entry[0] == 0) continue;
    TSMARTAttribute item;
    item.Id = entry[0];
    item.Flags = entry[1];
    item.Value = entry[3];
    item.Worst = entry[4];
    uint64_t raw = 0;
    for (int b = 5; b >= 0; --b) raw = (raw << 8) | entry[5 + b];
    item.Raw = static_cast<int64_t>(raw);
    const std::optional<uint8_t> threshold =
        thresholds ? ThresholdFor(*thresholds, i, entry[0]) : std::nullopt;
    item.ThresholdKnown = threshold.has_value();
    item.Threshold = threshold.value_or(0);
    if (AttributesJudged) {
      const bool failed =
          item.ThresholdKnown && item.Threshold != 0 && item.Value <= item.Threshold;
      if ((entry[2] & 0x01) || (failed && (item.Flags & 0x01))) {
        item.Status = 2;  // the reserved flags bit, or a failed pre-failure attribute
      } else if (failed) {
        item.Status = 1;  // a failed advisory (old-age) attribute
      }
      Status = std::max(Status, item.Status);
    }
    Items.push_back(item);
  }
  if (Verdict == TSmartVerdict::svFailing) Status = 2;

  const uint8_t execution = data[kSelfTestStatusOffset];
  SelfTestPercentDone = (10 - (execution & 0x0F)) * 10;
  SelfTestStatus = SelfTestCode(execution);
  ShortTestMinutes = data[kShortTimeOffset];
  ExtendedTestMinutes = data[kExtendedTimeOffset];
  if (ExtendedTestMinutes == 0xFF) {
    // The byte overflowed: the 16-bit time follows at bytes 375-376.
    ExtendedTestMinutes = data[kLongExtendedTimeOffset] | (data[kLongExtendedTimeOffset + 1] << 8);
  }
  ConveyanceTestMinutes = data[kConveyanceTimeOffset];
  Valid = !Items.empty();
}

const TSMARTAttribute* TATASMART::FindAttribute(int id) const {
  const auto it =
      std::find_if(Items.begin(), Items.end(), [id](const auto& a) { return a.Id == id; });
  return it == Items.end() ? nullptr : &*it;
}

std::optional<int> SmartTemperature(const TATASMART& smart, const TIdentifyDevice* identify) {
  if (!smart.Valid) return std::nullopt;
  // Word 217, nominal media rotation rate: 1 is a solid-state drive, 0 not reported.
  const bool rotating = identify && identify->Valid && identify->Word(217) != 1;
  for (const int id : {194, 190, 231}) {
    if (id == 231 && !rotating) continue;
    const TSMARTAttribute* a = smart.FindAttribute(id);
    if (!a) continue;
    int value = static_cast<int>(static_cast<uint32_t>(a->Raw) & 0xFFF);
    if (value == 0 || value == 0xFF || value == 0xFFF) continue;  // no reading
    if (value > 100) value /= 10;
    return value;
  }
  return std::nullopt;
}

}  // namespace kd
