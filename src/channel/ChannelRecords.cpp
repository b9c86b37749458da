/*
 * Turns channel records into fixed-size byte arrays and back. Every record starts with a header
 * holding a length-prefixed tag that names its kind and a direction byte, and is zero-filled up to
 * the size kKinds lists for that kind. Fields sit at fixed offsets, integers little-endian,
 * strings as a length byte plus text, or NUL-padded for an INI value. Encoders cut text on UTF-8
 * character boundaries and throw EKDError on a CDB or data too long for its field. Decoders check
 * the record's length, then every length field before it bounds a copy.
 */
#include "channel/ChannelRecords.h"

#include <algorithm>
#include <cstring>

#include "foundation/KDError.h"

namespace kd {
namespace {

// Field offsets shared by several records.
constexpr size_t kProcessIdOffset = 104;
constexpr size_t kDeviceNameOffset = 108;
// Offsets belong to particular record kinds, so equal values such as the process id and the handle
// at 104 sit in different records.
constexpr size_t kHandleOffset = 104;
constexpr size_t kFileNameOffset = 102;
constexpr size_t kSectionOffset = 358;
constexpr size_t kIdentOffset = 614;
constexpr size_t kValueOffset = 870;
constexpr size_t kReplyValueOffset = 102;
constexpr size_t kErrorMessageOffset = 102;

// The command request.
constexpr size_t kAccessTypeOffset = 364;
constexpr size_t kCommandDirectionOffset = 365;
constexpr size_t kDriveOffset = 366;
constexpr size_t kCdbLengthOffset = 367;
constexpr size_t kRegistersOffset = 368;
constexpr size_t kCdbOffset = 376;
constexpr size_t kRequestDataLengthOffset = 392;
// Seven register bytes start at 368 and the CDB at 376; the 16-bit data length at 392 precedes the
// data area at 396, which NVMe requests fill with their 64-byte entry instead.
constexpr size_t kRequestDataOffset = 396;

// The command reply.
constexpr size_t kStatusOffset = 104;
constexpr size_t kSenseLengthOffset = 105;
constexpr size_t kReplyDataLengthOffset = 106;
constexpr size_t kTransferredOffset = 108;
constexpr size_t kSenseOffset = 112;
// Status, sense length and 16-bit data length come before the 32-bit transferred count at 108; the
// sense area runs from 112 up to the data at 144.
constexpr size_t kReplyDataOffset = 144;

struct TKindInfo {
  TRecordKind Kind;
  std::string_view Tag;
  size_t Size;
};

// One row per known kind ties it to its tag and fixed size; both INI requests share
// kIniStringRequestSize and are told apart only by tag.
constexpr TKindInfo kKinds[] = {
    {TRecordKind::rkOpenDeviceRequest, kOpenDeviceRequestTag, kOpenDeviceRequestSize},
    {TRecordKind::rkOpenDeviceReply, kOpenDeviceReplyTag, kOpenDeviceReplySize},
    {TRecordKind::rkIniReadRequest, kIniReadRequestTag, kIniStringRequestSize},
    {TRecordKind::rkIniReadReply, kIniReadReplyTag, kIniReadReplySize},
    {TRecordKind::rkIniWriteRequest, kIniWriteRequestTag, kIniStringRequestSize},
    {TRecordKind::rkIniWriteReply, kIniWriteReplyTag, kIniWriteReplySize},
    {TRecordKind::rkErrorReply, kErrorReplyTag, kErrorReplySize},
    {TRecordKind::rkCommandRequest, kCommandRequestTag, kCommandRequestSize},
    {TRecordKind::rkCommandReply, kCommandReplyTag, kCommandReplySize},
};

// Only a minimum: a longer message is accepted and its extra bytes are ignored.
void CheckLength(std::span<const uint8_t> bytes, size_t size) {
  if (bytes.size() < size) {
    throw EKDError(Format("Channel record too short: %zu bytes of %zu", bytes.size(), size));
  }
}

// Byte 0 holds the tag length and the tag follows from byte 1; everything else starts at zero, so
// unset fields and unused string space decode as empty.
std::vector<uint8_t> NewRecord(std::string_view tag, uint8_t direction, size_t size) {
  std::vector<uint8_t> record(size, 0);
  record[0] = static_cast<uint8_t>(tag.size());
  std::memcpy(record.data() + 1, tag.data(), tag.size());
  record[kDirectionOffset] = direction;
  return record;
}

// Little-endian: 0x1234 is stored as 34 12.
void PutU16(std::vector<uint8_t>& record, size_t at, uint16_t value) {
  record[at] = static_cast<uint8_t>(value);
  record[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& record, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  // Built from the highest byte down: bytes 78 56 34 12 give 0x12345678.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

void PutShortString(std::vector<uint8_t>& record, size_t at, std::string_view text) {
  // Cut first to kMaxShortStringLength bytes on a character boundary so the length byte matches
  // the bytes copied.
  const std::string cut = CutText(text, kMaxShortStringLength);
  record[at] = static_cast<uint8_t>(cut.size());
  std::memcpy(record.data() + at + 1, cut.data(), cut.size());
}

std::string GetShortString(std::span<const uint8_t> bytes, size_t at) {
  const size_t length = bytes[at];  // never more than 255: it fits the 256-byte field
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
}

}  // namespace

TChannelHeader DecodeChannelHeader(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kChannelHeaderSize);
  // A length byte above kMaxTagLength still reads no more than kMaxTagLength tag bytes.
  const size_t length = std::min<size_t>(bytes[0], kMaxTagLength);
  return {std::string(reinterpret_cast<const char*>(bytes.data() + 1), length),
          bytes[kDirectionOffset]};
}

// Linear search of kKinds; an unknown tag gives rkUnknown, just as RecordSize and RecordTag give 0
// and an empty view for a kind missing from the table.
TRecordKind RecordKindOfTag(std::string_view tag) {
  for (const auto& info : kKinds) {
    if (info.Tag == tag) return info.Kind;
  }
  return TRecordKind::rkUnknown;
}

size_t RecordSize(TRecordKind kind) {
  for (const auto& info : kKinds) {
    if (info.Kind == kind) return info.Size;
  }
  return 0;
}

std::string_view RecordTag(TRecordKind kind) {
  for (const auto& info : kKinds) {
    if (info.Kind == kind) return info.Tag;
  }
  return {};
}

// Cuts to at most `limit` bytes without splitting a UTF-8 character. Example, limit 4 and bytes 61
// 62 63 C3 A9: text[4] = A9 is a continuation byte, so end moves to 3, where C3 starts a
// character, and the result is "abc".
std::string CutText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t end = limit;
  // text[end] is the first byte left out; if it continues a character, drop that character's
  // leading bytes too (a UTF-8 character is at most 4 bytes long).
  for (int step = 0; step < 3 && end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80;
       ++step) {
    --end;
  }
  // After three steps, or on reaching the start, text[end] can still be a continuation byte; such
  // text is cut at the limit as plain bytes.
  if ((static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) end = limit;  // not UTF-8: cut bytes
  return std::string(text.substr(0, end));
}

std::vector<uint8_t> EncodeOpenDeviceRequest(const TOpenDeviceRequest& request) {
  auto record = NewRecord(kOpenDeviceRequestTag, cdRequest, kOpenDeviceRequestSize);
  PutU32(record, kProcessIdOffset, request.ProcessId);
  PutShortString(record, kDeviceNameOffset, request.DeviceName);
  return record;
}

std::vector<uint8_t> EncodeOpenDeviceReply(const TOpenDeviceReply& reply) {
  auto record = NewRecord(kOpenDeviceReplyTag, cdReply, kOpenDeviceReplySize);
  // The signed handle is stored as its 32-bit pattern and DecodeOpenDeviceReply casts it back, so
  // -1 travels as FF FF FF FF.
  PutU32(record, kHandleOffset, static_cast<uint32_t>(reply.Handle));
  return record;
}

std::vector<uint8_t> EncodeIniStringRequest(const TIniStringRequest& request) {
  // Read and write requests share one layout; the tag alone tells them apart, and a read request
  // carries its Value field too.
  auto record = NewRecord(request.Write ? kIniWriteRequestTag : kIniReadRequestTag, cdRequest,
                          kIniStringRequestSize);
  PutShortString(record, kFileNameOffset, request.FileName);
  PutShortString(record, kSectionOffset, request.Section);
  PutShortString(record, kIdentOffset, request.Ident);
  PutShortString(record, kValueOffset, request.Value);
  return record;
}

std::vector<uint8_t> EncodeIniReadReply(const TIniReadReply& reply) {
  auto record = NewRecord(kIniReadReplyTag, cdReply, kIniReadReplySize);
  // The INI value has no length byte: it is cut to kIniValueSize bytes and the rest of the field
  // stays zero, which ends it for DecodeIniReadReply.
  const std::string cut = CutText(reply.Value, kIniValueSize);
  std::memcpy(record.data() + kReplyValueOffset, cut.data(), cut.size());
  return record;
}

std::vector<uint8_t> EncodeIniWriteReply() {
  return NewRecord(kIniWriteReplyTag, cdReply, kIniWriteReplySize);
}

std::vector<uint8_t> EncodeErrorReply(const TErrorReply& reply) {
  auto record = NewRecord(kErrorReplyTag, cdReply, kErrorReplySize);
  PutShortString(record, kErrorMessageOffset, reply.ErrorMessage);
  return record;
}

std::vector<uint8_t> EncodeCommandRequest(const TCommandRequest& request) {
  // Sizes are checked before the record is built, since the copies below write into fixed fields
  // on the strength of them.
  if (request.Cdb.size() > kCommandCdbSize) throw EKDError("CDB too long for a command request");
  // Data may be shorter than DataLength, down to empty when only the length is sent; the rest of
  // the area stays zero.
  if (request.DataLength > kCommandDataSize || request.Data.size() > request.DataLength) {
    throw EKDError("Data too long for a command request");
  }
  // An NVMe request uses the data area for its 64-byte entry, so it can carry no data of its own.
  if (request.AccessType == atNVMe && !request.Data.empty()) {
    throw EKDError("Data too long for a command request");
  }
  auto record = NewRecord(kCommandRequestTag, cdRequest, kCommandRequestSize);
  PutU32(record, kProcessIdOffset, request.ProcessId);
  PutShortString(record, kDeviceNameOffset, request.DeviceName);
  record[kAccessTypeOffset] = request.AccessType;
  record[kCommandDirectionOffset] = request.Direction;
  record[kDriveOffset] = request.Drive;
  record[kCdbLengthOffset] = static_cast<uint8_t>(request.Cdb.size());
  const auto registers = request.Registers.Bytes();
  std::copy(registers.begin(), registers.end(), record.begin() + kRegistersOffset);
  std::copy(request.Cdb.begin(), request.Cdb.end(), record.begin() + kCdbOffset);
  PutU16(record, kRequestDataLengthOffset, request.DataLength);
  std::copy(request.Data.begin(), request.Data.end(), record.begin() + kRequestDataOffset);
  // Written onto the same data area after the data copy; Data is empty here because of the check
  // above.
  if (request.AccessType == atNVMe) {
    const auto entry = request.NVMe.Entry();
    std::copy(entry.begin(), entry.end(), record.begin() + kRequestDataOffset);
  }
  return record;
}

std::vector<uint8_t> EncodeCommandReply(const TCommandReply& reply) {
  if (reply.Data.size() > kCommandDataSize) throw EKDError("Data too long for a command reply");
  auto record = NewRecord(kCommandReplyTag, cdReply, kCommandReplySize);
  record[kStatusOffset] = reply.Status;
  // The sense length is clamped to the sense area; the data length written is Data's actual size,
  // at most kCommandDataSize by the check above.
  record[kSenseLengthOffset] = std::min<uint8_t>(reply.SenseLength, kSenseSize);
  PutU16(record, kReplyDataLengthOffset, static_cast<uint16_t>(reply.Data.size()));
  PutU32(record, kTransferredOffset, reply.Transferred);
  std::copy(reply.Sense.begin(), reply.Sense.end(), record.begin() + kSenseOffset);
  std::copy(reply.Data.begin(), reply.Data.end(), record.begin() + kReplyDataOffset);
  return record;
}

TOpenDeviceRequest DecodeOpenDeviceRequest(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kOpenDeviceRequestSize);
  return {GetU32(bytes, kProcessIdOffset), GetShortString(bytes, kDeviceNameOffset)};
}

TOpenDeviceReply DecodeOpenDeviceReply(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kOpenDeviceReplySize);
  return {static_cast<int32_t>(GetU32(bytes, kHandleOffset))};
}

