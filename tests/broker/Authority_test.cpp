/*
 * Tests the broker's authorisation rules. One test checks which requests ChangesDriveState counts
 * as altering a drive, across the S.M.A.R.T. ioctl, SAT and bridge-wrapped ATA, SCSI and NVMe. The
 * other checks the group rule without polkit, first through GroupAllowsMaintenance and then
 * through a created authority whose refusal text is compared. The helpers build requests shaped as
 * the broker receives them.
 */
#include "broker/Authority.h"

#include <gtest/gtest.h>

#include "device_access/BridgeCommands.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// Types ordered at or after atSCSIPassThrough also get the registers wrapped into a bridge CDB, so
// the check has to recognise the command inside that wrapping. A transfer gets 512 bytes, and no
// transfer gets 0.
TCommandRequest Ata(TDeviceAccessType type, TATARegisters r, TDataDirection direction) {
  TCommandRequest request;
  request.AccessType = type;
  request.Direction = direction;
  request.Registers = r;
  request.DataLength = direction == ddNone ? 0 : 512;
  if (type >= atSCSIPassThrough) {
    const TCDB cdb = BuildBridgeCDB(type, r, direction, request.DataLength);
    request.Cdb.assign(cdb.View().begin(), cdb.View().end());
  }
  return request;
}

TCommandRequest NVMe(const TNVMeCommand& command, TDataDirection direction) {
  TCommandRequest request;
  request.AccessType = atNVMe;
  request.Direction = direction;
  request.DataLength = direction == ddNone ? 0 : 512;
  request.NVMe = command;
  return request;
}

// DataLength stays at its default, so only the CDB and the direction describe the command.
TCommandRequest ScsiRequest(std::vector<uint8_t> cdb, TDataDirection direction) {
  TCommandRequest request;
  request.AccessType = atSCSIPassThrough;
  request.Direction = direction;
  request.Cdb = std::move(cdb);
  return request;
}

// Reading stays open to everyone; what changes a drive needs authorisation, whichever carrier
// or bridge wrapper brings it.
TEST(Authority, CommandsThatChangeTheDriveAreRecognisedOnEveryCarrier) {
  const TATARegisters identify{0, 1, 0, 0, 0, 0xA0, 0xEC};
  const TATARegisters smartRead{0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0};
  const TATARegisters shortTest{0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0};
  const TATARegisters setAam{0x42, 0x80, 0, 0, 0, 0xA0, 0xEF};
  const TATARegisters standbyNow{0, 0, 0, 0, 0, 0xA0, 0xE0};
  const TATARegisters standbyTimer{0, 12, 0, 0, 0, 0xA0, 0xE2};
  const TATARegisters sleep{0, 0, 0, 0, 0, 0xA0, 0xE6};
  const struct {
    const char* Name;
    TCommandRequest Request;
    bool Changes;
  } cases[] = {
      {"IDENTIFY", Ata(atSMARTIoctl, identify, ddFromDevice), false},
      {"S.M.A.R.T. READ DATA over SAT", Ata(atSAT, smartRead, ddFromDevice), false},
      {"short self-test", Ata(atSMARTIoctl, shortTest, ddNone), true},
      {"short self-test behind JMicron", Ata(atJMicronSAT, shortTest, ddNone), true},
      {"SET FEATURES AAM over SAT", Ata(atSAT, setAam, ddNone), true},
      {"STANDBY IMMEDIATE behind Sunplus", Ata(atSunplusSAT, standbyNow, ddNone), true},
      {"STANDBY with the timer", Ata(atSMARTIoctl, standbyTimer, ddNone), true},
      {"SLEEP", Ata(atATAPassThrough, sleep, ddNone), true},
      {"INQUIRY", ScsiRequest({0x12, 0, 0, 0, 36, 0}, ddFromDevice), false},
      {"MODE SENSE(10)", ScsiRequest({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 0xFF, 0}, ddFromDevice), false},
      {"MODE SELECT(10)", ScsiRequest({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x1C, 0}, ddToDevice), true},
      {"READ(10)", ScsiRequest({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ddFromDevice), false},
      {"NVMe IDENTIFY", NVMe(NVMeIdentifyCommand(0x01, 0), ddFromDevice), false},
      {"NVMe health log", NVMe(NVMeGetLogPageCommand(0x02, 0xFFFFFFFF, 512), ddFromDevice), false},
      {"NVMe short self-test", NVMe(NVMeSelfTestCommand(0x1, 0xFFFFFFFF), ddNone), true},
      {"NVMe self-test abort", NVMe(NVMeSelfTestCommand(0xF, 0xFFFFFFFF), ddNone), true},
  };
  // SCOPED_TRACE names the case in any failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ChangesDriveState(c.Request), c.Changes);
  }
}

// Without polkit: root, and the members of the configured group (primary or supplementary).
TEST(Authority, WithoutPolkitRootAndTheGroupMayChangeDrives) {
  // As the case names show, the subject's second field is the user id (0 for root), the third is
  // the primary group and the last holds the supplementary groups.
  const struct {
    const char* Name;
    TSubject Subject;
    std::optional<gid_t> Group;
    bool Allowed;
  } cases[] = {
      {"root", {1, 0, 0, {}}, std::nullopt, true},
      {"a user, no group configured", {1, 1000, 1000, {27, 6}}, std::nullopt, false},
      {"a member by a supplementary group", {1, 1000, 1000, {27, 6}}, 6, true},
      {"a member by the primary group", {1, 1000, 6, {}}, 6, true},
      {"not a member", {1, 1000, 1000, {27}}, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GroupAllowsMaintenance(c.Subject, c.Group), c.Allowed);
  }
  // The authority itself, with polkit out of the question.
  TAuthoritySettings settings;
  settings.UsePolkit = false;
  settings.MaintenanceGroup = 6;
  auto authority = CreateAuthority(settings);
  // Group 6 held as a supplementary group is enough for the authority as well.
  EXPECT_NO_THROW(authority->CheckMaintenance({1, 1000, 1000, {6}}));
  // The refusal must arrive as an EKDError. Returning normally is itself a failure, and the
  // message is expected to name the configured group.
  try {
    authority->CheckMaintenance({1, 1000, 1000, {27}});
    ADD_FAILURE() << "not refused";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(),
                 "Not authorized to change the drive's state (root and the group 6 only)");
  }
}

}  // namespace
}  // namespace kd
