/*
 * Checks how TSCSIIdentify fills vendor texts, geometry, caching and error-recovery settings from
 * a SCSI INQUIRY answer and from MODE SENSE pages. The fixture loads a recorded disk into a fake
 * drive whose Calls list shows each command Update sends and its arguments. Update needs the SCSI
 * pass-through access type, counts the drive valid when INQUIRY alone answers, and goes on past
 * missing pages. LoadModePage and LoadInquiry are also driven directly, where a short answer or a
 * page with another code changes nothing.
 */
#include "device_model/SCSIIdentify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriveFakes.h"

namespace kd {
namespace {

using ::testing::ElementsAre;
using testing::TBytes;

// A scsi_debug disk as sg3_utils recorded it: INQUIRY and the current mode pages.
class RecordedSCSIDisk : public ::testing::Test {
 protected:
  // Only SCSI pass-through is offered, which is the type Update needs before it asks anything.
  void SetUp() override {
    Drive.Types = AccessTypeBit(atSCSIPassThrough);
    Drive.Inquiry = testing::ParseHexSections(
        testing::ReadWholeFile(testing::DataPath("corpus/scsi-hex/inq_standard.hex")))[0];
    // Sections: mode parameter header, block descriptor, then one page each.
    const auto sections = testing::ParseHexSections(
        testing::ReadWholeFile(testing::DataPath("corpus/scsi-hex/modes_sdeb.hex")));
    // Sections 0 and 1 are the header and block descriptor, so pages start at 2; the key masks
    // byte 0 to its low 6 bits, the page code.
    for (size_t i = 2; i < sections.size(); ++i)
      Drive.ModePages[sections[i][0] & 0x3F] = sections[i];
  }
  testing::TFakeDrive Drive;
};

TEST_F(RecordedSCSIDisk, ReadsInquiryTextsAndTheModePagesItHas) {
  TSCSIIdentify scsi(&Drive);
  scsi.Update();
  EXPECT_TRUE(scsi.Valid);
  EXPECT_EQ(scsi.VendorId, "Linux");
  EXPECT_EQ(scsi.ProductId, "scsi_debug");
  EXPECT_EQ(scsi.ProductRevision, "0191");
  EXPECT_EQ(scsi.VendorSerial, "20210520");
  // The disk has no geometry page (04h); the later pages are still read.
  EXPECT_EQ(scsi.Cylinders, 0u);
  EXPECT_EQ(scsi.SectorsPerTrack, 63u);
  EXPECT_EQ(scsi.BytesPerPhysicalSector, 512u);
  EXPECT_EQ(scsi.CacheSegments, 20u);
  EXPECT_TRUE(scsi.CacheWriteEnabled);  // 14h: WCE set, RCD clear, DRA clear
  EXPECT_TRUE(scsi.CacheReadEnabled);
  EXPECT_TRUE(scsi.ReadAheadEnabled);
  EXPECT_TRUE(scsi.AutoWriteReallocation);  // C0h: AWRE and ARRE set, EER and DCR clear
  EXPECT_TRUE(scsi.AutoReadReallocation);
  EXPECT_FALSE(scsi.EarlyRecovery);
  EXPECT_TRUE(scsi.ECCCorrection);
  // Each call names the page and the length asked; page 04h is asked for though the drive lacks
  // it, and the later pages follow in this order.
  EXPECT_THAT(Drive.Calls, ElementsAre("SCSIInquiry", "ModeSense 04 24", "ModeSense 03 24",
                                       "ModeSense 08 20", "ModeSense 01 12"));
}

TEST_F(RecordedSCSIDisk, InquiryAloneMakesItValid) {
  Drive.ModePages.clear();
  TSCSIIdentify scsi(&Drive);
  scsi.Update();
  EXPECT_TRUE(scsi.Valid);
  EXPECT_EQ(scsi.VendorId, "Linux");
  // With no caching page read, the caching flags keep their default of false.
  EXPECT_FALSE(scsi.CacheReadEnabled);
}

TEST_F(RecordedSCSIDisk, NothingIsAskedWithoutSCSIPassThrough) {
  Drive.Types = AccessTypeBit(atSMARTIoctl);
  TSCSIIdentify scsi(&Drive);
  scsi.Update();
  EXPECT_FALSE(scsi.Valid);
  // No call at all is made, not even INQUIRY.
  EXPECT_TRUE(Drive.Calls.empty());
}

TEST_F(RecordedSCSIDisk, ADriveAnsweringNothingIsNotValid) {
  Drive.Inquiry.reset();
  Drive.ModePages.clear();
  TSCSIIdentify scsi(&Drive);
  scsi.Update();
  EXPECT_FALSE(scsi.Valid);
}

TEST_F(RecordedSCSIDisk, AnotherPageThanTheOneAskedForIsNotBelieved) {
  Drive.Inquiry.reset();
  // The fake now answers a request for 08h with page 03h bytes, whose code in byte 0 does not
  // match.
  Drive.ModePages[0x08] = Drive.ModePages[0x03];
  Drive.ModePages.erase(0x03);
  Drive.ModePages.erase(0x01);
  TSCSIIdentify scsi(&Drive);
  scsi.Update();
  EXPECT_FALSE(scsi.Valid);
  // The page 03h bytes were not taken, so sectors per track stays 0 and, with no INQUIRY, the
  // drive is not valid.
  EXPECT_EQ(scsi.SectorsPerTrack, 0u);
}

TEST(SCSIIdentify, ModePageFields) {
  TSCSIIdentify scsi;
  TBytes geometry(24, 0);
  geometry[0] = 0x04;
  // Cylinders are bytes 2-4 big-endian (0x003A98 = 15000) and heads byte 5 (0x10 = 16); bytes
  // 20-21 hold the rotation rate, 0x3A98 = 15000.
  geometry[2] = 0x00, geometry[3] = 0x3A, geometry[4] = 0x98, geometry[5] = 0x10;
  geometry[20] = 0x3A, geometry[21] = 0x98;
  ASSERT_TRUE(scsi.LoadModePage(geometry));
  EXPECT_EQ(scsi.Cylinders, 15000u);
  EXPECT_EQ(scsi.Heads, 16u);
  EXPECT_EQ(scsi.RotationRate, 15000u);

  TBytes caching(20, 0);
  caching[0] = 0x08;
  // Bytes 16-19 hold the non-cache segment size big-endian, 0x00001000 = 4096.
  caching[16] = 0x00, caching[17] = 0x00, caching[18] = 0x10, caching[19] = 0x00;
  struct TCase {
    uint8_t Byte2;
    uint8_t Byte12;  // bit 5: DRA, read-ahead disabled
    bool Write, Read, ReadAhead;
  };
  // Byte 2 bit 2 (0x04) turns write caching on and bit 0 (0x01) turns read caching off; 0x80
  // affects neither, and byte 12 = 0xDF sets every bit but DRA, so read-ahead stays on.
  for (const TCase& c : std::vector<TCase>{{0x04, 0x00, true, true, true},
                                           {0x01, 0x00, false, false, true},
                                           {0x80, 0x00, false, true, true},  // IC, not DRA
                                           {0x04, 0x20, true, true, false},
                                           {0x00, 0xDF, false, true, true}}) {
    caching[2] = c.Byte2;
    caching[12] = c.Byte12;
    ASSERT_TRUE(scsi.LoadModePage(caching));
    EXPECT_EQ(scsi.CacheWriteEnabled, c.Write) << int{c.Byte2};
    EXPECT_EQ(scsi.CacheReadEnabled, c.Read) << int{c.Byte2};
    EXPECT_EQ(scsi.ReadAheadEnabled, c.ReadAhead) << int{c.Byte2};
  }
  EXPECT_EQ(scsi.NonCacheSegmentSize, 4096u);
}

TEST(SCSIIdentify, AShortAnswerChangesNothing) {
  TSCSIIdentify scsi;
  scsi.Heads = 7;
  // The page is one byte short of holding the rotation rate, so it is refused whole and Heads
  // keeps 7.
  TBytes geometry(21, 0);  // the rotation rate would end at byte 21
  geometry[0] = 0x04;
  geometry[5] = 16;
  EXPECT_FALSE(scsi.LoadModePage(geometry));
  EXPECT_EQ(scsi.Heads, 7u);
  EXPECT_FALSE(scsi.LoadModePage(TBytes{0x08, 0x12, 0x04}));
  EXPECT_FALSE(scsi.CacheWriteEnabled);
  // Five bytes are too few for an INQUIRY answer, so it is refused.
  EXPECT_FALSE(scsi.LoadInquiry(TBytes{0, 0, 5, 2, 31}));

  // A 36-byte INQUIRY has no vendor serial; the texts it has are taken.
  TBytes inquiry(36, ' ');
  // Vendor is bytes 8-15, product 16-31 and revision 32-35; blanks padding each field are trimmed.
  std::copy_n("ATA     ST3500418AS     CC38", 28, inquiry.begin() + 8);
  EXPECT_TRUE(scsi.LoadInquiry(inquiry));
  EXPECT_EQ(scsi.VendorId, "ATA");
  EXPECT_EQ(scsi.ProductId, "ST3500418AS");
  EXPECT_EQ(scsi.ProductRevision, "CC38");
  EXPECT_EQ(scsi.VendorSerial, "");
}

}  // namespace
}  // namespace kd