TIniStringRequest DecodeIniStringRequest(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kIniStringRequestSize);
  TIniStringRequest request;
  // Write is recovered from the tag, the only place the encoder records it.
  request.Write = RecordKindOfTag(DecodeChannelHeader(bytes).Tag) == TRecordKind::rkIniWriteRequest;
  request.FileName = GetShortString(bytes, kFileNameOffset);
  request.Section = GetShortString(bytes, kSectionOffset);
  request.Ident = GetShortString(bytes, kIdentOffset);
  request.Value = GetShortString(bytes, kValueOffset);
  return request;
}

TIniReadReply DecodeIniReadReply(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kIniReadReplySize);
  // Reads up to the first zero byte, or the whole field when the value fills it exactly and has no
  // terminator.
  const auto value = bytes.subspan(kReplyValueOffset, kIniValueSize);
  const auto end = std::find(value.begin(), value.end(), 0);
  return {std::string(value.begin(), end)};
}

TErrorReply DecodeErrorReply(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kErrorReplySize);
  return {GetShortString(bytes, kErrorMessageOffset)};
}

TCommandRequest DecodeCommandRequest(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kCommandRequestSize);
  TCommandRequest request;
  request.ProcessId = GetU32(bytes, kProcessIdOffset);
  request.DeviceName = GetShortString(bytes, kDeviceNameOffset);
  request.AccessType = static_cast<TDeviceAccessType>(bytes[kAccessTypeOffset]);
  request.Direction = static_cast<TDataDirection>(bytes[kCommandDirectionOffset]);
  request.Drive = bytes[kDriveOffset];
  // Both length bytes come from the peer: each is checked against its field before it bounds a
  // copy, because CheckLength guarantees only the record's fixed size.
  const size_t cdbLength = bytes[kCdbLengthOffset];
  if (cdbLength > kCommandCdbSize) throw EKDError("Invalid CDB length in a command request");
  const auto r = bytes.subspan(kRegistersOffset, 7);
  request.Registers = {r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
  request.Cdb.assign(bytes.begin() + kCdbOffset, bytes.begin() + kCdbOffset + cdbLength);
  request.DataLength = GetU16(bytes, kRequestDataLengthOffset);
  if (request.DataLength > kCommandDataSize) {
    throw EKDError("Invalid data length in a command request");
  }
  // An NVMe request takes its 64-byte entry from the data area; any other request takes data bytes
  // only when it goes to the device, otherwise just DataLength is kept.
  if (request.AccessType == atNVMe) {
    std::array<uint8_t, 64> entry{};
    std::copy_n(bytes.begin() + kRequestDataOffset, entry.size(), entry.begin());
    request.NVMe = TNVMeCommand::FromEntry(entry);
  } else if (request.Direction == ddToDevice) {
    request.Data.assign(bytes.begin() + kRequestDataOffset,
                        bytes.begin() + kRequestDataOffset + request.DataLength);
  }
  return request;
}

