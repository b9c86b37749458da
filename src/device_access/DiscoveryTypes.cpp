/*
 * Implements the discovery types: the class-to-GUID table and its lookups, the enumeration record
 * and list, bounded little-endian readers, and the builders that lay storage fields out as
 * fixed-size descriptors. The builders write through unchecked local writers at offsets from the
 * layout namespaces, while the readers and DescriptorText check bounds and fall back to zero or an
 * empty text.
 */
#include "device_access/DiscoveryTypes.h"

#include <algorithm>
#include <cstring>

#include "foundation/KDError.h"

namespace kd {

namespace {

// The table is indexed by TDeviceInterfaceClass, so the row order must match the enum values 0 to
// 4.
constexpr TGUID kClassGuids[] = {
    {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}},  // disk
    {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}},  // CD-ROM
    {0x53F56311, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}},  // storage port
    {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}},  // USB device
    {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}},  // USB hub
};

// Writes the least significant byte first; the caller must leave four bytes from offset inside the
// span.
void PutLE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

TGUID InterfaceClassGuid(uint8_t interfaceClass) {
  // Value 5 and above fall past the table and get the all-zero GUID, which EnumerateDevices skips.
  if (interfaceClass < std::size(kClassGuids)) return kClassGuids[interfaceClass];
  return TGUID{};
}

std::optional<TDeviceInterfaceClass> InterfaceClassFromGuid(const TGUID& guid) {
  for (size_t i = 0; i < std::size(kClassGuids); ++i) {
    // No table entry is all zero, so the all-zero GUID never matches and gives nullopt.
    if (kClassGuids[i] == guid) return static_cast<TDeviceInterfaceClass>(i);
  }
  return std::nullopt;
}

std::string GuidToString(const TGUID& g) {
  return Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
}

TDeviceInfoRecord TDeviceInfoRecord::Make(std::string_view instanceId, uint8_t interfaceClass) {
  TDeviceInfoRecord record;
  // A 300-character identifier keeps its first 255 characters and IdLength 255. An empty one
  // copies nothing and leaves Id zero-filled.
  const size_t length = std::min(instanceId.size(), kMaxIdLength);
  record.IdLength = static_cast<uint8_t>(length);
  if (length) std::memcpy(record.Id.data(), instanceId.data(), length);
  record.InterfaceClass = interfaceClass;
  return record;
}

const TDeviceInfoRecord& TDeviceInfoList::Items(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FItems.size()) {
    throw EKDError(Format("List index out of bounds (%d)", index));
  }
  return FItems[static_cast<size_t>(index)];
}

int TDeviceInfoList::Add(const TDeviceInfoRecord& record) {
  FItems.push_back(record);
  return Count() - 1;
}

uint16_t GetLE16(std::span<const uint8_t> bytes, size_t offset) {
  // Testing offset first keeps size - offset from wrapping. With 3 bytes and offset 2, only one
  // byte remains, so the result is 0.
  if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t GetLE32(std::span<const uint8_t> bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

TDeviceDescriptor BuildDeviceDescriptor(const TStorageDeviceFields& fields) {
  namespace dd = device_descriptor;
  TDeviceDescriptor d{};
  d[dd::kDeviceType] = fields.DeviceType;
  d[dd::kRemovableMedia] = fields.RemovableMedia ? 1 : 0;
  PutLE32(d, dd::kVersion, dd::kFixedPartSize);
  PutLE32(d, dd::kBusType, fields.BusType);

  // Strings are packed from byte 40 in the order vendor, product, revision, serial, each followed
  // by its terminator. With vendor "ACME" and product "X1", ACME sits at 40..43 with a zero at 44
  // and vendor offset 40, and X1 sits at 45..46 with a zero at 47 and product offset 45. Size then
  // becomes 48.
  size_t next = dd::kFixedPartSize;
  auto place = [&](size_t offsetField, const std::string& text) {
    // A string needs its bytes and a terminator; it is cut to what is left.
    if (text.empty() || next + 1 >= d.size()) return;
    const size_t length = std::min(text.size(), d.size() - next - 1);
    std::memcpy(d.data() + next, text.data(), length);
    d[next + length] = 0;
    PutLE32(d, offsetField, static_cast<uint32_t>(next));
    next += length + 1;
  };
  place(dd::kVendorIdOffset, fields.Vendor);
  place(dd::kProductIdOffset, fields.Product);
  place(dd::kProductRevisionOffset, fields.Revision);
  place(dd::kSerialNumberOffset, fields.SerialNumber);
  PutLE32(d, dd::kSize, static_cast<uint32_t>(next));
  return d;
}

std::string DescriptorText(std::span<const uint8_t> descriptor, uint32_t offset) {
  // Offsets 0 and FFFFFFFFh both mean no string. Reading stops at the first zero byte or at the
  // descriptor's end.
  if (offset == 0 || offset == 0xFFFFFFFF || offset >= descriptor.size()) return {};
  std::string text;
  for (size_t i = offset; i < descriptor.size() && descriptor[i] != 0; ++i) {
    text.push_back(static_cast<char>(descriptor[i]));
  }
  return text;
}

TAdapterDescriptor BuildAdapterDescriptor(const TStorageAdapterFields& fields) {
  namespace ad = adapter_descriptor;
  TAdapterDescriptor d{};
  // Version and Size both carry the 32-byte size. The flag bytes at 20..23 stay zero from the
  // value initialisation.
  PutLE32(d, ad::kVersion, kAdapterDescriptorSize);
  PutLE32(d, ad::kSize, kAdapterDescriptorSize);
  PutLE32(d, ad::kMaximumTransferLength, fields.MaximumTransferLength);
  PutLE32(d, ad::kMaximumPhysicalPages, fields.MaximumPhysicalPages);
  PutLE32(d, ad::kAlignmentMask, fields.AlignmentMask);
  d[ad::kBusType] = fields.BusType;
  PutLE16(d, ad::kBusMajorVersion, 0);
  PutLE16(d, ad::kBusMinorVersion, 0);
  return d;
}

}  // namespace kd
