/*
 * Tests the Linux request builders: filling an SG_IO header, classifying its host and driver
 * status, bounding the result it returns, building a 12-byte ATA PASS-THROUGH CDB and judging the
 * answer, and packing HDIO_DRIVE_CMD and taskfile requests. Each test runs one builder over a
 * table of cases, so covering a new case means adding a row. No device is opened: the SG_IO tests
 * only inspect header fields and result structs. The judging and refusal tests compare the text
 * each call raises against an expected message, with test::kNoError for calls that must pass.
 */
#include "platform/linux/LinuxRequests.h"

#include <linux/hdreg.h>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../support/ErrorText.h"
#include "device_access/ATAPassThroughError.h"

namespace kd::linux_io {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

using test::MessageOf;

// Arguments go in the order f, c, l, m, h, d, x, and the tests read them back in that order. For
// example, SMART READ DATA's 0xD0 lands in CDB byte 3, and its 0xB0 lands in byte 9.
TATARegisters Regs(uint8_t f, uint8_t c, uint8_t l, uint8_t m, uint8_t h, uint8_t d, uint8_t x) {
  return {f, c, l, m, h, d, x};
}

TEST(SgIo, HeaderCarriesCommandSenseDirectionAndTimeout) {
  // Only the first byte is set because the header is checked by address and by the array's 10-byte
  // length, never by its contents.
  uint8_t cdb[10] = {0x28};
  uint8_t sense[kSenseSize];
  std::vector<uint8_t> data(4096);
  // The last row asks to read zero bytes and must come out as SG_DXFER_NONE, so an empty buffer
  // overrides the requested direction.
  const struct {
    TDataDirection Direction;
    size_t Size;
    int Expected;
  } cases[] = {{ddFromDevice, 4096, SG_DXFER_FROM_DEV},
               {ddToDevice, 4096, SG_DXFER_TO_DEV},
               {ddNone, 4096, SG_DXFER_NONE},
               {ddFromDevice, 0, SG_DXFER_NONE}};
  for (const auto& c : cases) {
    sg_io_hdr_t h;
    std::memset(&h, 0xAB, sizeof h);  // every field must be set, not left over
    // first(c.Size) hands over a span of the case's size over the same storage, which makes the
    // zero-size row an empty span that still starts at data.
    PrepareSgIo(h, cdb, c.Direction, std::span(data).first(c.Size), sense);
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.cmd_len, 10);
    EXPECT_EQ(h.cmdp, cdb);
    EXPECT_EQ(h.mx_sb_len, 32);
    EXPECT_EQ(h.sbp, sense);
    // The SG_IO timeout is in milliseconds, so this expects 10 seconds.
    EXPECT_EQ(h.timeout, 10000u);
    EXPECT_EQ(h.iovec_count, 0);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.dxfer_direction, c.Expected);
    // When nothing moves, both the length and the pointer must be cleared, even though the span
    // passed in still points at data.
    const bool moves = c.Expected != SG_DXFER_NONE;
    EXPECT_EQ(h.dxfer_len, moves ? c.Size : 0);
    EXPECT_EQ(h.dxferp, moves ? data.data() : nullptr);
  }
}

// The expected texts show how status is judged. A host status wins over a driver status (row 0x01
// with 0x08). Driver status 0x08 alone is no failure. Only the low bits of the driver status are
// named, so 0x0C is reported as 4. A host value with no known name is reported as "unknown".
TEST(SgIo, HostAndDriverFailuresAreCarrierFailures) {
  const struct {
    unsigned short Host, Driver;
    const char* Text;
  } cases[] = {
      {0x00, 0x00, ""},
      {0x00, 0x08, ""},  // DRIVER_SENSE only: sense data came back
      {0x03, 0x00, "SCSI transport failure (host status 3: time-out)"},
      {0x01, 0x08, "SCSI transport failure (host status 1: no connection)"},
      {0x7F, 0x00, "SCSI transport failure (host status 127: unknown)"},
      {0x00, 0x06, "SCSI driver failure (driver status 6: time-out)"},
      {0x00, 0x0C, "SCSI driver failure (driver status 4: error)"},
  };
  for (const auto& c : cases) {
    sg_io_hdr_t h{};
    h.host_status = c.Host;
    h.driver_status = c.Driver;
    EXPECT_EQ(SgTransportFailure(h), c.Text);
  }
}

