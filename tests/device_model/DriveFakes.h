// Recorded drives for the reader tests: a drive that answers from saved bytes, the readers of the
// saved formats (drive blobs, hex text), and language tables that need no files.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_access/AuthorizationError.h"
#include "device_model/DriveCommands.h"
#include "foundation/KDError.h"
#include "report/TaggedLines.h"

namespace kd::testing {

using TBytes = std::vector<uint8_t>;

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string DataPath(const std::string& relative) {
  return std::string(RODAR_TEST_DATA_DIR) + "/" + relative;
}

// A saved drive blob: records of a 4-byte ASCII tag, a 4-byte big-endian length and the payload
// (IDFY identify, SMST status, SMDT S.M.A.R.T. data, SMTH thresholds).
inline std::map<std::string, TBytes> ParseDriveBlob(const std::string& bytes) {
  std::map<std::string, TBytes> records;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) throw std::runtime_error("truncated record header");
    const std::string tag = bytes.substr(at, 4);
    size_t length = 0;
    for (int i = 4; i < 8; ++i) length = (length << 8) | static_cast<uint8_t>(bytes[at + i]);
    at += 8;
    if (bytes.size() - at < length)
      throw std::runtime_error("record " + tag + " runs past the end");
    records[tag] = TBytes(bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  }
  return records;
}

// Hex text: byte pairs separated by blanks, commas or tabs; "#" starts a comment. A comment line
// after some bytes closes a section, so each commented block of a file is one answer.
inline std::vector<TBytes> ParseHexSections(const std::string& text) {
  std::vector<TBytes> sections(1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto hash = line.find('#');
    if (hash != std::string::npos) {
      if (!sections.back().empty() && line.find_first_not_of(" \t") == hash)
        sections.emplace_back();
      line.resize(hash);
    }
    for (char& c : line) {
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    }
    std::istringstream words(line);
    std::string token;
    while (words >> token)
      sections.back().push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  }
  if (sections.back().empty()) sections.pop_back();
  return sections;
}

// A drive that answers from recorded bytes. An ATA command over an access type the drive was not
// detected with, or listed in FailingTypes, fails as the transport would.
class TFakeDrive : public IDriveCommands {
 public:
  TAccessTypeMask Types = 0;
  TAccessTypeMask FailingTypes = 0;
  TAccessTypeMask RefusingTypes = 0;  // self-tests refused as the broker refuses them
  std::optional<TBytes> Identify;
  std::optional<TBytes> SmartData;
  std::optional<TBytes> SmartThresholds;
  std::optional<TBytes> Inquiry;
  std::map<int, TBytes> ModePages;  // from the page code byte on
  std::map<int, TBytes> LogPages;   // whole answers; page 00h is made from the keys if absent
  std::vector<std::string> Calls;   // "EnableSMART 3", "LogSense 0D 4", ...

  TAccessTypeMask AccessTypes() const override { return Types; }

  void ReadIdentifyData(std::span<uint8_t> buffer, TDeviceAccessType type) override {
    Calls.push_back(Format("ReadIdentifyData %d", type));
    if (!IsATAAccessType(type)) throw EKDError("Access type not supported");
    Deliver(Identify, buffer, type, "Read ATA Identify error");
  }
  void EnableSMART(TDeviceAccessType type) override {
    if (!IsATAAccessType(type)) return;
    Calls.push_back(Format("EnableSMART %d", type));
    Check(type, "Enable S.M.A.R.T. error");
  }
  void ReadSMARTData(std::span<uint8_t> buffer, TDeviceAccessType type) override {
    if (!IsATAAccessType(type)) return;
    Calls.push_back(Format("ReadSMARTData %d", type));
    Deliver(SmartData, buffer, type, "S.M.A.R.T. attributes read error");
  }
  void ReadSMARTThresholds(std::span<uint8_t> buffer, TDeviceAccessType type) override {
    if (!IsATAAccessType(type)) return;
    Calls.push_back(Format("ReadSMARTThresholds %d", type));
    Deliver(SmartThresholds, buffer, type, "S.M.A.R.T. thresholds read error");
  }
  void AbortSelfTest(TDeviceAccessType type) override { SelfTest("Abort", type); }
  void StartShortSelfTest(TDeviceAccessType type) override { SelfTest("Short", type); }
  void StartExtendedSelfTest(TDeviceAccessType type) override { SelfTest("Extended", type); }
  void StartConveyanceSelfTest(TDeviceAccessType type) override { SelfTest("Conveyance", type); }

