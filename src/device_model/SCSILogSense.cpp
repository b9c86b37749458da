/*
 * Reads SCSI LOG SENSE pages from a drive and keeps their parameters as a flat list of
 * TLogParameter items. Update clears the list and asks page 00h for the supported page codes. For
 * each code it first fetches a 4-byte header to learn the page length, then reads the page itself.
 * ParsePage walks that page's parameters, appends them and sets Status from the informational
 * exceptions page. LoadPage runs the same parsing on bytes read elsewhere and adds to whatever
 * Items already holds; FindParameter and LogSenseTemperature read the list afterwards.
 */
#include "device_model/SCSILogSense.h"

#include <algorithm>
#include <array>
#include <exception>

#include "foundation/KDError.h"

namespace kd {

namespace {

constexpr size_t kHeaderSize = 4;
constexpr uint8_t kSupportedPagesPage = 0x00;
constexpr uint8_t kApplicationClientPage = 0x0F;
constexpr uint8_t kSelfTestResultsPage = 0x10;
constexpr uint8_t kInformationalExceptionsPage = 0x2F;
constexpr uint8_t kTemperaturePage = 0x0D;
// Additional sense code 5Dh: failure prediction threshold exceeded.
constexpr uint8_t kFailurePredicted = 0x5D;

}  // namespace

void TSCSILogSense::Clear() {
  Items.clear();
  Status = kStatusNoInformation;
  Valid = false;
}

uint32_t TSCSILogSense::GetPageLength(uint8_t page) {
  if (!Device) return 0;
  std::array<uint8_t, kHeaderSize> header{};
  try {
    // A short header, a thrown error or a missing device all give length 0, which callers treat as
    // the page being absent.
    if (Device->LogSense(page, header) < kHeaderSize) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  // Bytes 2-3 are the big-endian page length without the header: 00 00 00 10 gives 16 + 4 = 20.
  return ((uint32_t{header[2]} << 8) | header[3]) + kHeaderSize;
}

std::vector<int> TSCSILogSense::GetSupportedPages() {
  std::vector<int> pages;
  const size_t length = std::min<size_t>(GetPageLength(kSupportedPagesPage), kMaxPageSize);
  if (length <= kHeaderSize || !Device) return pages;
  std::vector<uint8_t> buffer(length);
  // This read is not caught here, so a throw ends Update's whole page loop through its outer
  // catch.
  const size_t received = std::min(Device->LogSense(kSupportedPagesPage, buffer), length);
  // Each byte after the header is one supported page code.
  for (size_t i = kHeaderSize; i < received; ++i) pages.push_back(buffer[i]);
  return pages;
}

void TSCSILogSense::Update() {
  Clear();
  if (!Device) return;
  try {
    const std::vector<int> pages = GetSupportedPages();
    std::vector<uint8_t> buffer(kMaxPageSize);
    for (const int code : pages) {
      const auto page = static_cast<uint8_t>(code);
      if (page == kSupportedPagesPage) continue;  // the list itself carries no parameters
      const size_t length = std::min<size_t>(GetPageLength(page), kMaxPageSize);
      if (length == 0) continue;
      size_t received = 0;
      try {
        received = Device->LogSense(page, std::span(buffer).first(length));
      } catch (const std::exception&) {
        continue;  // a page that cannot be read is passed over
      }
      const auto answer = std::span<const uint8_t>(buffer).first(std::min(received, length));
      if (answer.empty() || (answer[0] & 0x3F) != page) continue;
      ParsePage(page, answer);
    }
  } catch (const std::exception&) {
    // the list of pages could not be read: keep what was gathered
  }
  // Valid means at least one parameter was kept, even if some pages could not be read.
  Valid = !Items.empty();
}

void TSCSILogSense::LoadPage(std::span<const uint8_t> page) {
  if (page.empty()) return;
  ParsePage(page[0] & 0x3F, page);
  Valid = !Items.empty();
}

void TSCSILogSense::ParsePage(uint8_t page, std::span<const uint8_t> bytes) {
  // A parameter whose header or value would run past the received bytes ends the page.
  size_t offset = kHeaderSize;
  // Each parameter starts with a 4-byte header holding the code in bytes 0-1 and the length in
  // byte 3. At offset 4, a length of 8 moves the next parameter to offset 16.
  while (offset + kHeaderSize <= bytes.size()) {
    const uint8_t* header = bytes.data() + offset;
    const uint32_t length = header[3];
    if (offset + kHeaderSize + length > bytes.size()) break;
    // A zero-length parameter is not stored, but the loop still steps past its header.
    if (length > 0) {
      TLogParameter item;
      item.PageCode = page;
      item.ParameterCode = (uint32_t{header[0]} << 8) | header[1];
      item.Length = length;
      std::copy_n(header + kHeaderSize, length, item.Data.begin());

      bool keep = true;
      if (page == kApplicationClientPage) {
        // Unused application client parameters are all zero.
        keep = std::any_of(item.Data.begin(), item.Data.begin() + length,
                           [](uint8_t b) { return b != 0; });
      } else if (page == kInformationalExceptionsPage && item.ParameterCode == 0) {
        // The item's Status is 2 when the additional sense code is 5Dh and 0 otherwise. The last
        // such parameter parsed sets the object's Status.
        item.Status = item.Data[0] == kFailurePredicted ? 2 : 0;
        Status = item.Status;
      }
      if (keep) Items.push_back(item);
      // The self-test results page lists the latest test first; only that one is kept.
      if (page == kSelfTestResultsPage) break;
    }
    offset += kHeaderSize + length;
  }
}

const TLogParameter* TSCSILogSense::FindParameter(int page, int parameterCode) const {
  const auto it = std::find_if(Items.begin(), Items.end(), [&](const TLogParameter& p) {
    return static_cast<int>(p.PageCode) == page &&
           static_cast<int>(p.ParameterCode) == parameterCode;
  });
  // The pointer refers into Items and stays valid only until Items next changes, for example
  // through Update, Clear or LoadPage.
  return it == Items.end() ? nullptr : &*it;
}

std::string BytesToHex(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const uint8_t b : bytes) {
    // Bytes are joined by single spaces, so {0x0A, 0xFF} gives "0A FF" and an empty span gives an
    // empty string.
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

std::optional<int> LogSenseTemperature(const TSCSILogSense& logs) {
  if (!logs.Valid) return std::nullopt;
  for (const TLogParameter& p : logs.Parameters()) {
    // Only parameter 0 of each page is considered. The first usable parameter in list order wins,
    // so page order decides between the temperature and informational exceptions sources.
    if (p.ParameterCode != 0) continue;
    // FFh is the drive's "no reading" (no sensor, or the sensor failed): try the next source.
    if (p.PageCode == kTemperaturePage && p.Length > 0 && p.Data[p.Length - 1] != 0xFF)
      return p.Data[p.Length - 1];
    if (p.PageCode == kInformationalExceptionsPage && p.Length >= 3 && p.Data[2] != 0xFF)
      return p.Data[2];
  }
  return std::nullopt;
}

}  // namespace kd
