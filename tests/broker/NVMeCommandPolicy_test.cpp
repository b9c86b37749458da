// The broker's allow list for NVMe admin commands: the commands this system sends pass in their
// own shape, everything else is refused with its opcode named.
#include "broker/NVMeCommandPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "broker/CommandPolicy.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// Builds a command request the way a decoded record would carry it. DataLength is capped at
// kCommandDataSize, so a 4096-byte identify still records only the field's maximum. The allowed
// cases show the plan's transfer length coming from the command itself, for example "allowed
// 4096", and not from this capped field. A length the command does not match, such as 256 for
// identify, is refused.
TCommandRequest Request(const TNVMeCommand& command, TDataDirection direction, uint16_t length) {
  TCommandRequest r;
  r.AccessType = atNVMe;
  r.Direction = direction;
  r.DataLength = std::min<uint16_t>(length, kCommandDataSize);  // as the record states it
  r.NVMe = command;
  return r;
}

// Turns CheckCommand's result into one comparable string: "allowed N" with the plan's
// TransferLength, or the EKDError's message. This lets allowed and refused cases share a single
// EXPECT_EQ. The carrier check only records a test failure; it does not change the returned
// string.
std::string Outcome(const TCommandRequest& r) {
  try {
    const TCommandPlan plan = CheckCommand(r);
    EXPECT_EQ(plan.Carrier, TCommandCarrier::ccNVMe);
    return "allowed " + std::to_string(plan.TransferLength);
  } catch (const EKDError& e) {
    return e.what();
  }
}

// Cdw holds the command dwords from number 10 upward, so the caller passes the dword's own number.
// Dword 10 lands in Cdw[0] and dword 12 in Cdw[2].
TNVMeCommand With(TNVMeCommand c, size_t dword, uint32_t value) {
  c.Cdw[dword - 10] = value;
  return c;
}

// A bare command with only its opcode and namespace id set; the namespace id defaults to 1. Every
// other field keeps whatever TNVMeCommand's default gives it.
TNVMeCommand Opcode(uint8_t opcode, uint32_t nsid = 1) {
  TNVMeCommand c;
  c.Opcode = opcode;
  c.Nsid = nsid;
  return c;
}

// Each command is sent in the direction and buffer length it uses, and the outcome must name its
// full transfer length, for example 564 for the self-test log. The last case shows that opcode 0Ah
// passes only with dword 10 set to 04h.
TEST(NVMeCommandPolicy, TheCommandsThisSystemSendsPass) {
  struct TCase {
    const char* Name;
    TCommandRequest Request;
    const char* Outcome;
  };
  const TCase cases[] = {
      {"identify controller", Request(NVMeIdentifyCommand(0x01, 0), ddFromDevice, 4096),
       "allowed 4096"},
      {"identify namespace", Request(NVMeIdentifyCommand(0x00, 1), ddFromDevice, 4096),
       "allowed 4096"},
      {"health log", Request(NVMeGetLogPageCommand(0x02, kNVMeAllNamespaces, 512), ddFromDevice, 512),
       "allowed 512"},
      {"error log, 64 entries",
       Request(NVMeGetLogPageCommand(0x01, kNVMeAllNamespaces, 4096), ddFromDevice, 4096),
       "allowed 4096"},
      {"self-test log", Request(NVMeGetLogPageCommand(0x06, 0, 564), ddFromDevice, 564),
       "allowed 564"},
      {"short self-test", Request(NVMeSelfTestCommand(0x1, kNVMeAllNamespaces), ddNone, 0),
       "allowed 0"},
      {"extended self-test", Request(NVMeSelfTestCommand(0x2, kNVMeAllNamespaces), ddNone, 0),
       "allowed 0"},
      {"abort self-test", Request(NVMeSelfTestCommand(0xF, kNVMeAllNamespaces), ddNone, 0),
       "allowed 0"},
      {"temperature threshold", Request(With(Opcode(0x0A, 0), 10, 0x04), ddNone, 0), "allowed 0"},
  };
  // SCOPED_TRACE attaches the case's name to any failure, so the whole table can run in one loop.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Outcome(c.Request), c.Outcome);
  }
}

