// NVMe drives for the tests, built from a few numbers: Identify Controller and Namespace, the
// health log and the self-test log as a controller returns them, and a simulated drive folder
// holding them (BUS=NVME).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/SimTestSupport.h"

namespace kd::nvmetest {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

inline void PutLE(TBytes& d, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) d[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutText(TBytes& d, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) d[at + i] = i < text.size() ? text[i] : ' ';
}

struct TController {
  std::string Model = "TEST NVME DRIVE";
  std::string Serial = "SN0001";
  std::string Firmware = "FW1";
  uint16_t AdminCommands = 0x0010;  // self-tests
  uint16_t WarningTemperatureK = 0;
  uint16_t ExtendedMinutes = 5;
  uint8_t ErrorLogEntries = 3;  // 0's based
};

inline TBytes Controller(const TController& c = {}) {
  TBytes d(4096, 0);
  PutText(d, 4, c.Serial, 20);
  PutText(d, 24, c.Model, 40);
  PutText(d, 64, c.Firmware, 8);
  PutLE(d, 80, 0x00010300, 4);
  PutLE(d, 256, c.AdminCommands, 2);
  d[262] = c.ErrorLogEntries;
  PutLE(d, 266, c.WarningTemperatureK, 2);
  PutLE(d, 316, c.ExtendedMinutes, 2);
  PutLE(d, 516, 1, 4);
  return d;
}

// A namespace of `blocks` blocks of 2^shift bytes (format 1 of two; format 0 is 512 bytes).
inline TBytes Namespace(uint64_t blocks, uint8_t shift = 9) {
  TBytes d(4096, 0);
  PutLE(d, 0, blocks, 8);
  PutLE(d, 8, blocks, 8);
  PutLE(d, 16, blocks / 2, 8);
  d[25] = 1;
  d[26] = 1;
  PutLE(d, 128, 9u << 16, 4);
  PutLE(d, 132, uint32_t{shift} << 16, 4);
  return d;
}

struct THealth {
  uint8_t CriticalWarning = 0;
  uint16_t TemperatureK = 310;
  uint8_t Spare = 100, SpareThreshold = 10, Used = 1;
  uint64_t PowerOnHours = 1000;
  uint64_t MediaErrors = 0;
  uint64_t ErrorLogEntries = 0;
};

inline TBytes Health(const THealth& h = {}) {
  TBytes d(512, 0);
  d[0] = h.CriticalWarning;
  PutLE(d, 1, h.TemperatureK, 2);
  d[3] = h.Spare;
  d[4] = h.SpareThreshold;
  d[5] = h.Used;
  PutLE(d, 128, h.PowerOnHours, 8);
  PutLE(d, 160, h.MediaErrors, 8);
  PutLE(d, 176, h.ErrorLogEntries, 8);
  return d;
}

// A device self-test log without a running test and without results.
inline TBytes EmptySelfTestLog() {
  TBytes d(564, 0);
  for (size_t i = 0; i < 20; ++i) d[4 + 28 * i] = 0x0F;
  return d;
}

// A simulated NVMe drive `name` in `folder`, with an optional [MEDIUM] section.
inline void WriteDrive(const fs::path& folder, const std::string& name,
                       const TController& controller = {}, const THealth& health = {},
                       const std::string& extraIni = "") {
  const fs::path dir = folder / name;
  fs::create_directories(dir);
  simtest::WriteText(dir / "drive.ini", "[DRIVE]\nBUS=NVME\n" + extraIni);
  simtest::WriteBytes(dir / "nvme_identify_controller.bin", Controller(controller));
  simtest::WriteBytes(dir / "nvme_identify_namespace.bin", Namespace(2'000'000));
  simtest::WriteBytes(dir / "nvme_log_02.bin", Health(health));
  simtest::WriteBytes(dir / "nvme_log_06.bin", EmptySelfTestLog());
}

}  // namespace kd::nvmetest