TCommandReply DecodeCommandReply(std::span<const uint8_t> bytes) {
  CheckLength(bytes, kCommandReplySize);
  TCommandReply reply;
  reply.Status = bytes[kStatusOffset];
  // An oversized sense length is clamped, while an oversized data length is an error, since it
  // would bound a copy past the data field.
  reply.SenseLength = std::min<uint8_t>(bytes[kSenseLengthOffset], kSenseSize);
  const size_t dataLength = GetU16(bytes, kReplyDataLengthOffset);
  if (dataLength > kCommandDataSize) throw EKDError("Invalid data length in a command reply");
  reply.Transferred = GetU32(bytes, kTransferredOffset);
  std::copy_n(bytes.begin() + kSenseOffset, kSenseSize, reply.Sense.begin());
  reply.Data.assign(bytes.begin() + kReplyDataOffset,
                    bytes.begin() + kReplyDataOffset + dataLength);
  return reply;
}

// NVMe results travel in the sense area: status little-endian in Sense[0..1], result in
// Sense[4..7], with Status 0 and SenseLength 8. Example: status 0x0102 gives Sense[0] = 02 and
// Sense[1] = 01.
void PutNVMeCompletion(TCommandReply& reply, const TNVMeCompletion& completion) {
  reply.Status = 0;
  reply.SenseLength = 8;
  reply.Sense = {};
  reply.Sense[0] = static_cast<uint8_t>(completion.Status);
  reply.Sense[1] = static_cast<uint8_t>(completion.Status >> 8);
  for (size_t i = 0; i < 4; ++i) reply.Sense[4 + i] = static_cast<uint8_t>(completion.Result >> (8 * i));
}

// The reverse of PutNVMeCompletion; it reads those sense bytes whatever SenseLength says.
TNVMeCompletion NVMeCompletionOf(const TCommandReply& reply) {
  TNVMeCompletion completion;
  completion.Status = static_cast<uint16_t>(reply.Sense[0] | reply.Sense[1] << 8);
  for (size_t i = 0; i < 4; ++i) completion.Result |= uint32_t{reply.Sense[4 + i]} << (8 * i);
  return completion;
}

}  // namespace kd