TEST(SgIo, ResultIsBoundedBySenseBufferAndTransfer) {
  uint8_t sense[kSenseSize];
  // The sense bytes are numbered 1 to kSenseSize so that a copied index can be recognised. Byte 17
  // must hold 18, and byte 18 must be 0 rather than 19, which proves that only sb_len_wr bytes are
  // copied.
  for (size_t i = 0; i < kSenseSize; ++i) sense[i] = static_cast<uint8_t>(i + 1);
  sg_io_hdr_t h{};
  h.status = 2;
  h.sb_len_wr = 18;
  h.dxfer_len = 512;
  h.resid = 12;
  TSCSIResult r = SgResult(h, sense);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.SenseLength, 18);
  EXPECT_EQ(r.Sense[17], 18);
  EXPECT_EQ(r.Sense[18], 0);
  // Transferred is dxfer_len minus resid: 512 - 12 = 500.
  EXPECT_EQ(r.Transferred, 500u);

  h.sb_len_wr = 255;  // a driver claiming more than the buffer holds
  h.resid = 600;      // or a residue larger than the transfer
  // Both counts are clamped. 255 claimed sense bytes become kSenseSize, and a residue of 600
  // against a 512-byte transfer yields 0 instead of wrapping around.
  r = SgResult(h, sense);
  EXPECT_EQ(r.SenseLength, kSenseSize);
  EXPECT_EQ(r.Transferred, 0u);
}

// Byte 0 is always 0xA1 and bytes 3 to 9 are the registers in Regs order. Only the protocol and
// length bytes 1 and 2 change with direction, and bytes 10 and 11 stay zero.
TEST(ATAPassThrough12, ProtocolAndLengthFieldsFollowTheDirection) {
  const TATARegisters r = Regs(0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0);
  const struct {
    TDataDirection Direction;
    uint8_t Byte1, Byte2;
  } cases[] = {{ddFromDevice, 0x08, 0x0E}, {ddToDevice, 0x0A, 0x06}, {ddNone, 0x06, 0x20}};
  for (const auto& c : cases) {
    const TCDB cdb = BuildATAPassThrough12(r, c.Direction);
    EXPECT_THAT(cdb.View(), ElementsAreArray<uint8_t>({0xA1, c.Byte1, c.Byte2, 0xD0, 0x01, 0x00,
                                                       0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}));
  }
}

// Sense is copied into the fixed Sense array and SenseLength is narrowed to 8 bits, so callers
// must keep the vector no longer than that array.
TSCSIResult WithSense(uint8_t status, Bytes sense) {
  TSCSIResult r;
  r.Status = status;
  r.SenseLength = static_cast<uint8_t>(sense.size());
  std::copy(sense.begin(), sense.end(), r.Sense.begin());
  return r;
}

