// An ATA drive's S.M.A.R.T. attributes, their states, and the drive's self-tests.
//
// The pages are those of S.M.A.R.T. READ DATA and READ THRESHOLDS: a 2-byte revision, then 30
// attribute entries of 12 bytes (id, flags word, value, worst, six raw bytes, one reserved byte);
// the threshold page holds entries of the same size with the threshold in byte 1. Byte 363 of the
// data page is the self-test execution status, bytes 372-376 the recommended polling times.
//
// The judgement of each attribute follows the ATA meaning: an attribute has failed when its
// value is at or below a non-zero threshold. A failed pre-failure attribute (flags bit 0) puts
// the drive in danger (status 2), a failed advisory (old-age) attribute in warning (1). The
// drive's own verdict (S.M.A.R.T. RETURN STATUS) saying "threshold exceeded" is danger as well.
// Without a readable threshold page the thresholds are unknown and only the drive's own verdict
// counts; with S.M.A.R.T. switched off the attribute pages are not judged at all (such drives
// return junk). With neither judgeable pages nor a verdict the drive is not judged.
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
  // 0 normal; 1 an advisory attribute at or below its threshold; 2 a pre-failure attribute at
  // or below its threshold, or the reserved flags bit 8 set
  uint8_t Status = 0;
  uint8_t Flags = 0;  // low byte of the flags word: bit 0 pre-failure, bit 1 on-line collection
  // False when the threshold page could not be read or holds no entry for this id: Threshold
  // is 0 then and must be shown empty, never as 0.
  bool ThresholdKnown = true;
};

// What the drive says of itself through S.M.A.R.T. RETURN STATUS.
enum class TSmartVerdict : uint8_t {
  svUnknown = 0,  // not asked, or no access type brings the answer back
  svPassed = 1,   // LBA mid/high 4Fh/C2h
  svFailing = 2,  // LBA mid/high F4h/2Ch: a threshold is exceeded
};

// Pages read elsewhere, for TATASMART::Load.
struct TSmartReading {
  std::span<const uint8_t> Data;  // at most 512 bytes are used, the rest taken as zero
  // Empty when READ THRESHOLDS failed: the thresholds are unknown.
  std::optional<std::span<const uint8_t>> Thresholds;
  TSmartVerdict Verdict = TSmartVerdict::svUnknown;
  bool Enabled = true;  // S.M.A.R.T. operations were on (IDENTIFY word 85 bit 0)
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
  // the rest taken as zero), exactly as Update does after reading them. The two-page form is a
  // drive with S.M.A.R.T. on, both pages read and no verdict asked.
  void Load(const TSmartReading& reading);
  void Load(std::span<const uint8_t> dataPage, std::span<const uint8_t> thresholdPage) {
    Load(TSmartReading{dataPage, thresholdPage});
  }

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

  // True when a judgement can be made: the attribute pages are judgeable (thresholds read,
  // S.M.A.R.T. on) or the drive gave its own verdict. Status is 0 when it is false.
  bool Judged() const { return AttributesJudged || Verdict != TSmartVerdict::svUnknown; }

  bool Valid = false;
  // 0 nothing failed; 1 an advisory attribute failed; 2 a pre-failure attribute failed, the
  // reserved flags bit is set, or the drive's own verdict is "threshold exceeded"
  uint8_t Status = 0;
  TSmartVerdict Verdict = TSmartVerdict::svUnknown;
  bool ThresholdsKnown = false;   // the threshold page was read
  bool AttributesJudged = false;  // thresholds known and S.M.A.R.T. on: attributes were judged
  bool SmartEnabled = false;      // S.M.A.R.T. operations were on when the pages were read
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
  std::optional<TPage> ReadPage(TAtaRead read);
  TSmartVerdict ReadVerdict();
  void Parse(const TPage& data, const std::optional<TPage>& thresholds, TSmartVerdict verdict,
             bool enabled);

  IDriveCommands* Device;
  const TIdentifyDevice* Identify;
  std::vector<TSMARTAttribute> Items;
};

// The drive's temperature in degrees Celsius from its attributes, tried in this order: 194,
// 190 (airflow temperature, the only one many SSDs report), then 231 only on a rotating drive
// (IDENTIFY word 217 other than 1; solid-state drives use 231 for the life left). Each is the
// low 12 bits of the raw value, divided by 10 when above 100 (drives that count tenths); a raw
// of 0, FFh or FFFh is no reading, and the next source is tried. Nothing when the list is not
// valid or no source has a reading. Without IDENTIFY data, 231 is not trusted.
std::optional<int> SmartTemperature(const TATASMART& smart,
                                    const TIdentifyDevice* identify = nullptr);

}  // namespace kd
