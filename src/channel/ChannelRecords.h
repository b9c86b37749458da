// The records that travel through the shared block, as pure functions over bytes.
//
// Every record starts with a 102-byte header:
//   offset 0    1 byte    length of the tag (0..100)
//   offset 1    100 bytes the tag: a fixed phrase in Windows-1251 bytes, zero after its end
//   offset 101  1 byte    Direction: 1 request (client), 2 reply (service), 0 nothing yet
// A record is zero-filled before its fields are set. Numbers are little-endian. A "short
// string" is a length byte and up to 255 bytes (256 bytes in all); texts other than the tags
// carry UTF-8 and are cut to at most 255 bytes without splitting a character.
//
//   kind             tag                                         size  layout after the header
//   open request     "Отдай дескриптор этого устройства."        364   102 2 zero; 104 u32
//                                                                      ProcessId; 108 short
//                                                                      string DeviceName
//   open reply       "Вот твой дескриптор, получи и распишись."  108   102 2 zero; 104 i32 Handle
//                                                                      (-1: none; otherwise
//                                                                      the descriptor itself
//                                                                      travels over the
//                                                                      broker's socket)
//   INI read         "Прочитай из ini-файла строку."             1126  102 FileName, 358
//   INI write        "Запиши эту строку в этот ini-файл."        1126  Section, 614 Ident,
//                                                                      870 Value (short strings;
//                                                                      Value is the default of
//                                                                      a read)
//   INI read reply   "Вот строка из твоего ini-файла."           1126  102 Value: up to 1024
//                                                                      bytes, no length byte,
//                                                                      zero after the last
//   INI write reply  "Запись ini-файла прошла успешно."          102   header alone
//   error reply      "Что-то я ошибку словил..."                 358   102 short string
//                                                                      ErrorMessage
//   command request  "Выполни эту команду на этом устройстве."   908   see TCommandRequest
//   command reply    "Команда выполнена, вот что вернул диск."   656   see TCommandReply
//
// Decoders read only the bytes they are given and raise EKDError when a record is shorter
// than its kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_access/TransportTypes.h"