TEST(ATAPassThrough12, AnswersAreJudgedFromStatusAndSense) {
  const Bytes ckCondOk = {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E, 0x09, 0x0C, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0x50};
  // The error cases are copies of the passing descriptor with a few bytes changed, so each row
  // isolates what turns a good answer into a device error.
  Bytes ataError = ckCondOk;
  ataError[1] = 0x0B;
  ataError[3] = 0x00;
  ataError[11] = 0x04;
  ataError[21] = 0x51;
  Bytes ckCondDeviceFault = ckCondOk;
  ckCondDeviceFault[21] = 0x70;
  // The kernel's default for an ATA error: fixed format, registers in INFORMATION.
  const Bytes fixedAtaError = {0x70, 0,    0x0B, 0x04, 0x51, 0x40, 0x00, 10, 0,
                               0,    0x4F, 0xC2, 0x00, 0x00, 0,    0,    0,  0};
  // A device without ATA behind it refusing the opcode.
  const Bytes invalidOpcode = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
  // Status 0 passes outright. Status 2 passes only when its sense shows no error. Status 2 with
  // unusable or empty sense is reported by sense key, ASC and ASCQ (all zero when empty). Any
  // other status, such as 8, is reported by its number.
  const struct {
    TSCSIResult Result;
    const char* Message;
  } cases[] = {
      {WithSense(0, {}), test::kNoError},
      {WithSense(2, ckCondOk), test::kNoError},
      {WithSense(2, ataError), "Device error detected 51/04 (ABR)"},
      {WithSense(2, ckCondDeviceFault), "Device error detected 70/00 ()"},
      {WithSense(2, fixedAtaError), "Device error detected 51/04 (ABR)"},
      {WithSense(2, invalidOpcode), "ATA pass-through refused (sense key 5, ASC 20h, ASCQ 00h)"},
      {WithSense(2, {}), "ATA pass-through refused (sense key 0, ASC 00h, ASCQ 00h)"},
      {WithSense(8, {}), "ATA pass-through ended with SCSI status 08h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf([&] { CheckATAPassThroughResult(c.Result); }), c.Message);
  }
  // The fixed-format answer must also expose its registers through the descriptor view, so a
  // caller reads LBA mid the same way whatever sense format the device used.
  try {
    CheckATAPassThroughResult(WithSense(2, fixedAtaError));
  } catch (const ESCSI_ATA_PASS_THROUGH& e) {
    EXPECT_EQ(e.Descriptor[ata_status_return::kLBAMid], 0x4F);
  }
}

// A request is a 4-byte header followed by room for the data: 512 data bytes give 516, and none
// give 4. Byte 0 is the command and byte 2 the feature. Byte 1 is LBA low for S.M.A.R.T. (0x02 in
// the off-line case) but the count otherwise (0x80 for SET FEATURES). Byte 3 is the number of
// 512-byte sectors to read.
TEST(DriveCmd, HeaderFollowsTheKernelsLayout) {
  const struct {
    const char* Name;
    TATARegisters Registers;
    TDataDirection Direction;
    size_t Size;
    Bytes Header;
    size_t Length;
  } cases[] = {
      {"IDENTIFY",
       Regs(0, 1, 0, 0, 0, 0xA0, 0xEC),
       ddFromDevice,
       512,
       {0xEC, 0x01, 0x00, 0x01},
       516},
      {"SMART READ DATA",
       Regs(0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0),
       ddFromDevice,
       512,
       {0xB0, 0x00, 0xD0, 0x01},
       516},
      {"SMART ENABLE",
       Regs(0xD8, 0, 0, 0x4F, 0xC2, 0xB0, 0xB0),
       ddNone,
       0,
       {0xB0, 0x00, 0xD8, 0x00},
       4},
      {"SMART EXECUTE OFF-LINE",
       Regs(0xD4, 0, 0x02, 0x4F, 0xC2, 0xA0, 0xB0),
       ddNone,
       0,
       {0xB0, 0x02, 0xD4, 0x00},
       4},
      {"SET FEATURES AAM",
       Regs(0x42, 0x80, 0, 0, 0, 0xA0, 0xEF),
       ddNone,
       0,
       {0xEF, 0x80, 0x42, 0x00},
       4},
      {"IDENTIFY, short buffer",
       Regs(0, 1, 0, 0, 0, 0xA0, 0xEC),
       ddFromDevice,
       100,
       {0xEC, 0x01, 0x00, 0x01},
       516},
  };
  for (const auto& c : cases) {
    const Bytes request = BuildDriveCmdRequest(c.Registers, c.Direction, c.Size);
    EXPECT_EQ(request.size(), c.Length) << c.Name;
    EXPECT_THAT(Bytes(request.begin(), request.begin() + 4), ElementsAreArray(c.Header)) << c.Name;
  }
}

// Each row breaks one limit of the 4-byte header. It sends data out; puts an LBA on a
// non-S.M.A.R.T. command; gives S.M.A.R.T. zero LBA mid and high; puts a count on a non-data
// S.M.A.R.T. command; asks for 1024 bytes against a count of 1; or asks for 256 sectors, which one
// byte cannot hold.
TEST(DriveCmd, RegisterBlocksItCannotCarryAreRefused) {
  const struct {
    const char* Name;
    TATARegisters Registers;
    TDataDirection Direction;
    size_t Size;
  } cases[] = {
      {"outgoing data", Regs(0, 1, 0, 0, 0, 0xA0, 0xEC), ddToDevice, 512},
      {"READ VERIFY with an LBA", Regs(0, 1, 0x10, 0, 0, 0xE0, 0x40), ddNone, 0},
      {"S.M.A.R.T. without its signature", Regs(0xD0, 1, 0, 0, 0, 0xA0, 0xB0), ddFromDevice, 512},
      {"non-data S.M.A.R.T. with a count", Regs(0xD2, 0xF1, 0, 0x4F, 0xC2, 0xA0, 0xB0), ddNone, 0},
      {"S.M.A.R.T. read larger than its count", Regs(0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0),
       ddFromDevice, 1024},
      {"read of more than 255 sectors", Regs(0, 0, 0, 0, 0, 0xA0, 0xEC), ddFromDevice, 256 * 512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf([&] { BuildDriveCmdRequest(c.Registers, c.Direction, c.Size); }),
              "Register block cannot be carried by HDIO_DRIVE_CMD")
        << c.Name;
  }
}

// The request is an ide_task_request_t followed by the outgoing data. io_ports begins with a zero
// data byte, then holds f, c, l, m, h, d, x. Both flag sets are 0xFE, every bit except bit 0. Only
// the size field matching the direction is non-zero.
TEST(Taskfile, RequestHoldsTheTaskFileFlagsAndData) {
  const TATARegisters r = Regs(0xD0, 1, 0, 0x4F, 0xC2, 0xB0, 0xB0);
  const struct {
    TDataDirection Direction;
    size_t Size;
    int Phase, Command;
    unsigned long In, Out;
  } cases[] = {{ddFromDevice, 512, TASKFILE_IN, IDE_DRIVE_TASK_IN, 512, 0},
               {ddToDevice, 3, TASKFILE_OUT, IDE_DRIVE_TASK_OUT, 0, 3},
               {ddNone, 0, TASKFILE_NO_DATA, IDE_DRIVE_TASK_NO_DATA, 0, 0}};
  for (const auto& c : cases) {
    const Bytes data = {7, 8, 9};
    std::vector<uint8_t> buffer(c.Size);
    // For the write case the 3-byte data replaces the buffer, matching its Size of 3; the read
    // case leaves 512 zero bytes.
    if (c.Direction == ddToDevice) buffer = data;
    const Bytes request = BuildTaskfileRequest(r, c.Direction, buffer);
    ASSERT_EQ(request.size(), sizeof(ide_task_request_t) + c.Size);
    ide_task_request_t task;
    std::memcpy(&task, request.data(), sizeof task);
    EXPECT_THAT(task.io_ports, ElementsAreArray({0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xB0, 0xB0}));
    EXPECT_THAT(task.hob_ports, ElementsAreArray({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(task.out_flags.all, 0xFEu);
    EXPECT_EQ(task.in_flags.all, 0xFEu);
    EXPECT_EQ(task.data_phase, c.Phase);
    EXPECT_EQ(task.req_cmd, c.Command);
    EXPECT_EQ(task.in_size, c.In);
    EXPECT_EQ(task.out_size, c.Out);
    if (c.Direction == ddToDevice) {
      EXPECT_THAT(Bytes(request.begin() + sizeof task, request.end()), ElementsAreArray(data));
    }
  }
}

}  // namespace
}  // namespace kd::linux_io
