#include "broker/CommandPolicy.h"

#include <gtest/gtest.h>

#include "device_access/BridgeCommands.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"
#include "platform/linux/LinuxRequests.h"

namespace kd {
namespace {

TCommandRequest Scsi(std::vector<uint8_t> cdb, TDataDirection direction,
                     std::vector<uint8_t> data = {}) {
  TCommandRequest r;
  r.AccessType = atSCSIPassThrough;
  r.Direction = direction;
  r.Cdb = std::move(cdb);
  r.DataLength = static_cast<uint16_t>(data.size());
  r.Data = std::move(data);
  return r;
}

std::string Refusal(const TCommandRequest& r) {
  try {
    CheckCommand(r);
  } catch (const EKDError& e) {
    return e.what();
  }
  return "allowed";
}

// The caching page as the transport selects it: header, one descriptor of 512-byte blocks,
// the page.
std::vector<uint8_t> CachingSelect(uint8_t pageCode = 0x08, uint8_t blockCount = 0) {
  std::vector<uint8_t> d(16 + 20, 0);
  d[7] = 8;
  d[8 + 3] = blockCount;
  d[8 + 6] = 0x02;  // 512
  d[16] = pageCode;
  d[17] = 18;
  d[18] = 0x04;  // WCE
  return d;
}

std::vector<uint8_t> ModeSelect10(const std::vector<uint8_t>& data) {
  return {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(data.size()), 0};
}

TEST(CommandPolicy, SCSICommandsThisSystemSends) {
  const struct {
    const char* Name;
    TCommandRequest Request;
    TDataDirection Direction;
    uint32_t Transfer;
  } cases[] = {
      {"TEST UNIT READY", Scsi({0x00, 0, 0, 0, 0, 0}, ddNone), ddNone, 0},
      {"REQUEST SENSE", Scsi({0x03, 0, 0, 0, 18, 0}, ddFromDevice), ddFromDevice, 18},
      {"INQUIRY", Scsi({0x12, 0, 0, 0, 0xC0, 0}, ddFromDevice), ddFromDevice, 0xC0},
      {"INQUIRY VPD 80h", Scsi({0x12, 1, 0x80, 0, 0xFF, 0}, ddFromDevice), ddFromDevice, 0xFF},
      {"MODE SENSE(6)", Scsi({0x1A, 8, 0x08, 0, 0xFF, 0}, ddFromDevice), ddFromDevice, 0xFF},
      {"MODE SENSE(10)", Scsi({0x5A, 0, 0x08, 0, 0, 0, 0, 0, 36, 0}, ddFromDevice), ddFromDevice,
       36},
      {"LOG SENSE", Scsi({0x4D, 0, 0x4D, 0, 0, 0, 0, 0x50, 0, 0}, ddFromDevice), ddFromDevice,
       0x5000},
      {"READ CAPACITY(10)", Scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ddFromDevice), ddFromDevice, 8},
      {"READ CAPACITY(16)",
       Scsi({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, ddFromDevice), ddFromDevice,
       32},
      {"READ(10), in blocks", Scsi({0x28, 0, 0, 0, 0x10, 0, 0, 1, 0, 0}, ddFromDevice),
       ddFromDevice, 256},
      {"VERIFY(10)", Scsi({0x2F, 0, 0, 0, 0, 0, 0, 0, 100, 0}, ddNone), ddNone, 0},
      {"MODE SELECT(10) caching page",
       Scsi(ModeSelect10(CachingSelect()), ddToDevice, CachingSelect()), ddToDevice, 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCommandPlan plan = CheckCommand(c.Request);
    EXPECT_EQ(plan.Carrier, TCommandCarrier::ccSCSI);
    EXPECT_EQ(plan.Direction, c.Direction);
    EXPECT_EQ(plan.TransferLength, c.Transfer);
    EXPECT_EQ(plan.ReadsMedium, c.Request.Cdb[0] == 0x28);
  }
}

TEST(CommandPolicy, OtherSCSICommandsAndShapesAreRefused) {
  std::vector<uint8_t> twoPages = CachingSelect();
  twoPages.insert(twoPages.end(), {0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> subpage = CachingSelect(0x48);
  std::vector<uint8_t> shortPage = CachingSelect();
  shortPage.pop_back();
  const struct {
    const char* Name;
    TCommandRequest Request;
    const char* Refusal;
  } cases[] = {
      {"WRITE(10)", Scsi({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ddToDevice, std::vector<uint8_t>(512)),
       "Command not allowed (SCSI 2Ah)"},
      {"WRITE(16)",
       Scsi(std::vector<uint8_t>{0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, ddToDevice,
            std::vector<uint8_t>(512)),
       "Command not allowed (SCSI 8Ah)"},
      {"FORMAT UNIT", Scsi({0x04, 0, 0, 0, 0, 0}, ddNone), "Command not allowed (SCSI 04h)"},
      {"WRITE SAME(10)",
       Scsi({0x41, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ddToDevice, std::vector<uint8_t>(512)),
       "Command not allowed (SCSI 41h)"},
      {"MODE SELECT(6)", Scsi({0x15, 0x10, 0, 0, 36, 0}, ddToDevice, CachingSelect()),
       "Command not allowed (SCSI 15h)"},
      {"MODE SELECT(10) of another page",
       Scsi(ModeSelect10(CachingSelect(0x01)), ddToDevice, CachingSelect(0x01)),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"MODE SELECT(10) caching and another page",
       Scsi(ModeSelect10(twoPages), ddToDevice, twoPages),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"MODE SELECT(10) caching subpage", Scsi(ModeSelect10(subpage), ddToDevice, subpage),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"MODE SELECT(10) of a cut page", Scsi(ModeSelect10(shortPage), ddToDevice, shortPage),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"MODE SELECT(10) that sets the block count",
       Scsi(ModeSelect10(CachingSelect(0x08, 1)), ddToDevice, CachingSelect(0x08, 1)),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"MODE SELECT(10) with a longer list than sent",
       Scsi({0x55, 0x10, 0, 0, 0, 0, 0, 0, 40, 0}, ddToDevice, CachingSelect()),
       "Command not allowed (SCSI 55h, not the caching page)"},
      {"LOG SENSE saving parameters", Scsi({0x4D, 1, 0x4D, 0, 0, 0, 0, 0, 64, 0}, ddFromDevice),
       "Command not allowed (SCSI 4Dh, saving parameters)"},
      {"VERIFY(10) comparing bytes",
       Scsi({0x2F, 2, 0, 0, 0, 0, 0, 0, 1, 0}, ddToDevice, std::vector<uint8_t>(512)),
       "Command not allowed (SCSI 2Fh, byte check)"},
      {"SERVICE ACTION IN other than READ CAPACITY",
       Scsi({0x9E, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, ddFromDevice),
       "Command not allowed (SCSI 9Eh)"},
      {"INQUIRY with CMDDT", Scsi({0x12, 2, 0, 0, 0xFF, 0}, ddFromDevice),
       "Command not allowed (SCSI 12h)"},
      {"INQUIRY sending data", Scsi({0x12, 0, 0, 0, 36, 0}, ddToDevice, std::vector<uint8_t>(36)),
       "Command not allowed (SCSI 12h, wrong data direction)"},
      {"READ(10) sending data",
       Scsi({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ddToDevice, std::vector<uint8_t>(512)),
       "Command not allowed (SCSI 28h, wrong data direction)"},
      {"READ(10) of the wrong length", Scsi({0x28, 0, 0, 0, 0, 0, 0, 1}, ddFromDevice),
       "Command not allowed (SCSI 28h, wrong CDB length)"},
      {"empty CDB", Scsi({}, ddNone), "Command not allowed (empty CDB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Refusal(c.Request), c.Refusal);
  }
}

// Every ATA command, over every carrier: the direct register block (access types 1 to 3),
// both ATA PASS-THROUGH encoders (the bridge's and the kernel carrier's) and the six vendor
// bridges. The same register block must get the same verdict everywhere.
struct TATACase {
  const char* Name;
  TATARegisters Registers;
  TDataDirection Direction;
  bool Allowed;
};

const TATACase kATACases[] = {
    {"IDENTIFY DEVICE", {0, 1, 0, 0, 0, 0xA0, 0xEC}, ddFromDevice, true},
    {"S.M.A.R.T. ENABLE", {0xD8, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"S.M.A.R.T. READ DATA", {0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddFromDevice, true},
    {"S.M.A.R.T. READ THRESHOLDS", {0xD1, 1, 0, 0x4F, 0xC2, 0xB0, 0xB0}, ddFromDevice, true},
    {"S.M.A.R.T. RETURN STATUS", {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"short self-test", {0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"extended self-test", {0xD4, 0, 0x02, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"conveyance self-test", {0xD4, 0, 0x03, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"abort self-test", {0xD4, 0, 0x7F, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, true},
    {"AAM on", {0x42, 0x80, 0, 0, 0, 0xA0, 0xEF}, ddNone, true},
    {"AAM off", {0xC2, 0, 0, 0, 0, 0xA0, 0xEF}, ddNone, true},
    {"APM on", {0x05, 0x80, 0, 0, 0, 0xA0, 0xEF}, ddNone, true},
    {"APM off", {0x85, 0, 0, 0, 0, 0xA0, 0xEF}, ddNone, true},
    {"STANDBY", {0, 120, 0, 0, 0, 0xA0, 0xE2}, ddNone, true},
    {"STANDBY IMMEDIATE", {0, 0, 0, 0, 0, 0xA0, 0xE0}, ddNone, true},
    {"IDLE IMMEDIATE", {0, 0, 0, 0, 0, 0xA0, 0xE1}, ddNone, true},
    {"SLEEP", {0, 0, 0, 0, 0, 0xA0, 0xE6}, ddNone, true},
    {"READ VERIFY SECTORS", {0, 100, 0x10, 0, 0, 0xE0, 0x40}, ddNone, true},
    // Refused.
    {"WRITE SECTORS", {0, 1, 0, 0, 0, 0xE0, 0x30}, ddToDevice, false},
    {"WRITE DMA", {0, 1, 0, 0, 0, 0xE0, 0xCA}, ddToDevice, false},
    {"SECURITY ERASE UNIT", {0, 1, 0, 0, 0, 0xA0, 0xF4}, ddToDevice, false},
    {"SECURITY ERASE PREPARE", {0, 0, 0, 0, 0, 0xA0, 0xF3}, ddNone, false},
    {"DOWNLOAD MICROCODE", {0x07, 1, 0, 0, 0, 0xA0, 0x92}, ddToDevice, false},
    {"SET MAX ADDRESS", {0, 0, 0xFF, 0xFF, 0xFF, 0xE0, 0xF9}, ddNone, false},
    {"S.M.A.R.T. WRITE LOG", {0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}, ddToDevice, false},
    {"S.M.A.R.T. DISABLE", {0xD9, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, false},
    {"captive self-test", {0xD4, 0, 0x81, 0x4F, 0xC2, 0xA0, 0xB0}, ddNone, false},
    {"S.M.A.R.T. without its signature", {0xD0, 1, 0, 0, 0, 0xA0, 0xB0}, ddFromDevice, false},
    {"SET FEATURES write cache off", {0x82, 0, 0, 0, 0, 0xA0, 0xEF}, ddNone, false},
    {"IDENTIFY of two blocks", {0, 2, 0, 0, 0, 0xA0, 0xEC}, ddFromDevice, false},
    {"IDENTIFY without its data", {0, 1, 0, 0, 0, 0xA0, 0xEC}, ddNone, false},
    {"READ DATA written", {0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0}, ddToDevice, false},
};

TCommandRequest Direct(TDeviceAccessType type, const TATACase& c) {
  TCommandRequest r;
  r.AccessType = type;
  r.Registers = c.Registers;
  r.Direction = c.Direction;
  r.DataLength = c.Direction == ddNone ? 0 : 512;
  if (c.Direction == ddToDevice) r.Data.assign(512, 0);
  return r;
}

TCommandRequest Wrapped(TDeviceAccessType type, const TCDB& cdb, const TATACase& c) {
  TCommandRequest r = Direct(type, c);
  r.Registers = {};
  r.Cdb.assign(cdb.View().begin(), cdb.View().end());
  return r;
}

TEST(CommandPolicy, ATACommandsOverEveryCarrier) {
  for (const auto& c : kATACases) {
    SCOPED_TRACE(c.Name);
    const uint32_t size = c.Direction == ddNone ? 0 : 512;
    std::vector<std::pair<std::string, TCommandRequest>> requests;
    for (auto type : {atIDEPassThrough, atATAPassThrough, atSMARTIoctl}) {
      requests.emplace_back(DeviceAccessTypeName(type), Direct(type, c));
    }
    for (int type = atSAT; type <= atIODataSAT; ++type) {
      const auto kind = static_cast<TDeviceAccessType>(type);
      requests.emplace_back(DeviceAccessTypeName(kind),
                            Wrapped(kind, BuildBridgeCDB(kind, c.Registers, c.Direction, size), c));
    }
    requests.emplace_back(
        "kernel A1h",
        Wrapped(atSCSIPassThrough, linux_io::BuildATAPassThrough12(c.Registers, c.Direction), c));
    // ATA PASS-THROUGH(16) of the same 28-bit block.
    TCDB sixteen;
    const TCDB twelve = BuildBridgeCDB(atSAT, c.Registers, c.Direction, size);
    sixteen.Length = 16;
    sixteen.Bytes = {0x85,
                     twelve.Bytes[1],
                     twelve.Bytes[2],
                     0,
                     c.Registers.Features,
                     0,
                     c.Registers.SectorCount,
                     0,
                     c.Registers.LBALow,
                     0,
                     c.Registers.LBAMid,
                     0,
                     c.Registers.LBAHigh,
                     c.Registers.Device,
                     c.Registers.Command,
                     0};
    requests.emplace_back("85h", Wrapped(atSAT, sixteen, c));

    for (const auto& [carrier, request] : requests) {
      SCOPED_TRACE(carrier);
      if (c.Allowed) {
        const TCommandPlan plan = CheckCommand(request);
        EXPECT_EQ(plan.Direction, c.Direction);
        EXPECT_EQ(plan.TransferLength, size);
        EXPECT_EQ(plan.Carrier, IsDirectATAType(request.AccessType) ? TCommandCarrier::ccATA
                                                                    : TCommandCarrier::ccSCSI);
      } else {
        EXPECT_EQ(Refusal(request).rfind("Command not allowed (", 0), 0u);
      }
    }
  }
}

// Wrappers that carry an allowed register block but would move more, or differently, than the
// command does; and protocols this system never uses.
TEST(CommandPolicy, WrappersAreTakenOnlyInTheirExactShape) {
  const TATARegisters identify{0, 1, 0, 0, 0, 0xA0, 0xEC};
  auto patched = [&](TDeviceAccessType kind, size_t at, uint8_t value) {
    TCDB cdb = BuildBridgeCDB(kind, identify, ddFromDevice, 512);
    cdb.Bytes[at] = value;
    return Wrapped(kind, cdb, {"", identify, ddFromDevice, true});
  };
  const struct {
    const char* Name;
    TCommandRequest Request;
  } cases[] = {
      {"JMicron asking for 1024 bytes", patched(atJMicronSAT, 3, 0x04)},
      {"Sunplus asking for two blocks", patched(atSunplusSAT, 4, 2)},
      {"Cypress without its IDENTIFY flag", patched(atCypressSAT, 2, 0)},
      {"Logitec with another trailer", patched(atLogitecSAT, 9, 0)},
      {"SAT with DMA protocol", patched(atSAT, 1, 6 << 1)},
      {"SAT with an off-line time", patched(atSAT, 2, 0xCE)},
      {"SAT with a multiple count", patched(atSAT, 1, 0x28)},
      {"SAT with a length in the features", patched(atSAT, 2, 0x0D)},
      {"SAT with a control byte", patched(atSAT, 11, 0x80)},
      {"SAT of two blocks", patched(atSAT, 4, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Refusal(c.Request).rfind("Command not allowed (", 0), 0u);
  }
  // A wrapper whose direction is not the request's.
  TCommandRequest mismatch = Wrapped(atSAT, BuildBridgeCDB(atSAT, identify, ddFromDevice, 512),
                                     {"", identify, ddNone, true});
  EXPECT_EQ(Refusal(mismatch), "Command not allowed (SCSI A1h)");
  // An access type outside 1 to 12.
  TCommandRequest unknown = Direct(atSMARTIoctl, {"", identify, ddFromDevice, true});
  unknown.AccessType = static_cast<TDeviceAccessType>(13);
  EXPECT_EQ(Refusal(unknown), "Command not allowed (access type 13)");
}

}  // namespace
}  // namespace kd
