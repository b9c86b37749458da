// Every log page a SCSI drive supports, split into its parameters.
//
// A LOG SENSE answer is a 4-byte header (page code in byte 0, page length in bytes 2-3) followed
// by parameters, each a 4-byte header (parameter code in bytes 0-1, length in byte 3) and its
// value bytes. Page 00h lists the supported pages from byte 4 on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device_model/DriveCommands.h"

namespace kd {

struct TLogParameter {
  uint32_t PageCode = 0;
  uint32_t ParameterCode = 0;
  std::array<uint8_t, 256> Data{};  // the value bytes; zero beyond Length
  uint32_t Length = 0;              // 0 to 255
  uint8_t Status = 0;  // page 2Fh parameter 0: 2 when the drive predicts a failure, else 0

  std::span<const uint8_t> Bytes() const { return std::span(Data).first(Length); }
};

class TSCSILogSense {
 public:
  static constexpr size_t kMaxPageSize = 20480;
  static constexpr uint8_t kStatusNoInformation = 3;

  explicit TSCSILogSense(IDriveCommands* device = nullptr) : Device(device) {}

  // Reads every supported page and rebuilds the list. Never raises.
  void Update();

  // The page length field of the page plus 4 (the header), from a 4-byte LOG SENSE; 0 when the
  // command fails.
  uint32_t GetPageLength(uint8_t page);
  // The page codes listed by page 00h, in its order; empty when the page holds no more than its
  // header. Raises EKDError when page 00h cannot be read.
  std::vector<int> GetSupportedPages();

  // Start again: no items, Status 3, not valid.
  void Clear();
  // Splits one page answer (header included) read elsewhere into parameters and appends them,
  // as Update does for each page it reads; sets Valid when the list is not empty.
  void LoadPage(std::span<const uint8_t> page);

  int Count() const { return static_cast<int>(Items.size()); }
  const TLogParameter& operator[](int index) const { return Items.at(static_cast<size_t>(index)); }
  const std::vector<TLogParameter>& Parameters() const { return Items; }
  const TLogParameter* FindParameter(int page, int parameterCode) const;

  bool Valid = false;
  // 3 no informational exceptions parameter 0 read; 0 no failure predicted; 2 failure predicted.
  uint8_t Status = kStatusNoInformation;

 private:
  // Parses the parameters of one page answer, cut to the bytes received.
  void ParsePage(uint8_t page, std::span<const uint8_t> bytes);

  IDriveCommands* Device;
  std::vector<TLogParameter> Items;
};

// Each byte as two upper-case hexadecimal digits, separated by single blanks.
std::string BytesToHex(std::span<const uint8_t> bytes);

// The temperature in degrees Celsius from the log pages: the first item that is page 0Dh
// parameter 0 with a last value byte other than FFh (that byte; FFh means no sensor) or page 2Fh parameter 0 with at least three value bytes and a
// third byte other than FFh (that byte). Nothing when the list is not valid or holds neither.
std::optional<int> LogSenseTemperature(const TSCSILogSense& logs);

}  // namespace kd