namespace kd {

inline constexpr size_t kChannelHeaderSize = 102;
inline constexpr size_t kMaxTagLength = 100;
inline constexpr size_t kDirectionOffset = 101;
inline constexpr size_t kShortStringSize = 256;
inline constexpr size_t kMaxShortStringLength = 255;
inline constexpr size_t kIniValueSize = 1024;
inline constexpr size_t kCommandCdbSize = 16;
inline constexpr size_t kCommandDataSize = 512;

enum TChannelDirection : uint8_t { cdNone = 0, cdRequest = 1, cdReply = 2 };

// The tags, in their Windows-1251 bytes.
inline constexpr std::string_view kOpenDeviceRequestTag =
    "\xCE\xF2\xE4\xE0\xE9 \xE4\xE5\xF1\xEA\xF0\xE8\xEF\xF2\xEE\xF0 \xFD\xF2\xEE\xE3\xEE "
    "\xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xE0.";
inline constexpr std::string_view kOpenDeviceReplyTag =
    "\xC2\xEE\xF2 \xF2\xE2\xEE\xE9 \xE4\xE5\xF1\xEA\xF0\xE8\xEF\xF2\xEE\xF0, \xEF\xEE\xEB\xF3\xF7"
    "\xE8 \xE8 \xF0\xE0\xF1\xEF\xE8\xF8\xE8\xF1\xFC.";
inline constexpr std::string_view kIniReadRequestTag =
    "\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xE9 \xE8\xE7 ini-\xF4\xE0\xE9\xEB\xE0 \xF1\xF2\xF0\xEE\xEA\xF3.";
inline constexpr std::string_view kIniReadReplyTag =
    "\xC2\xEE\xF2 \xF1\xF2\xF0\xEE\xEA\xE0 \xE8\xE7 \xF2\xE2\xEE\xE5\xE3\xEE "
    "ini-\xF4\xE0\xE9\xEB\xE0.";
inline constexpr std::string_view kIniWriteRequestTag =
    "\xC7\xE0\xEF\xE8\xF8\xE8 \xFD\xF2\xF3 \xF1\xF2\xF0\xEE\xEA\xF3 \xE2 \xFD\xF2\xEE\xF2 "
    "ini-\xF4\xE0\xE9\xEB.";
inline constexpr std::string_view kIniWriteReplyTag =
    "\xC7\xE0\xEF\xE8\xF1\xFC ini-\xF4\xE0\xE9\xEB\xE0 \xEF\xF0\xEE\xF8\xEB\xE0 "
    "\xF3\xF1\xEF\xE5\xF8\xED\xEE.";
inline constexpr std::string_view kErrorReplyTag =
    "\xD7\xF2\xEE-\xF2\xEE \xFF \xEE\xF8\xE8\xE1\xEA\xF3 \xF1\xEB\xEE\xE2\xE8\xEB...";
inline constexpr std::string_view kCommandRequestTag =
    "\xC2\xFB\xEF\xEE\xEB\xED\xE8 \xFD\xF2\xF3 \xEA\xEE\xEC\xE0\xED\xE4\xF3 \xED\xE0 \xFD\xF2\xEE"
    "\xEC \xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xE5.";
inline constexpr std::string_view kCommandReplyTag =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE0, \xE2\xEE\xF2 \xF7\xF2\xEE "
    "\xE2\xE5\xF0\xED\xF3\xEB \xE4\xE8\xF1\xEA.";

enum class TRecordKind : uint8_t {
  rkUnknown,
  rkOpenDeviceRequest,
  rkOpenDeviceReply,
  rkIniReadRequest,
  rkIniReadReply,
  rkIniWriteRequest,
  rkIniWriteReply,
  rkErrorReply,
  rkCommandRequest,
  rkCommandReply,
};

inline constexpr size_t kOpenDeviceRequestSize = 364;
inline constexpr size_t kOpenDeviceReplySize = 108;
inline constexpr size_t kIniStringRequestSize = 1126;
inline constexpr size_t kIniReadReplySize = 1126;
inline constexpr size_t kIniWriteReplySize = kChannelHeaderSize;
inline constexpr size_t kErrorReplySize = 358;
inline constexpr size_t kCommandRequestSize = 908;
inline constexpr size_t kCommandReplySize = 656;
inline constexpr size_t kMaxRecordSize = kIniStringRequestSize;

struct TChannelHeader {
  std::string Tag;  // the tag's bytes (at most 100)
  uint8_t Direction = cdNone;
};

// The header of a record; needs at least 102 bytes. A length byte above 100 reads as 100.
TChannelHeader DecodeChannelHeader(std::span<const uint8_t> bytes);

// The kind whose tag this is (rkUnknown for any other tag), and the size of its record (0 for
// rkUnknown).
TRecordKind RecordKindOfTag(std::string_view tag);
size_t RecordSize(TRecordKind kind);
std::string_view RecordTag(TRecordKind kind);

// Cuts UTF-8 text to at most `limit` bytes without leaving half a character at the end.
std::string CutText(std::string_view text, size_t limit);

struct TOpenDeviceRequest {
  uint32_t ProcessId = 0;
  std::string DeviceName;
};

struct TOpenDeviceReply {
  int32_t Handle = -1;
};

struct TIniStringRequest {
  bool Write = false;  // the write tag, else the read tag
  std::string FileName;
  std::string Section;
  std::string Ident;
  std::string Value;
};

struct TIniReadReply {
  std::string Value;
};

struct TErrorReply {
  std::string ErrorMessage;
};

// One command that the kernel refuses to carry for an ordinary user, carried out by the
// service on a whole disk. Layout (908 bytes):
//   0    102  header, command request tag, Direction 1
//   102  2    zero
//   104  4    ProcessId (u32): the requester, checked against the socket peer
//   108  256  DeviceName (short string)
//   364  1    AccessType: 1..3 the register block over that direct ATA carrier;
//             4..11 the CDB over the SCSI carrier (5..11 are the bridges' wrappers);
//             12 an NVMe admin command, whose 64-byte submission entry fills the first 64
//             bytes of Data (an NVMe command carries no data to the drive)
//   365  1    Direction (TDataDirection)
//   366  1    Drive: low byte of the device number (direct ATA carriers)
//   367  1    CdbLength (0..16)
//   368  7    Registers: F, C, L, M, H, D, X
//   375  1    zero
//   376  16   Cdb
//   392  2    DataLength (u16, 0..512): bytes to read, or bytes of Data to write
//   394  2    zero
//   396  512  Data (only for writes)
struct TCommandRequest {
  uint32_t ProcessId = 0;
  std::string DeviceName;
  TDeviceAccessType AccessType = atNone;
  TDataDirection Direction = ddNone;
  uint8_t Drive = 0;
  TATARegisters Registers;
  std::vector<uint8_t> Cdb;   // at most 16 bytes
  uint16_t DataLength = 0;    // at most 512
  std::vector<uint8_t> Data;  // the bytes to write (DataLength of them); empty otherwise
  TNVMeCommand NVMe;          // AccessType 12
};

// The outcome of a command (656 bytes):
//   0    102  header, command reply tag, Direction 2
//   102  2    zero
//   104  1    Status: the SCSI status byte (0 for a register block that succeeded)
//   105  1    SenseLength (0..32)
//   106  2    DataLength (u16, 0..512): bytes of Data that follow
//   108  4    Transferred (u32): data bytes the command moved
//   112  32   Sense
//   144  512  Data (what a read returned)
// A command that failed as a whole (the carrier or an ATA error) is answered with the error
// reply instead. An NVMe admin command's completion goes in Sense: bytes 0-1 the status field,
// bytes 4-7 dword 0 (little-endian), SenseLength 8; Status is 0.
struct TCommandReply {
  uint8_t Status = 0;
  uint8_t SenseLength = 0;
  std::array<uint8_t, kSenseSize> Sense{};
  uint32_t Transferred = 0;
  std::vector<uint8_t> Data;  // at most 512 bytes
};

std::vector<uint8_t> EncodeOpenDeviceRequest(const TOpenDeviceRequest& request);
std::vector<uint8_t> EncodeOpenDeviceReply(const TOpenDeviceReply& reply);
std::vector<uint8_t> EncodeIniStringRequest(const TIniStringRequest& request);
std::vector<uint8_t> EncodeIniReadReply(const TIniReadReply& reply);
std::vector<uint8_t> EncodeIniWriteReply();
std::vector<uint8_t> EncodeErrorReply(const TErrorReply& reply);
// Raises EKDError when the CDB or the data are longer than the record holds.
std::vector<uint8_t> EncodeCommandRequest(const TCommandRequest& request);
std::vector<uint8_t> EncodeCommandReply(const TCommandReply& reply);

// The NVMe completion in a command reply's Sense, and back.
void PutNVMeCompletion(TCommandReply& reply, const TNVMeCompletion& completion);
TNVMeCompletion NVMeCompletionOf(const TCommandReply& reply);

TOpenDeviceRequest DecodeOpenDeviceRequest(std::span<const uint8_t> bytes);
TOpenDeviceReply DecodeOpenDeviceReply(std::span<const uint8_t> bytes);
// The Write flag follows the record's tag.
TIniStringRequest DecodeIniStringRequest(std::span<const uint8_t> bytes);
TIniReadReply DecodeIniReadReply(std::span<const uint8_t> bytes);
TErrorReply DecodeErrorReply(std::span<const uint8_t> bytes);
// Raises EKDError for a CDB length above 16 or a data length above 512.
TCommandRequest DecodeCommandRequest(std::span<const uint8_t> bytes);
TCommandReply DecodeCommandReply(std::span<const uint8_t> bytes);

}  // namespace kd