// A refusal names the opcode as two upper-case hex digits followed by "h". When an opcode is
// allowed in some shape, the refusal also gives the part that broke it: CNS, reserved fields, no
// namespace, data direction or size, log page, transfer too large, self-test code, or feature.
// Opcodes outside the list get only their number, so SET FEATURES with the same dword 10 as the
// allowed 0Ah case is refused by opcode alone.
TEST(NVMeCommandPolicy, EverythingElseIsRefused) {
  struct TCase {
    const char* Name;
    TCommandRequest Request;
    const char* Refusal;
  };
  const TCase cases[] = {
      {"FORMAT NVM", Request(Opcode(0x80), ddNone, 0), "Command not allowed (NVMe 80h)"},
      {"SANITIZE", Request(Opcode(0x84, 0), ddNone, 0), "Command not allowed (NVMe 84h)"},
      {"firmware download", Request(Opcode(0x11, 0), ddNone, 0), "Command not allowed (NVMe 11h)"},
      {"firmware commit", Request(Opcode(0x10, 0), ddNone, 0), "Command not allowed (NVMe 10h)"},
      {"SET FEATURES", Request(With(Opcode(0x09, 0), 10, 0x04), ddNone, 0),
       "Command not allowed (NVMe 09h)"},
      {"namespace management", Request(Opcode(0x0D, 0), ddNone, 0),
       "Command not allowed (NVMe 0Dh)"},
      {"namespace attachment", Request(Opcode(0x15, 1), ddNone, 0),
       "Command not allowed (NVMe 15h)"},
      {"security send", Request(Opcode(0x81, 0), ddNone, 0), "Command not allowed (NVMe 81h)"},
      {"security receive", Request(Opcode(0x82, 0), ddFromDevice, 512),
       "Command not allowed (NVMe 82h)"},
      {"vendor opcode", Request(Opcode(0xC0, 0), ddFromDevice, 512),
       "Command not allowed (NVMe C0h)"},
      {"an I/O opcode (write) on the admin queue", Request(Opcode(0x01), ddNone, 0),
       "Command not allowed (NVMe 01h)"},
      {"identify of another CNS", Request(NVMeIdentifyCommand(0x02, 0), ddFromDevice, 4096),
       "Command not allowed (NVMe 06h, CNS 02h)"},
      {"identify with a controller ID", Request(With(NVMeIdentifyCommand(0x01, 0), 10, 0x10001),
                                                ddFromDevice, 4096),
       "Command not allowed (NVMe 06h, reserved fields)"},
      {"identify of no namespace", Request(NVMeIdentifyCommand(0x00, 0), ddFromDevice, 4096),
       "Command not allowed (NVMe 06h, no namespace)"},
      {"identify into a short buffer", Request(NVMeIdentifyCommand(0x01, 0), ddFromDevice, 256),
       "Command not allowed (NVMe 06h, data direction or size)"},
      {"identify as a write", Request(NVMeIdentifyCommand(0x01, 0), ddToDevice, 4096),
       "Command not allowed (NVMe 06h, data direction or size)"},
      {"log page 03h (firmware slots)",
       Request(NVMeGetLogPageCommand(0x03, 0, 512), ddFromDevice, 512),
       "Command not allowed (NVMe 02h, log page 03h)"},
      {"health log too long",
       Request(NVMeGetLogPageCommand(0x02, kNVMeAllNamespaces, 1024), ddFromDevice, 1024),
       "Command not allowed (NVMe 02h, transfer too large)"},
      {"log read from an offset",
       Request(With(NVMeGetLogPageCommand(0x02, kNVMeAllNamespaces, 512), 12, 512), ddFromDevice,
               512),
       "Command not allowed (NVMe 02h, reserved fields)"},
      {"log with a specific field",
       Request(With(NVMeGetLogPageCommand(0x06, 0, 564), 10, (140u << 16) | 0x0106), ddFromDevice,
               564),
       "Command not allowed (NVMe 02h, reserved fields)"},
      {"log length not the buffer's",
       Request(NVMeGetLogPageCommand(0x02, kNVMeAllNamespaces, 512), ddFromDevice, 256),
       "Command not allowed (NVMe 02h, data direction or size)"},
      {"self-test code Eh (vendor)", Request(NVMeSelfTestCommand(0xE, 0), ddNone, 0),
       "Command not allowed (NVMe 14h, self-test code Eh)"},
      {"self-test with data", Request(NVMeSelfTestCommand(0x1, 0), ddFromDevice, 512),
       "Command not allowed (NVMe 14h, data direction or size)"},
      {"another feature", Request(With(Opcode(0x0A, 0), 10, 0x02), ddNone, 0),
       "Command not allowed (NVMe 0Ah, feature)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Outcome(c.Request), c.Refusal);
  }
}

// Round-trips a request through the record encoding. The submission entry survives whole while
// DataLength is capped, and the policy still allows the full 564 bytes.
TEST(NVMeCommandPolicy, ARequestRecordCarriesTheSubmissionEntryAndNoWriteData) {
  TCommandRequest r = Request(NVMeGetLogPageCommand(0x06, 0, 564), ddFromDevice, 564);
  r.DeviceName = "/dev/nvme0n1";
  const TCommandRequest back = DecodeCommandRequest(EncodeCommandRequest(r));
  EXPECT_EQ(back.AccessType, atNVMe);
  EXPECT_EQ(back.NVMe, r.NVMe);
  EXPECT_EQ(back.DataLength, 512);  // the record states at most 512; the command says 564
  // The decoded record says 512, yet the plan gives 564, so the transfer size must come from the
  // command's own fields.
  EXPECT_EQ(Outcome(back), "allowed 564");

  r.Data = {1, 2, 3};  // an NVMe command never carries data to the drive
  // Both routes are checked. The encoder refuses the record outright, and CheckCommand on the
  // in-memory request refuses it too, even though its direction is ddFromDevice.
  EXPECT_THROW(EncodeCommandRequest(r), EKDError);
  EXPECT_EQ(Outcome(r), "Command not allowed (NVMe 02h, writes data)");
}

}  // namespace
}  // namespace kd
