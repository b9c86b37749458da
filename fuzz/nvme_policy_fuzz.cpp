// Random NVMe admin commands through the broker's allow list.
//
// The input is a 64-byte submission entry, a direction byte and a 16-bit data length, as a
// command request carries them. Whatever the allow list admits must be one of the commands this
// system sends, in its own shape: IDENTIFY CNS 00h/01h, GET LOG PAGE of logs 01h, 02h, 06h,
// DEVICE SELF-TEST 1h/2h/Fh, GET FEATURES of the temperature threshold. The admitted command must
// also survive the trip through a command request record unchanged.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "broker/CommandPolicy.h"
#include "broker/NVMeCommandPolicy.h"
#include "channel/ChannelRecords.h"
#include "foundation/KDError.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kd;
  if (size < 67) return 0;
  std::array<uint8_t, 64> entry{};
  std::memcpy(entry.data(), data, entry.size());
  const TNVMeCommand command = TNVMeCommand::FromEntry(entry);
  const auto direction = static_cast<TDataDirection>(data[64] % 3);
  const uint32_t length = data[65] | uint32_t{data[66]} << 8;

  TNVMeRule rule;
  try {
    rule = CheckNVMeCommand(command, direction, length);
  } catch (const EKDError&) {
    return 0;
  }
  const uint32_t cdw10 = command.Cdw[0];
  switch (command.Opcode) {
    case 0x06:
      Check((cdw10 & 0xFF) <= 0x01 && (cdw10 >> 8) == 0);
      Check(rule.Direction == ddFromDevice && rule.Size == 4096);
      break;
    case 0x02: {
      const uint32_t lid = cdw10 & 0xFF;
      Check(lid == 0x01 || lid == 0x02 || lid == 0x06);
      Check(rule.Direction == ddFromDevice && rule.Size >= 4 && rule.Size <= 4096);
      Check(command.Cdw[2] == 0 && command.Cdw[3] == 0);  // read from offset 0
      break;
    }
    case 0x14:
      Check(cdw10 == 0x1 || cdw10 == 0x2 || cdw10 == 0xF);
      Check(rule.Direction == ddNone);
      break;
    case 0x0A:
      Check((cdw10 & 0xFF) == 0x04);
      Check(rule.Direction == ddNone);
      break;
    default:
      std::abort();  // FORMAT NVM, SANITIZE, firmware, SET FEATURES, ... must never pass
  }

  // Through a command request record and back: the broker checks what it decoded.
  TCommandRequest request;
  request.AccessType = atNVMe;
  request.Direction = direction;
  request.DataLength = static_cast<uint16_t>(direction == ddNone ? 0 : length);
  request.NVMe = command;
  try {
    const TCommandRequest decoded = DecodeCommandRequest(EncodeCommandRequest(request));
    Check(decoded.NVMe == command);
    const TCommandPlan plan = CheckCommand(decoded);
    Check(plan.Carrier == TCommandCarrier::ccNVMe && plan.TransferLength == rule.Size);
  } catch (const EKDError&) {
    Check(request.DataLength > kCommandDataSize);  // only a length the record cannot hold
  }
  return 0;
}
