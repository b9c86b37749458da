#include "broker/NVMeCommandPolicy.h"

#include <algorithm>
#include <string>

#include "channel/ChannelRecords.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

[[noreturn]] void Refuse(const TNVMeCommand& command, const char* why = nullptr) {
  std::string text = Format("NVMe %02Xh", command.Opcode);
  if (why) text += std::string(", ") + why;
  throw EKDError(Format("Command not allowed (%s)", text.c_str()));
}

// Dwords 11 to 15 (index 1 to 5) from `first` on must be zero.
bool RestZero(const TNVMeCommand& command, size_t first) {
  for (size_t i = first; i < command.Cdw.size(); ++i) {
    if (command.Cdw[i] != 0) return false;
  }
  return true;
}

TNVMeRule CheckIdentify(const TNVMeCommand& c) {
  const uint32_t cns = c.Cdw10() & 0xFF;
  if ((c.Cdw10() & ~0xFFu) != 0 || !RestZero(c, 1)) Refuse(c, "reserved fields");
  if (cns == kNVMeIdentifyNamespace) {
    if (c.Nsid == 0) Refuse(c, "no namespace");
  } else if (cns == kNVMeIdentifyController) {
    if (c.Nsid != 0) Refuse(c, "namespace of a controller identify");
  } else {
    Refuse(c, Format("CNS %02Xh", cns).c_str());
  }
  return {ddFromDevice, static_cast<uint32_t>(kNVMeIdentifySize)};
}

TNVMeRule CheckGetLogPage(const TNVMeCommand& c) {
  const uint32_t lid = c.Cdw10() & 0xFF;
  uint32_t limit = 0;
  switch (lid) {
    case kNVMeErrorLog:
      limit = 4096;
      break;
    case kNVMeHealthLog:
      limit = 512;
      break;
    case kNVMeSelfTestLog:
      limit = 564;
      break;
    default:
      Refuse(c, Format("log page %02Xh", lid).c_str());
  }
  // LSP, RAE and the reserved bits; the upper half of NUMD and nothing else in dword 11; no
  // offset, UUID or dword 15.
  if ((c.Cdw10() & 0xFF00) != 0 || (c.Cdw11() & 0xFFFF0000u) != 0 || !RestZero(c, 2)) {
    Refuse(c, "reserved fields");
  }
  if (c.Nsid != 0 && c.Nsid != kNVMeAllNamespaces) Refuse(c, "namespace log");
  const uint64_t dwords = (uint64_t{c.Cdw11() & 0xFFFF} << 16 | c.Cdw10() >> 16) + 1;
  if (dwords * 4 > limit) Refuse(c, "transfer too large");
  return {ddFromDevice, static_cast<uint32_t>(dwords * 4)};
}

TNVMeRule CheckSelfTest(const TNVMeCommand& c) {
  const uint32_t stc = c.Cdw10();
  if (stc != kNVMeSelfTestShort && stc != kNVMeSelfTestExtended && stc != kNVMeSelfTestAbort) {
    Refuse(c, Format("self-test code %Xh", stc).c_str());
  }
  if (!RestZero(c, 1)) Refuse(c, "reserved fields");
  return {ddNone, 0};
}

TNVMeRule CheckGetFeatures(const TNVMeCommand& c) {
  // FID and SEL; in dword 11 the threshold type and sensor select (TMPTH is ignored by a get).
  if ((c.Cdw10() & 0xFF) != kNVMeTemperatureThreshold || (c.Cdw10() & ~0x7FFu) != 0) {
    Refuse(c, "feature");
  }
  if ((c.Cdw11() & ~0x3FFFFFu) != 0 || !RestZero(c, 2)) Refuse(c, "reserved fields");
  if (c.Nsid != 0) Refuse(c, "namespace feature");
  return {ddNone, 0};
}

}  // namespace

TNVMeRule CheckNVMeCommand(const TNVMeCommand& command, TDataDirection direction,
                           uint32_t dataLength) {
  TNVMeRule rule;
  switch (command.Opcode) {
    case kNVMeIdentify:
      rule = CheckIdentify(command);
      break;
    case kNVMeGetLogPage:
      rule = CheckGetLogPage(command);
      break;
    case kNVMeDeviceSelfTest:
      rule = CheckSelfTest(command);
      break;
    case kNVMeGetFeatures:
      rule = CheckGetFeatures(command);
      break;
    default:
      Refuse(command);
  }
  // A request record states at most kCommandDataSize bytes to read; the size itself comes from
  // the command.
  const uint32_t asked = direction == ddNone ? 0 : dataLength;
  if (direction != rule.Direction || asked != std::min<uint32_t>(rule.Size, kCommandDataSize)) {
    Refuse(command, "data direction or size");
  }
  return rule;
}

}  // namespace kd
