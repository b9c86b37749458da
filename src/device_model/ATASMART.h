// An ATA drive's S.M.A.R.T. attributes, their states, and the drive's self-tests.
//
// The pages are those of S.M.A.R.T. READ DATA and READ THRESHOLDS: a 2-byte revision, then 30
// attribute entries of 12 bytes (id, flags word, value, worst, six raw bytes, one reserved byte);
// the threshold page holds entries of the same size with the threshold in byte 1. Byte 363 of the
// data page is the self-test execution status, bytes 372-376 the recommended polling times.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "device_model/DriveCommands.h"
#include "device_model/IdentifyDevice.h"

namespace kd {

struct TSMARTAttribute {
  int32_t Id = 0;
  int32_t Value = 0;
  int32_t Threshold = 0;
  int32_t Worst = 0;
  int64_t Raw = 0;     // the six raw bytes, little-endian; the upper two bytes are 0
  uint8_t Status = 0;  // 0 normal, 1 value below threshold, 2 flagged by the drive
  uint8_t Flags = 0;   // low byte of the flags word: bit 0 pre-failure, bit 1 on-line collection
};

class TATASMART {
 public:
  static constexpr size_t kPageSize = 512;
  static constexpr int kMaxAttributes = 30;

  // `identify` is the same drive's IDENTIFY reader: it says whether S.M.A.R.T. is there and on.
  explicit TATASMART(IDriveCommands* device = nullptr, const TIdentifyDevice* identify = nullptr)
      : Device(device), Identify(identify) {}

  // Reads both pages and rebuilds the list. Never raises.
  void Update();

  // Rebuilds the list and the self-test fields from pages read elsewhere (each at most 512 bytes,
  // the rest taken as zero), exactly as Update does after reading them.
  void Load(std::span<const uint8_t> dataPage, std::span<const uint8_t> thresholdPage);

  int Count() const { return static_cast<int>(Items.size()); }
  const TSMARTAttribute& operator[](int index) const {
    return Items.at(static_cast<size_t>(index));
  }
  const std::vector<TSMARTAttribute>& Attributes() const { return Items; }
  const TSMARTAttribute* FindAttribute(int id) const;

  // Self-tests over the first ATA access type that takes the command. Each raises EKDError
  // ("Self-test terminate error", "Short self-test exec error", ...) when none does.
  void AbortSelfTest();
  void StartShortSelfTest();
  void StartExtendedSelfTest();
  void StartConveyanceSelfTest();

  bool Valid = false;
  uint8_t Status = 0;  // 0 nothing flagged, 1 some value below its threshold, 2 flagged by drive
  uint8_t SelfTestStatus = 0;  // 1-9 result codes, 10 running, 0 reserved values
  int32_t SelfTestPercentDone = 0;
  int32_t ShortTestMinutes = 0;
  int32_t ExtendedTestMinutes = 0;
  int32_t ConveyanceTestMinutes = 0;

 private:
  using TPage = std::array<uint8_t, kPageSize>;
  using TAtaCall = void (IDriveCommands::*)(TDeviceAccessType);
  using TAtaRead = void (IDriveCommands::*)(std::span<uint8_t>, TDeviceAccessType);

  bool TryEachATAType(const std::function<void(TDeviceAccessType)>& command);
  void RunSelfTestCommand(TAtaCall call, const char* errorText);
  TPage ReadPage(TAtaRead read);
  void Parse(const TPage& data, const TPage& thresholds);

  IDriveCommands* Device;
  const TIdentifyDevice* Identify;
  std::vector<TSMARTAttribute> Items;
};

// The drive's temperature in degrees Celsius from the first attribute 194 or 231 in list order:
// the low 12 bits of the raw value, divided by 10 when above 100 (drives that count tenths).
// Nothing when the list is not valid or holds neither attribute.
std::optional<int> SmartTemperature(const TATASMART& smart);

}  // namespace kd
