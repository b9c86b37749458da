/*
 * Tests the ATA, SAT-bridge and SCSI command layer through RecordingDeviceIo. Each test creates a
 * TRecordingFixture, queues TAnswers (consumed one per command), calls the function and then
 * checks the recorded command: CDB bytes, ATA registers, direction, size and sent data. Error
 * texts are compared through MessageOf; they chain contexts with "; " from the outermost operation
 * down to the carrier's reason. Helpers build CHECK CONDITION answers with descriptor-format sense
 * (holding ATA registers) or fixed-format sense.
 */
#include "device_access/Transport.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingDeviceIo.h"
#include "device_access/BridgeCommands.h"

namespace kd {
namespace {

using test::MessageOf;
using test::TAnswer;
using test::TRecordingFixture;
using ::testing::ElementsAreArray;

using Bytes = std::vector<uint8_t>;

// Distinct register values, so that a byte in the wrong place shows.
TATARegisters Registers(uint8_t command = 0x77) {
  // Each register gets its own value, so in a CDB byte 0x11 is Features, 0x22 Count, 0x33 to 0x55
  // the LBA, 0x66 Device and the last byte the command.
  TATARegisters r;
  r.Features = 0x11;
  r.SectorCount = 0x22;
  r.LBALow = 0x33;
  r.LBAMid = 0x44;
  r.LBAHigh = 0x55;
  r.Device = 0x66;
  r.Command = command;
  return r;
}

// Descriptor-format sense holding an ATA Status Return descriptor with the given registers.
TAnswer CheckConditionWithATAStatus(uint8_t status, uint8_t error) {
  // Status 2 is CHECK CONDITION. A sense length of 22 covers the 8-byte header plus the 14-byte
  // descriptor announced by 0x0E. The error register sits at sense byte 11 and the status register
  // at byte 21.
  TAnswer a;
  a.Result.Status = 2;
  a.Result.SenseLength = 22;
  const uint8_t sense[22] = {0x72, 0x0B, 0x00, 0x00,  0,    0,     0, 0x0E,  // header, key ABORTED
                             0x09, 0x0C, 0x00, error, 0,    0,     0, 0,
                             0,    0x4F, 0,    0xC2,  0xA0, status};
  std::copy(std::begin(sense), std::end(sense), a.Result.Sense.begin());
  return a;
}

// Fixed-format CHECK CONDITION with sense byte 2 as given.
TAnswer CheckConditionFixed(uint8_t byte2) {
  // Fixed format 0x70 with additional length 10 makes 18 bytes. Byte 2 is passed in whole, so
  // tests can set flag bits along with the key.
  TAnswer a;
  a.Result.Status = 2;
  a.Result.SenseLength = 18;
  a.Result.Sense[0] = 0x70;
  a.Result.Sense[2] = byte2;
  a.Result.Sense[7] = 10;
  return a;
}

// ---- Bridge commands ------------------------------------------------------------------------

struct BridgeCase {
  TDeviceAccessType Type;
  TDataDirection Direction;
  size_t Size;
  uint8_t Command;
  Bytes CDB;
};

class BridgeCDBTest : public ::testing::TestWithParam<BridgeCase> {};

// The recorded size is 0 for ddNone even when a buffer is passed; otherwise it is the buffer size.
TEST_P(BridgeCDBTest, SendsTheExactCDBWithTheCallersDirectionAndSize) {
  const BridgeCase& c = GetParam();
  TRecordingFixture io;
  std::vector<uint8_t> buffer(c.Size);
  BridgeATACommand(3, Registers(c.Command), buffer, c.Type, c.Direction);
  const auto& sent = io.Only();
  EXPECT_TRUE(sent.IsSCSI);
  EXPECT_THAT(sent.CDB, ElementsAreArray(c.CDB));
  EXPECT_EQ(sent.Direction, c.Direction);
  EXPECT_EQ(sent.Size, c.Direction == ddNone ? 0 : c.Size);
}

// For atSAT, bytes 1 and 2 follow the direction: 08/0E for reads, 0A/06 for writes and 06/06 for
// no data. Sunplus byte 3 is 10, 11 or 00 by direction, and byte 4 is the block count (1 for 512
// bytes, 2 for 1024). JMicron byte 1 is 0x10 except for writes, and bytes 3 and 4 hold the size
// big-endian (0x1234 gives 12 34). Cypress bytes 2 and 4 differ between a data read and no data.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, BridgeCDBTest,
    ::testing::Values(
        BridgeCase{atSAT,
                   ddFromDevice,
                   512,
                   0x77,
                   {0xA1, 0x08, 0x0E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0}},
        BridgeCase{atSAT,
                   ddToDevice,
                   512,
                   0x77,
                   {0xA1, 0x0A, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0}},
        BridgeCase{atSAT,
                   ddNone,
                   0,
                   0x77,
                   {0xA1, 0x06, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0}},
        BridgeCase{atSamsungSAT,
                   ddFromDevice,
                   512,
                   0x77,
                   {0xFE, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0, 0x66, 0x77}},
        BridgeCase{atLogitecSAT,
                   ddNone,
                   0,
                   0x77,
                   {0xE0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x4C}},
        BridgeCase{atSunplusSAT,
                   ddFromDevice,
                   512,
                   0x77,
                   {0xF8, 0, 0x22, 0x10, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{atSunplusSAT,
                   ddToDevice,
                   1024,
                   0x77,
                   {0xF8, 0, 0x22, 0x11, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{atSunplusSAT,
                   ddNone,
                   0,
                   0x77,
                   {0xF8, 0, 0x22, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{atJMicronSAT,
                   ddFromDevice,
                   512,
                   0x77,
                   {0xDF, 0x10, 0, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{atJMicronSAT,
                   ddToDevice,
                   0x1234,
                   0x77,
                   {0xDF, 0x00, 0, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{atJMicronSAT,
                   ddNone,
                   0,
                   0x77,
                   {0xDF, 0x10, 0, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        BridgeCase{
            atCypressSAT,
            ddFromDevice,
            512,
            0xEC,
            {0x24, 0x24, 0x80, 0xBE, 0x01, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEC, 0, 0, 0}},
        BridgeCase{
            atCypressSAT,
            ddFromDevice,
            512,
            0xA1,
            {0x24, 0x24, 0x80, 0xBE, 0x01, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xA1, 0, 0, 0}},
        BridgeCase{
            atCypressSAT,
            ddNone,
            0,
            0xB0,
            {0x24, 0x24, 0x00, 0xBE, 0x00, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xB0, 0, 0, 0}},
        BridgeCase{atIODataSAT,
                   ddFromDevice,
                   512,
                   0x77,
                   {0xE3, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0, 0}}));

// The count is the size divided by 512, rounded to the nearest, with halves going to even: 256 is
// 0.5 and gives 0, 768 is 1.5 and gives 2, 1280 is 2.5 and gives 2.
TEST(BridgeCommands, BlockCountIsRoundedToTheNearestWithHalvesToEven) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {255, 0}, {256, 0},  {257, 1}, {512, 1},
                                                 {767, 1}, {768, 2}, {1280, 2}, {1536, 3}};
  for (auto [size, blocks] : cases) EXPECT_EQ(RoundedBlockCount(size), blocks) << size;
}

// Cypress refuses 256 blocks (131072 bytes) and JMicron refuses 65536 bytes, one past its 0xFFFF
// length. Both are refused before anything reaches the device, as the empty command list shows.
TEST(BridgeCommands, SizesThatDoNotFitTheLengthFieldAreRefusedUnsent) {
  TRecordingFixture io;
  std::vector<uint8_t> big(256 * 512);
  EXPECT_EQ(MessageOf([&] { BridgeATACommand(3, Registers(), big, atCypressSAT, ddFromDevice); }),
            "Cypress SAT command sending error; Transfer size 131072 does not fit the bridge "
            "command");
  std::vector<uint8_t> jm(0x10000);
  EXPECT_EQ(MessageOf([&] { BridgeATACommand(3, Registers(), jm, atJMicronSAT, ddFromDevice); }),
            "JMicron SAT command sending error; Transfer size 65536 does not fit the bridge "
            "command");
  EXPECT_TRUE(io.state->Commands.empty());
}

// DirectATACommand rejects the SAT family, SCSI pass-through, atNone and value 12.
// BridgeATACommand rejects the direct types, SCSI pass-through, atNone and value 12. Neither sends
// anything.
TEST(Transport, DispatchersRefuseTypesOutsideTheirFamilyWithoutSending) {
  TRecordingFixture io;
  for (TDeviceAccessType t :
       {atNone, atSCSIPassThrough, atSAT, atIODataSAT, static_cast<TDeviceAccessType>(12)}) {
    EXPECT_EQ(MessageOf([&] { DirectATACommand(3, 0, Registers(), t, ddNone, {}); }),
              "Unknow ATA access mode")
        << int(t);
  }
  for (TDeviceAccessType t : {atNone, atIDEPassThrough, atSMARTIoctl, atSCSIPassThrough,
                              static_cast<TDeviceAccessType>(12)}) {
    EXPECT_EQ(MessageOf([&] { BridgeATACommand(3, Registers(), {}, t, ddNone); }),
              "Unknow SAT access mode")
        << int(t);
  }
  // An operation reached with a type its dispatcher rejects puts its own context in front of the
  // dispatcher's text.
  EXPECT_EQ(MessageOf([] { ATAEnableSMART(3, 0, atSAT); }),
            "Enable S.M.A.R.T. error; Unknow ATA access mode");
  EXPECT_TRUE(io.state->Commands.empty());
}

// ---- SAT status and the error texts of the bridges ---------------------------------------------

TEST(Transport, SATCheckConditionNamesTheATAStatusAndErrorRegisters) {
  // Error register bits are named from low to high: AMN 0, TON 1, ABR 2, INF 4, UNC 6, BBK 7, and
  // bits 3 and 5 show as <bitN>. For example, 0x45 has bits 0, 2 and 6, giving "AMN;ABR;UNC", and
  // 0x00 gives empty parentheses.
  const struct {
    uint8_t Status, Error;
    const char* Message;
  } cases[] = {
      {0x51, 0x04, "SAT command sending error; Device error detected 51/04 (ABR)"},
      {0x51, 0x00, "SAT command sending error; Device error detected 51/00 ()"},
      {0x51, 0x45, "SAT command sending error; Device error detected 51/45 (AMN;ABR;UNC)"},
      {0x41, 0xFF,
       "SAT command sending error; Device error detected 41/FF "
       "(AMN;TON;ABR;<bit3>;INF;<bit5>;UNC;BBK)"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps the answers and recorded commands of one case from leaking
    // into the next.
    TRecordingFixture io;
    io.state->Answers.push_back(CheckConditionWithATAStatus(c.Status, c.Error));
    EXPECT_EQ(MessageOf([] { BridgeATACommand(3, Registers(), {}, atSAT, ddNone); }), c.Message);
  }
}

// A status other than GOOD or CHECK CONDITION, such as 8, gives the generic text. A carrier
// failure is wrapped in both the SAT context and the SCSI sending context.
TEST(Transport, SATOtherStatusAndCarrierFailure) {
  TRecordingFixture io;
  TAnswer busy;
  busy.Result.Status = 8;
  io.state->Answers.push_back(busy);
  EXPECT_EQ(MessageOf([] { BridgeATACommand(3, Registers(), {}, atSAT, ddNone); }),
            "SAT command sending error; Unknown ATA/SCSI error");
  TAnswer failed;
  failed.Error = "Permission denied";
  io.state->Answers.push_back(failed);
  EXPECT_EQ(MessageOf([] { BridgeATACommand(3, Registers(), {}, atSAT, ddNone); }),
            "SAT command sending error; SCSI Command sending error; Permission denied");
}

// Sense byte 2 of 0x25 is reported as 37, the whole byte, rather than the key 5 alone.
TEST(Transport, VendorBridgesReportTheUnmaskedSenseByte) {
  TRecordingFixture io;
  io.state->Answers.push_back(CheckConditionFixed(0x25));  // ILI + ILLEGAL REQUEST
  EXPECT_EQ(MessageOf([] { BridgeATACommand(3, Registers(), {}, atJMicronSAT, ddNone); }),
            "JMicron SAT command sending error; SCSI Command sending error (sense key: 37)");
}

// Status 0 passes; CHECK CONDITION reports the sense key; statuses 8 and 0x18 give the plain
// sending error; and a carrier reason is appended after it.
TEST(Transport, ExecSCSICommandJudgesTheStatus) {
  const struct {
    TAnswer Answer;
    const char* Message;
  } cases[] = {
      {TAnswer{}, test::kNoError},
      {CheckConditionFixed(0x05),
       "SCSI Inquiry get error; SCSI Command sending error (sense key: 5)"},
      {TAnswer{TSCSIResult{8, 0, {}, 0}, {}, {}},
       "SCSI Inquiry get error; SCSI Command sending error"},
      {TAnswer{TSCSIResult{0x18, 0, {}, 0}, {}, {}},
       "SCSI Inquiry get error; SCSI Command sending error"},
      {TAnswer{{}, {}, "No such device"},
       "SCSI Inquiry get error; SCSI Command sending error; No such device"},
  };
  for (const auto& c : cases) {
    TRecordingFixture io;
    io.state->Answers.push_back(c.Answer);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(MessageOf([&] { SCSIInquiry(3, buffer); }), c.Message);
  }
}

// The return value is the SCSI status. Only the first SenseLength sense bytes are copied, so byte
// 4 stays 0. The buffer is cleared before the transfer, which is why its fourth byte becomes 0 and
// not 0xCC.
TEST(Transport, SendSCSICommandHandsBackOnlyTheSenseBytesReturnedAndTheData) {
  TRecordingFixture io;
  TAnswer a;
  a.Result.Status = 2;
  a.Result.SenseLength = 4;
  a.Result.Sense.fill(0xEE);  // bytes past the returned length must not leak through
  a.Data = {1, 2, 3};
  io.state->Answers.push_back(a);
  std::vector<uint8_t> buffer(4, 0xCC);
  TSenseData sense;
  const uint8_t cdb[6] = {0x12};
  EXPECT_EQ(SendSCSICommand(3, cdb, ddFromDevice, buffer, sense), 2);
  EXPECT_EQ(sense.Length, 4);
  EXPECT_EQ(sense.Bytes[3], 0xEE);
  EXPECT_EQ(sense.Bytes[4], 0x00);
  EXPECT_THAT(buffer, ElementsAreArray({1, 2, 3, 0}));  // the request buffer is zero-filled
}

// The fake writes 1, 2, 3 into the transfer before raising, yet the caller's buffer keeps 0xCC, so
// a failed read leaves the caller's data untouched.
TEST(Transport, AFailedReadLeavesTheCallersBufferAlone) {
  TRecordingFixture io;
  TAnswer a;
  a.Data = {1, 2, 3};
  a.Error = "Input/output error";
  io.state->Answers.push_back(a);
  std::vector<uint8_t> buffer(512, 0xCC);
  EXPECT_EQ(MessageOf([&] { ATAReadIdentify(3, 0, atSMARTIoctl, buffer); }),
            "Read ATA Identify error; ATA Command sending error (method 3); Input/output error");
  EXPECT_EQ(buffer[0], 0xCC);
}

// On success OpenDevice returns the fake's handle 7; on failure the message quotes the path.
TEST(Transport, OpenDeviceNamesThePath) {
  TRecordingFixture io;
  io.state->OpenError = "Permission denied";
  EXPECT_EQ(MessageOf([] { OpenDevice("/dev/sdz"); }),
            "Device \"/dev/sdz\" opening error; Permission denied");
  io.state->OpenError.reset();
  EXPECT_EQ(OpenDevice("/dev/sda"), 7);
}

// ---- ATA operations -------------------------------------------------------------------------

struct ATAOperationCase {
  const char* Name;
  void (*Direct)(THandle, uint8_t, TDeviceAccessType, std::span<uint8_t>);
  void (*Bridge)(THandle, uint8_t, TDeviceAccessType, std::span<uint8_t>);
  TATARegisters Expected;  // with the device register of drive 0
  TDataDirection Direction;
  const char* DirectContext;
  const char* BridgeContext;
};

// The device register is fixed at 0xA0, the drive-0 value that the rows of the operation table
// expect.
TATARegisters R(uint8_t f, uint8_t c, uint8_t l, uint8_t m, uint8_t h, uint8_t x) {
  return {f, c, l, m, h, 0xA0, x};
}

// Adapters to one signature: reads take the buffer, the others ignore it.
#define KD_NO_DATA(fn) \
  [](THandle h, uint8_t d, TDeviceAccessType t, std::span<uint8_t>) { fn(h, d, t); }
#define KD_OFFLINE(fn, sub) \
  [](THandle h, uint8_t d, TDeviceAccessType t, std::span<uint8_t>) { fn(h, d, t, sub); }

// SMART rows use command 0xB0 with LBA mid/high 4F/C2, and the feature picks the subcommand: D8
// enable, D0 data, D1 thresholds, D4 off-line. For D4, LBA low carries the routine: 7F abort, 01
// short, 02 extended, 03 conveyance. The self-test rows nest their own context over the off-line
// context.
const ATAOperationCase kATAOperations[] = {
    {"IDENTIFY", ATAReadIdentify, SATReadIdentify, R(0x00, 0x01, 0x00, 0x00, 0x00, 0xEC),
     ddFromDevice, "Read ATA Identify error", "ATA Identify read error"},
    {"ENABLE", KD_NO_DATA(ATAEnableSMART), KD_NO_DATA(SATEnableSMART),
     R(0xD8, 0x00, 0x00, 0x4F, 0xC2, 0xB0), ddNone, "Enable S.M.A.R.T. error",
     "Enable S.M.A.R.T. error"},
    {"READ DATA", ATAReadSMARTData, SATReadSMARTData, R(0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xB0),
     ddFromDevice, "S.M.A.R.T. attributes read error", "S.M.A.R.T. attributes read error"},
    {"READ THRESHOLDS", ATAReadSMARTThresholds, SATReadSMARTThresholds,
     R(0xD1, 0x01, 0x00, 0x4F, 0xC2, 0xB0), ddFromDevice, "S.M.A.R.T. thresholds read error",
     "S.M.A.R.T. thresholds read error"},
    {"OFF-LINE 42h", KD_OFFLINE(ATAExecuteOffline, 0x42), KD_OFFLINE(SATExecuteOffline, 0x42),
     R(0xD4, 0x00, 0x42, 0x4F, 0xC2, 0xB0), ddNone, "S.M.A.R.T. execute off-line immediate error",
     "S.M.A.R.T. execute off-line immediate error"},
    {"ABORT", KD_NO_DATA(ATAAbortSelfTest), KD_NO_DATA(SATAbortSelfTest),
     R(0xD4, 0x00, 0x7F, 0x4F, 0xC2, 0xB0), ddNone,
     "Abort off-line mode self-test routine error; S.M.A.R.T. execute off-line immediate error",
     "Abort off-line mode self-test routine error; S.M.A.R.T. execute off-line immediate error"},
    {"SHORT", KD_NO_DATA(ATAShortSelfTest), KD_NO_DATA(SATShortSelfTest),
     R(0xD4, 0x00, 0x01, 0x4F, 0xC2, 0xB0), ddNone,
     "Short self-test exec error; S.M.A.R.T. execute off-line immediate error",
     "Short self-test exec error; S.M.A.R.T. execute off-line immediate error"},
    {"EXTENDED", KD_NO_DATA(ATAExtendedSelfTest), KD_NO_DATA(SATExtendedSelfTest),
     R(0xD4, 0x00, 0x02, 0x4F, 0xC2, 0xB0), ddNone,
     "Extended self-test exec error; S.M.A.R.T. execute off-line immediate error",
     "Extended self-test exec error; S.M.A.R.T. execute off-line immediate error"},
    {"CONVEYANCE", KD_NO_DATA(ATAConveyanceSelfTest), KD_NO_DATA(SATConveyanceSelfTest),
     R(0xD4, 0x00, 0x03, 0x4F, 0xC2, 0xB0), ddNone,
     "Conveyance self-test exec error; S.M.A.R.T. execute off-line immediate error",
     "Conveyance self-test exec error; S.M.A.R.T. execute off-line immediate error"},
};

// Every operation is run over each of the three direct types; data operations transfer 512 bytes
// and the others transfer none.
TEST(ATAOperations, DirectFamilySendsTheRegisterBlockOverEachDirectType) {
  for (const auto& op : kATAOperations) {
    for (TDeviceAccessType type : {atIDEPassThrough, atATAPassThrough, atSMARTIoctl}) {
      TRecordingFixture io;
      std::vector<uint8_t> buffer(512);
      op.Direct(3, 0, type, buffer);
      const auto& sent = io.Only();
      EXPECT_EQ(sent.Kind, type) << op.Name;
      EXPECT_EQ(sent.Registers, op.Expected) << op.Name;
      EXPECT_EQ(sent.Direction, op.Direction) << op.Name;
      EXPECT_EQ(sent.Size, op.Direction == ddNone ? 0 : 512) << op.Name;
    }
  }
}

// CDB bytes 3 to 9 must equal the register block in Bytes() order, the same block the direct
// family sends.
TEST(ATAOperations, BridgeFamilyCarriesTheSameRegisterBlock) {
  for (const auto& op : kATAOperations) {
    TRecordingFixture io;
    std::vector<uint8_t> buffer(512);
    op.Bridge(3, 0, atSAT, buffer);
    const auto& sent = io.Only();
    const auto regs = op.Expected.Bytes();
    EXPECT_EQ(Bytes(sent.CDB.begin() + 3, sent.CDB.begin() + 10), Bytes(regs.begin(), regs.end()))
        << op.Name;
    EXPECT_EQ(sent.Direction, op.Direction) << op.Name;
  }
}

// The same carrier failure is checked under atATAPassThrough (method 2), and a fixed-format CHECK
// CONDITION with key 5 under Sunplus, so each family's context chain is seen.
TEST(ATAOperations, ErrorsCarryTheContextsOfEachFamily) {
  for (const auto& op : kATAOperations) {
    TRecordingFixture io;
    TAnswer failed;
    failed.Error = "boom";
    io.state->Answers.push_back(failed);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(MessageOf([&] { op.Direct(3, 0, atATAPassThrough, buffer); }),
              std::string(op.DirectContext) + "; ATA Command sending error (method 2); boom");
    io.state->Answers.push_back(CheckConditionFixed(0x05));
    EXPECT_EQ(MessageOf([&] { op.Bridge(3, 0, atSunplusSAT, buffer); }),
              std::string(op.BridgeContext) +
                  "; Sunplus SAT command sending error; SCSI Command sending error (sense key: 5)");
  }
}

TEST(ATAOperations, ShortSelfTestOverSATFailingWithAnATAError) {
  TRecordingFixture io;
  io.state->Answers.push_back(CheckConditionWithATAStatus(0x51, 0x04));
  EXPECT_EQ(MessageOf([] { SATShortSelfTest(3, 0, atSAT); }),
            "Short self-test exec error; S.M.A.R.T. execute off-line immediate error; "
            "SAT command sending error; Device error detected 51/04 (ABR)");
}

// Only bit 0 of the drive number picks the device register: even numbers give 0xA0, odd numbers
// give 0xB0, so 2 gives A0 and 0xFF gives B0. Over SAT, the Device value lands in CDB byte 8.
TEST(ATAOperations, BitZeroOfTheDriveNumberSelectsTheDevice) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {0, 0xA0}, {1, 0xB0}, {2, 0xA0}, {3, 0xB0}, {0xFF, 0xB0}};
  for (auto [drive, device] : cases) {
    TRecordingFixture io;
    std::vector<uint8_t> buffer(512);
    ATAReadIdentify(3, drive, atATAPassThrough, buffer);
    SATReadIdentify(3, drive, atSAT, buffer);
    ASSERT_EQ(io.state->Commands.size(), 2u);
    EXPECT_EQ(io.state->Commands[0].Registers.Device, device) << int(drive);
    EXPECT_EQ(io.state->Commands[0].Drive, drive);  // the carrier gets the whole drive number
    EXPECT_EQ(io.state->Commands[1].CDB[8], device) << int(drive);
  }
}

// The three answered bytes are copied to the start of the buffer and the rest is cleared, so byte
// 3 turns from 0xCC to 0. A write records the caller's bytes as sent.
TEST(ATAOperations, ReadsCopyTheDataAndWritesSendIt) {
  TRecordingFixture io;
  TAnswer a;
  a.Data = {0x40, 0x00, 0xFF};
  io.state->Answers.push_back(a);
  std::vector<uint8_t> buffer(512, 0xCC);
  ATAReadSMARTData(3, 0, atSMARTIoctl, buffer);
  EXPECT_THAT(Bytes(buffer.begin(), buffer.begin() + 4),
              ElementsAreArray({0x40, 0x00, 0xFF, 0x00}));

  std::vector<uint8_t> out = {9, 8, 7};
  DirectATACommand(3, 0, Registers(), atIDEPassThrough, ddToDevice, out);
  EXPECT_EQ(io.state->Commands.back().Sent, out);
}

// ---- Commands that answer in the ending registers ------------------------------------------

// The answer of a command sent with CK_COND: RECOVERED ERROR, "ATA pass-through information
// available", and the ending registers in an ATA Status Return descriptor.
TAnswer CheckConditionWithRegisters(uint8_t count, uint8_t mid, uint8_t high, uint8_t status) {
  // The sense carries key 01 with ASC/ASCQ 00/1D. The descriptor's count is at byte 13, LBA mid at
  // 17, LBA high at 19 and status at 21.
  TAnswer a;
  a.Result.Status = 2;
  a.Result.SenseLength = 22;
  const uint8_t sense[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0,    0, 0x0E, 0x09, 0x0C,   0x00,
                             0x00, 0,    count, 0,    0, 0, mid, 0, high, 0xA0, status};
  std::copy(std::begin(sense), std::end(sense), a.Result.Sense.begin());
  return a;
}

// For RETURN STATUS, mid/high 4F/C2 means good, F4/2C means exceeded, and any other pair is an
// error. CHECK POWER MODE returns the ending count register. A GOOD status brings no registers
// back and is therefore an error.
TEST(RegisterCommands, ReturnStatusAndPowerModeReadTheEndingRegisters) {
  struct TCase {
    const char* Name;
    TDeviceAccessType Type;
    TAnswer Answer;
    std::function<std::string()> Call;  // the outcome as text
    std::string Expected;
  };
  auto status = [](TDeviceAccessType type) {
    return [type] {
      try {
        return std::string(ATASMARTThresholdExceeded(3, 0, type) ? "exceeded" : "good");
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
  };
  auto power = [](TDeviceAccessType type) {
    return [type] {
      try {
        return Format("%02X", ATACheckPowerMode(3, 0, type));
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
  };
  const std::vector<TCase> cases = {
      {"good over the kernel's SAT", atATAPassThrough,
       CheckConditionWithRegisters(0, 0x4F, 0xC2, 0x50), status(atATAPassThrough), "good"},
      {"exceeded over a SAT bridge", atSAT, CheckConditionWithRegisters(0, 0xF4, 0x2C, 0x50),
       status(atSAT), "exceeded"},
      {"neither signature", atSAT, CheckConditionWithRegisters(0, 0x00, 0x00, 0x50), status(atSAT),
       "S.M.A.R.T. return status error; Unknown S.M.A.R.T. status 00h/00h"},
      {"the drive aborts it", atATAPassThrough, CheckConditionWithATAStatus(0x51, 0x04),
       status(atATAPassThrough),
       "S.M.A.R.T. return status error; ATA Command sending error (method 2); Device error "
       "detected 51/04 (ABR)"},
      {"GOOD without registers", atSAT, TAnswer{}, status(atSAT),
       "S.M.A.R.T. return status error; SAT command sending error; No ATA registers returned"},
      {"standby", atATAPassThrough, CheckConditionWithRegisters(0x00, 0, 0, 0x50),
       power(atATAPassThrough), "00"},
      {"active", atSAT, CheckConditionWithRegisters(0xFF, 0, 0, 0x50), power(atSAT), "FF"},
  };
  for (const TCase& c : cases) {
    TRecordingFixture io;
    io.state->Answers.push_back(c.Answer);
    EXPECT_EQ(c.Call(), c.Expected) << c.Name;
    // ATA PASS-THROUGH(12), non-data, CK_COND, the command's registers.
    const auto& cdb = io.Only().CDB;
    ASSERT_EQ(cdb.size(), 12u) << c.Name;
    EXPECT_EQ(cdb[0], 0xA1) << c.Name;
    EXPECT_EQ(cdb[1], 0x06) << c.Name;
    EXPECT_EQ(cdb[2], 0x20) << c.Name;
    // The two power-mode cases are the only ones expecting "00" or "FF", which tells them apart
    // from the SMART cases.
    const bool smart = c.Expected != "00" && c.Expected != "FF";
    // 0xB0 is SMART and 0xE5 is CHECK POWER MODE. Byte 2 of 0x20 sets CK_COND, so the drive
    // returns the ending registers in the sense.
    EXPECT_EQ(cdb[9], smart ? 0xB0 : 0xE5) << c.Name;
    if (smart) {
      // Feature 0xDA selects SMART RETURN STATUS, followed by the 4F/C2 signature in LBA mid/high.
      EXPECT_THAT(Bytes(cdb.begin() + 3, cdb.begin() + 8),
                  ElementsAreArray({0xDA, 0, 0, 0x4F, 0xC2}))
          << c.Name;
    }
  }
  // The other access types bring no registers back; nothing is sent.
  for (const TDeviceAccessType type : {atSMARTIoctl, atIDEPassThrough, atJMicronSAT}) {
    // These types cannot return ending registers, so the call is refused before anything is sent.
    TRecordingFixture io;
    EXPECT_EQ(status(type)(),
              "S.M.A.R.T. return status error; Access type returns no registers");
    EXPECT_TRUE(io.state->Commands.empty());
  }
}

// ---- SCSI operations ------------------------------------------------------------------------

struct SCSICase {
  const char* Name;
  std::function<void()> Call;
  Bytes CDB;
  TDataDirection Direction;
  size_t Size;
  Bytes Answer;  // data the fake returns
};

// The buffer is static so that capture-less lambdas in the table can fill it before each call.
TEST(SCSIOperations, SendTheExactCDBs) {
  static std::vector<uint8_t> buffer;
  const Bytes page = {0x08, 0x12, 0x04, 0x00};
  // The answer is 36 bytes: an 8-byte header announcing one 8-byte block descriptor, then the page
  // at byte 16, with the PS bit set over page 08h.
  Bytes modeAnswer(16 + 20);
  modeAnswer[7] = 8;      // one short block descriptor
  modeAnswer[16] = 0x88;  // PS bit + page 08h
  const Bytes logAnswer = {0x0D};
  // MODE SELECT byte 1 is 0x10 for PF plus 0x01 for SP, and its length of 12 is the 8-byte header
  // plus the 4-byte page. READ CAPACITY(16) uses service action 0x10 with 32 bytes. INQUIRY's CDB
  // asks for 0xC0 bytes while the recorded transfer is the full 512.
  const SCSICase cases[] = {
      {"INQUIRY",
       [] {
         buffer.assign(512, 0);
         SCSIInquiry(3, buffer);
       },
       {0x12, 0, 0, 0, 0xC0, 0},
       ddFromDevice,
       512,
       {}},
      {"MODE SENSE",
       [] {
         // The allocation length is 44, which is 20 (the buffer) plus the 8-byte header plus 16
         // for a long block descriptor.
         buffer.assign(20, 0);
         ModeSense(3, 0x08, buffer);
       },
       // room for the header and a long (16-byte) block descriptor
       {0x5A, 0, 0x08, 0, 0, 0, 0, 0x00, 0x2C, 0},
       ddFromDevice,
       44,
       modeAnswer},
      {"MODE SELECT PF SP",
       [&] { ModeSelect(3, false, true, page); },
       {0x55, 0x11, 0, 0, 0, 0, 0, 0x00, 0x0C, 0},
       ddToDevice,
       12,
       {}},
      {"MODE SELECT no PF",
       [&] { ModeSelect(3, true, false, page); },
       {0x55, 0x00, 0, 0, 0, 0, 0, 0x00, 0x0C, 0},
       ddToDevice,
       12,
       {}},
      {"LOG SENSE",
       [] {
         // LOG SENSE byte 2 is 0x40 OR the page (0x0D gives 0x4D), and the buffer size goes
         // big-endian into bytes 7 and 8.
         buffer.assign(0x1234, 0);
         LogSense(3, 0x0D, buffer);
       },
       {0x4D, 0, 0x4D, 0, 0, 0, 0, 0x12, 0x34, 0},
       ddFromDevice,
       0x1234,
       logAnswer},
      {"READ(10)",
       [] {
         // The 10-byte CDB is used while LBA plus count stays within 2^32: 0xFFFFFFF8 + 8 ends
         // exactly at 2^32. The same rule picks VERIFY(10) for 0xFFFFFE00 + 0x100 and VERIFY(16)
         // for 0xFFFFFFFE + 0x100.
         buffer.assign(4096, 0);
         ReadSectors(3, 8, buffer, 0xFFFFFFF8ull);  // ends exactly at 2^32
       },
       {0x28, 0, 0xFF, 0xFF, 0xFF, 0xF8, 0, 0x00, 0x08, 0},
       ddFromDevice,
       4096,
       {}},
      {"READ(16) past 2^32",
       [] {
         // An LBA of 0x123456789 needs the 16-byte form, with the LBA in bytes 2 to 9 and the
         // count in bytes 10 to 13.
         buffer.assign(4096, 0);
         ReadSectors(3, 8, buffer, 0x123456789ull);
       },
       {0x88, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 0x08, 0, 0},
       ddFromDevice,
       4096,
       {}},
      {"VERIFY(10)",
       [] { VerifySectors(3, 0x100, 0xFFFFFE00ull); },
       {0x2F, 0, 0xFF, 0xFF, 0xFE, 0x00, 0, 0x01, 0x00, 0},
       ddNone,
       0,
       {}},
      {"VERIFY(16): the block's end passes 2^32",
       [] { VerifySectors(3, 0x100, 0xFFFFFFFEull); },
       {0x8F, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x01, 0x00, 0, 0},
       ddNone,
       0,
       {}},
      {"READ CAPACITY(16)",
       [] { ReadCapacity16(3); },
       {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0},
       ddFromDevice,
       32,
       {}},
      {"READ CAPACITY(10)",
       [] { ReadCapacity(3); },
       {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       ddFromDevice,
       8,
       {}},
  };
  for (const auto& c : cases) {
    TRecordingFixture io;
    io.state->Answers.push_back(TAnswer{{}, c.Answer, {}});
    ASSERT_NO_THROW(c.Call()) << c.Name;
    const auto& sent = io.Only();
    EXPECT_THAT(sent.CDB, ElementsAreArray(c.CDB)) << c.Name;
    EXPECT_EQ(sent.Direction, c.Direction) << c.Name;
    EXPECT_EQ(sent.Size, c.Size) << c.Name;
  }
}

// The 8-byte header is all zeros, so its block descriptor length is 0 and the page follows
// straight after it.
TEST(SCSIOperations, ModeSelectSendsTheHeaderAndThePageWithoutABlockDescriptor) {
  // A block descriptor would ask the drive for a block length at its next format.
  TRecordingFixture io;
  const Bytes page = {0x08, 0x12, 0x04, 0x00};
  ModeSelect(3, false, false, page);
  EXPECT_THAT(io.Only().Sent, ElementsAreArray<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0,  // header
                                                         0x08, 0x12, 0x04, 0x00}));
}

// The block descriptor length at byte 7 (0, 8 or 16) is skipped, so the buffer starts with the
// page. A page code other than the one asked for (03 instead of 08) is refused, and so is an empty
// buffer.
TEST(SCSIOperations, ModeSenseSkipsTheHeaderAndTheBlockDescriptorsItAnnounces) {
  for (const uint8_t descriptors : {0, 8, 16}) {
    TRecordingFixture io;
    Bytes answer(8 + descriptors + 4, 0xAA);
    answer[6] = 0;
    answer[7] = descriptors;
    answer[8 + descriptors] = 0x08;
    answer[8 + descriptors + 1] = 0x12;
    io.state->Answers.push_back(TAnswer{{}, answer, {}});
    std::vector<uint8_t> buffer(4);
    ModeSense(3, 0x08, buffer);
    EXPECT_THAT(buffer, ElementsAreArray({0x08, 0x12, 0xAA, 0xAA})) << int{descriptors};
  }

  TRecordingFixture io;
  Bytes answer(16 + 4, 0xAA);
  answer[7] = 8;
  answer[16] = 0x03;
  io.state->Answers.push_back(TAnswer{{}, answer, {}});
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(MessageOf([&] { ModeSense(3, 0x08, buffer); }),
            "SCSI Mode Sense get error; Invalid page data");
  EXPECT_EQ(MessageOf([] { ModeSense(3, 0x08, {}); }),
            "SCSI Mode Sense get error; Invalid page data");
}

// Only the low six bits are compared: 0xEF masked gives 0x2F and passes, while 0x0D fails.
TEST(SCSIOperations, LogSenseChecksThePageCodeOnly) {
  TRecordingFixture io;
  std::vector<uint8_t> buffer(64);
  io.state->Answers.push_back(TAnswer{{}, {0xC0 | 0x2F}, {}});  // DS and SPF set
  EXPECT_NO_THROW(LogSense(3, 0x2F, buffer));
  io.state->Answers.push_back(TAnswer{{}, {0x0D}, {}});
  EXPECT_EQ(MessageOf([&] { LogSense(3, 0x2F, buffer); }),
            "SCSI Log Sense get error; Invalid page data");
}

// The LBA is printed in full decimal: 0x100000000 is 4294967296, and it also forces the 16-byte
// READ whose bytes are checked below.
TEST(SCSIOperations, ReadAndVerifyShowTheWholeLBAInTheirErrors) {
  TRecordingFixture io;
  io.state->Answers.push_back(CheckConditionFixed(0x03));
  io.state->Answers.push_back(CheckConditionFixed(0x03));
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(MessageOf([&] { ReadSectors(3, 1, buffer, 0x100000000ull); }),
            "Read sectors error (LBA : 4294967296); SCSI Command sending error (sense key: 3)");
  EXPECT_EQ(MessageOf([] { VerifySectors(3, 1, 0x1FFFFFFFFull); }),
            "Verify sectors error (LBA : 8589934591); SCSI Command sending error (sense key: 3)");
  EXPECT_THAT(io.state->Commands[0].CDB,
              ElementsAreArray({0x88, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

// Both fields are big-endian: FF FF FF FF is the last LBA 0xFFFFFFFF, and 00 00 10 00 is 4096.
TEST(SCSIOperations, ReadCapacityDecodesBigEndianFields) {
  TRecordingFixture io;
  io.state->Answers.push_back(TAnswer{{}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00}, {}});
  const TReadCapacity c = ReadCapacity(3);
  EXPECT_EQ(c.LastLBA, 0xFFFFFFFFu);
  EXPECT_EQ(c.BlockLength, 4096u);
  io.state->Answers.push_back(CheckConditionFixed(0x02));
  EXPECT_EQ(MessageOf([] { ReadCapacity(3); }),
            "Device capacity reading error; SCSI Command sending error (sense key: 2)");
}

TEST(Transport, AccessTypeDisplayNames) {
  const char* expected[] = {"NO ACCESS",      "IDE PT",         "ATA PT",
                            "RODAR PT",       "SCSI PT",        "SAT PT",
                            "SAMSUNG SAT PT", "LOGITEC SAT PT", "SUNPLUS SAT PT",
                            "JMICRON SAT PT", "CYPRESS SAT PT", "I-O DATA SAT PT", "NVMe ADMIN"};
  // Values 0 to 12 each have a name; 13 is past the table and gives an empty string rather than
  // failing.
  for (int t = 0; t < 13; ++t) {
    EXPECT_STREQ(DeviceAccessTypeName(static_cast<TDeviceAccessType>(t)), expected[t]);
  }
  EXPECT_STREQ(DeviceAccessTypeName(static_cast<TDeviceAccessType>(13)), "");
}

}  // namespace
}  // namespace kd