  size_t SCSIInquiry(std::span<uint8_t> buffer) override {
    Calls.push_back("SCSIInquiry");
    if (!Inquiry)
      throw EKDError("SCSI Inquiry get error; SCSI Command sending error (sense key: 5)");
    return Copy(*Inquiry, buffer);
  }
  size_t ModeSense(uint8_t page, std::span<uint8_t> buffer) override {
    Calls.push_back(Format("ModeSense %02X %zu", page, buffer.size()));
    const auto it = ModePages.find(page);
    if (it == ModePages.end())
      throw EKDError("SCSI Mode Sense get error; SCSI Command sending error (sense key: 5)");
    return Copy(it->second, buffer);
  }
  size_t LogSense(uint8_t page, std::span<uint8_t> buffer) override {
    Calls.push_back(Format("LogSense %02X %zu", page, buffer.size()));
    if (page == 0 && !LogPages.count(0)) {
      TBytes list{0, 0, 0, static_cast<uint8_t>(LogPages.size() + 1), 0};
      for (const auto& [code, bytes] : LogPages) list.push_back(static_cast<uint8_t>(code));
      return Copy(list, buffer);
    }
    const auto it = LogPages.find(page);
    if (it == LogPages.end())
      throw EKDError("SCSI Log Sense get error; SCSI Command sending error (sense key: 5)");
    return Copy(it->second, buffer);
  }

 private:
  static size_t Copy(const TBytes& from, std::span<uint8_t> to) {
    const size_t n = std::min(from.size(), to.size());
    std::copy_n(from.begin(), n, to.begin());
    return n;
  }
  void Check(TDeviceAccessType type, const char* context) const {
    if (!HasAccessType(Types, type) || HasAccessType(FailingTypes, type))
      throw EKDError(std::string(context) + "; ATA Command sending error (method 3)");
  }
  void Deliver(const std::optional<TBytes>& data, std::span<uint8_t> buffer, TDeviceAccessType type,
               const char* context) const {
    Check(type, context);
    if (!data) throw EKDError(std::string(context) + "; command aborted");
    Copy(*data, buffer);
  }
  void SelfTest(const char* which, TDeviceAccessType type) {
    if (!IsATAAccessType(type)) return;
    Calls.push_back(Format("%sSelfTest %d", which, type));
    if (HasAccessType(RefusingTypes, type)) {
      throw ENotAuthorized(std::string(kNotAuthorizedText) + " (polkit refused it)");
    }
    Check(type, "S.M.A.R.T. execute off-line immediate error");
  }
};

// A fake built from a saved drive blob, reachable over the S.M.A.R.T. I/O controls.
inline TFakeDrive FakeFromBlob(const std::string& blobBytes) {
  auto records = ParseDriveBlob(blobBytes);
  TFakeDrive drive;
  drive.Types = AccessTypeBit(atSMARTIoctl);
  if (records.count("IDFY")) drive.Identify = records["IDFY"];
  if (records.count("SMDT")) drive.SmartData = records["SMDT"];
  if (records.count("SMTH")) drive.SmartThresholds = records["SMTH"];
  return drive;
}

// Every text is its own key, so tests can see which text went where.
inline TLanguageText KeyLanguage() {
  return [](const std::string&, const std::string& key, const std::string&) { return key; };
}

// Texts from a table ("SECTION/KEY" -> text), the default for anything else.
inline TLanguageText TableLanguage(std::map<std::string, std::string> table) {
  return [table = std::move(table)](const std::string& section, const std::string& key,
                                    const std::string& defaultText) {
    const auto it = table.find(section + "/" + key);
    return it == table.end() ? defaultText : it->second;
  };
}

}  // namespace kd::testing
