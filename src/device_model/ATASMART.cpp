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

TATASMART::TPage TATASMART::ReadPage(TAtaRead read) {
  TPage page{};
  const bool answered = TryEachATAType([&](TDeviceAccessType type) {
    page.fill(0);  // a failed attempt must not leave half a page behind
    (Device->*read)(page, type);
  });
  if (!answered) page.fill(0);
  return page;
}

void TATASMART::Update() {
  Items.clear();
  Valid = false;
  if (!Device || !Identify || !Identify->Valid || !Identify->SupportsSMART()) return;
  if (!Identify->SMARTEnabled()) {
    TryEachATAType([&](TDeviceAccessType type) { Device->EnableSMART(type); });
  }
  const TPage data = ReadPage(&IDriveCommands::ReadSMARTData);
  const TPage thresholds = ReadPage(&IDriveCommands::ReadSMARTThresholds);
  Parse(data, thresholds);
}

void TATASMART::Load(std::span<const uint8_t> dataPage, std::span<const uint8_t> thresholdPage) {
  TPage data{};
  TPage thresholds{};
  std::copy_n(dataPage.begin(), std::min(dataPage.size(), kPageSize), data.begin());
  std::copy_n(thresholdPage.begin(), std::min(thresholdPage.size(), kPageSize), thresholds.begin());
  Items.clear();
  Parse(data, thresholds);
}

void TATASMART::Parse(const TPage& data, const TPage& thresholds) {
  Status = 0;
  // Entries with id 0 are unused slots. Drives leave such holes inside the table (some keep
  // attributes 203 and 240 behind two empty slots), so every one of the 30 slots is examined.
  // The threshold page lists its entries in the same order as the data page.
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
    item.Threshold = thresholds[at + 1];
    if (entry[2] & 0x01) {
      item.Status = 2;
      Status = 2;
    } else if (item.Value < item.Threshold) {
      item.Status = 1;
      if (Status != 2) Status = 1;
    }
    Items.push_back(item);
  }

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

std::optional<int> SmartTemperature(const TATASMART& smart) {
  if (!smart.Valid) return std::nullopt;
  for (const TSMARTAttribute& a : smart.Attributes()) {
    if (a.Id != 194 && a.Id != 231) continue;
    int value = static_cast<int>(static_cast<uint32_t>(a.Raw) & 0xFFF);
    if (value > 100) value /= 10;
    return value;
  }
  return std::nullopt;
}

}  // namespace kd
