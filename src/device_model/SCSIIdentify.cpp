#include "device_model/SCSIIdentify.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "device_model/ReaderText.h"
#include "foundation/ByteOrder.h"

namespace kd {

namespace {

constexpr size_t kInquirySize = 512;

struct TModePageRequest {
  uint8_t Page;
  size_t Size;  // bytes asked for
};
// Geometry, format, caching, error recovery: the order in which they are asked.
constexpr std::array<TModePageRequest, 4> kModePages{
    {{0x04, 24}, {0x03, 24}, {0x08, 20}, {0x01, 12}}};

// The text in bytes [first, first + count) of what was received, spaces for control characters,
// trimmed; the part of the range beyond the received bytes is absent.
std::string InquiryText(std::span<const uint8_t> bytes, size_t first, size_t count) {
  if (first >= bytes.size()) return {};
  const auto part = bytes.subspan(first, std::min(count, bytes.size() - first));
  std::string_view raw(reinterpret_cast<const char*>(part.data()), part.size());
  return readers::TrimSpaces(readers::ControlCharsToSpaces(raw));
}

}  // namespace

bool TSCSIIdentify::LoadInquiry(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8) return false;  // not even the vendor field begins
  VendorId = InquiryText(bytes, 8, 8);
  ProductId = InquiryText(bytes, 16, 16);
  ProductRevision = InquiryText(bytes, 32, 4);
  VendorSerial = InquiryText(bytes, 36, 12);
  return true;
}

bool TSCSIIdentify::LoadModePage(std::span<const uint8_t> page) {
  if (page.empty()) return false;
  switch (page[0] & 0x3F) {
    case 0x04:  // rigid disk drive geometry
      if (page.size() < 22) return false;
      Cylinders = GetBE(page, 2, 3);
      Heads = page[5];
      RotationRate = GetBE(page, 20, 2);
      return true;
    case 0x03:  // format device
      if (page.size() < 14) return false;
      TracksPerZone = GetBE(page, 2, 2);
      AltSectorsPerZone = GetBE(page, 4, 2);
      SectorsPerTrack = GetBE(page, 10, 2);
      BytesPerPhysicalSector = GetBE(page, 12, 2);
      return true;
    case 0x08:  // caching: WCE bit 2 and RCD bit 0 of byte 2, DRA (disable read-ahead) bit 5 of
                // byte 12 (bit 7 of byte 2 is IC, the initiator control of the cache segments)
      if (page.size() < 20) return false;
      CacheSegments = page[13];
      CacheSegmentSize = GetBE(page, 14, 2);
      NonCacheSegmentSize = GetBE(page, 17, 3);
      CacheWriteEnabled = (page[2] & 0x04) != 0;
      CacheReadEnabled = (page[2] & 0x01) == 0;
      ReadAheadEnabled = (page[12] & 0x20) == 0;
      return true;
    case 0x01:  // read-write error recovery: AWRE bit 7, ARRE bit 6, EER bit 3, DCR bit 0
      if (page.size() < 3) return false;
      AutoWriteReallocation = (page[2] & 0x80) != 0;
      AutoReadReallocation = (page[2] & 0x40) != 0;
      EarlyRecovery = (page[2] & 0x08) != 0;
      ECCCorrection = (page[2] & 0x01) == 0;
      return true;
    default:
      return false;
  }
}

void TSCSIIdentify::Update() {
  Valid = false;
  if (!Device || !HasAccessType(Device->AccessTypes(), atSCSIPassThrough)) return;

  try {
    std::array<uint8_t, kInquirySize> inquiry{};
    const size_t received = Device->SCSIInquiry(inquiry);
    if (LoadInquiry(std::span<const uint8_t>(inquiry).first(std::min(received, inquiry.size()))))
      Valid = true;
  } catch (const std::exception&) {
    // no INQUIRY answer; the mode pages may still come
  }

  for (const TModePageRequest& request : kModePages) {
    try {
      std::array<uint8_t, 24> page{};
      const size_t received = Device->ModeSense(request.Page, std::span(page).first(request.Size));
      const auto answer = std::span<const uint8_t>(page).first(std::min(received, request.Size));
      // A drive that answers with another page than the one asked for is not believed.
      if (!answer.empty() && (answer[0] & 0x3F) == request.Page && LoadModePage(answer))
        Valid = true;
    } catch (const std::exception&) {
      // the page is not supported; go on with the next one
    }
  }
}

}  // namespace kd
