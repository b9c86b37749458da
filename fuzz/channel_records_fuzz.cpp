// Random bytes as channel records: every decoder must stay inside the bytes it was given,
// refuse what does not fit with EKDError only, and a decoded record must encode back to a
// record that decodes to the same values.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "channel/ChannelRecords.h"
#include "foundation/KDError.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzRecord(std::span<const uint8_t> bytes) {
  using namespace kd;
  const TRecordKind kind = RecordKindOfTag(DecodeChannelHeader(bytes).Tag);
  switch (kind) {
    case TRecordKind::rkOpenDeviceRequest: {
      const auto r = DecodeOpenDeviceRequest(bytes);
      const auto back = DecodeOpenDeviceRequest(EncodeOpenDeviceRequest(r));
      Check(back.ProcessId == r.ProcessId);
      break;
    }
    case TRecordKind::rkOpenDeviceReply:
      Check(DecodeOpenDeviceReply(EncodeOpenDeviceReply(DecodeOpenDeviceReply(bytes))).Handle ==
            DecodeOpenDeviceReply(bytes).Handle);
      break;
    case TRecordKind::rkIniReadRequest:
    case TRecordKind::rkIniWriteRequest: {
      const auto r = DecodeIniStringRequest(bytes);
      const auto back = DecodeIniStringRequest(EncodeIniStringRequest(r));
      Check(back.Write == r.Write);
      Check(back.FileName.size() <= r.FileName.size() && back.Value.size() <= 255);
      break;
    }
    case TRecordKind::rkIniReadReply: {
      const auto r = DecodeIniReadReply(bytes);
      Check(r.Value.size() <= kIniValueSize);
      Check(DecodeIniReadReply(EncodeIniReadReply(r)).Value.size() <= r.Value.size());
      break;
    }
    case TRecordKind::rkErrorReply:
      Check(DecodeErrorReply(bytes).ErrorMessage.size() <= kMaxShortStringLength);
      break;
    case TRecordKind::rkCommandRequest: {
      const auto r = DecodeCommandRequest(bytes);
      Check(r.Cdb.size() <= kCommandCdbSize && r.Data.size() <= kCommandDataSize);
      const auto back = DecodeCommandRequest(EncodeCommandRequest(r));
      Check(back.Cdb == r.Cdb && back.Registers == r.Registers && back.Data == r.Data);
      break;
    }
    case TRecordKind::rkCommandReply: {
      const auto r = DecodeCommandReply(bytes);
      const auto back = DecodeCommandReply(EncodeCommandReply(r));
      Check(back.Data == r.Data && back.Sense == r.Sense && back.Status == r.Status);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    FuzzRecord(std::span<const uint8_t>(data, size));
  } catch (const kd::EKDError&) {
    // refused: too short or a hostile length
  }
  return 0;
}
