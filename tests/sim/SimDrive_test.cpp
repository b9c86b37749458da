// The simulation folder's files: drive blobs, drive.ini, NAME.medium, page files, and the
// folder scan that lists good and malformed drives.
#include "sim/SimDrive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/ErrorText.h"
#include "foundation/KDError.h"
#include "sim/SimIniFile.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

using namespace simtest;
using ::testing::HasSubstr;

// Every IDFY, SMDT and SMTH payload in these tests is one 512-byte sector, so this builds that
// sector filled with a single byte value.
std::vector<uint8_t> Sector(uint8_t fill) {
  return std::vector<uint8_t>(512, fill);
}

using test::MessageOf;

TEST(SimIniFileTest, ReadsSectionsKeysAndComments) {
  const auto ini = TSimIniFile::Parse(
      "\xEF\xBB\xBF; made by hand\n[drive]\r\n  bus = USB \n# note\nVendor=Acme "
      "Corp\n\n[Medium]\nBAD=1-2\n");
  ASSERT_EQ(ini.Sections().size(), 2u);
  const auto* drive = ini.Find("DRIVE");
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->Find("BUS")->Value, "USB");
  EXPECT_EQ(drive->Find("VENDOR")->Value, "Acme Corp");
  EXPECT_EQ(drive->Find("VENDOR")->Line, 5);
  EXPECT_EQ(ini.Find("MEDIUM")->Find("BAD")->Value, "1-2");
}

// Every message names the 1-based line where parsing stopped. The duplicate checks ignore case
// ([A] then [a], K then k), and the message quotes the first spelling seen.
TEST(SimIniFileTest, MalformedLinesNameTheLine) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"KEY=1\n", "line 1: key before the first section"},
      {"[A]\njust words\n", "line 2: neither a section header nor KEY=value"},
      {"[A\n", "line 1: section header without \"]\""},
      {"[A]\n[a]\n", "line 2: section [A] appears twice"},
      {"[A]\nK=1\nk=2\n", "line 3: key K appears twice in [A]"},
      {"[]\n", "line 1: empty section name"},
      {"[A]\n=5\n", "line 2: empty key name"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf([&] { TSimIniFile::Parse(c.Text); }), c.Error) << c.Text;
}

TEST(SimIniFileTest, NumbersAreDecimalOrPrefixedHexAndBounded) {
  auto parse = [](const char* text, uint64_t max) {
    return SimIniUnsigned(TSimIniKey{"K", text, 7}, max);
  };
  EXPECT_EQ(parse("4096", 65536), 4096u);
  EXPECT_EQ(parse("0x152d", 0xFFFF), 0x152Du);
  EXPECT_EQ(parse("18446744073709551615", UINT64_MAX), UINT64_MAX);
  // One past UINT64_MAX is reported as out of range rather than wrapping. The message quotes the
  // text as written and the bound in decimal.
  EXPECT_EQ(MessageOf([&] { parse("18446744073709551616", UINT64_MAX); }),
            "line 7: K: 18446744073709551616 is out of range (at most 18446744073709551615)");
  EXPECT_EQ(MessageOf([&] { parse("0x10000", 0xFFFF); }),
            "line 7: K: 0x10000 is out of range (at most 65535)");
  EXPECT_EQ(MessageOf([&] { parse("9", 1); }), "line 7: K: 9 is out of range (at most 1)");
  // These cover an empty value, trailing garbage, a sign, a bare 0x prefix, an inner space and a
  // non-hex digit after the prefix.
  for (const char* bad : {"", "12a", "-1", "0x", "1 2", "0xg"})
    EXPECT_THAT(MessageOf([&] { parse(bad, 100); }), HasSubstr("is not a number")) << bad;
}

TEST(SimDriveBlobTest, EveryRecordedDriveParses) {
  // Each recorded blob must yield IDENTIFY plus both SMART tables.
  for (const auto& name : CorpusNames()) {
    const auto bytes = ReadBytes(CorpusDir() / name);
    const TSimAtaData ata = ParseDriveBlob(bytes);
    // IDFY is the first record: its payload starts at offset 8.
    EXPECT_TRUE(std::equal(ata.Identify.begin(), ata.Identify.end(), bytes.begin() + 8)) << name;
    EXPECT_TRUE(ata.SmartData && ata.SmartThresholds) << name;
  }
  // SmartStatusGood has three states. The WDC recording leaves it empty, and the two Maxtor
  // recordings give false and true.
  const auto wdc = ParseDriveBlob(ReadBytes(CorpusDir() / "WDC_WD2500JB--00REA0-20.00K20"));
  EXPECT_FALSE(wdc.SmartStatusGood.has_value());
  EXPECT_EQ(ParseDriveBlob(ReadBytes(CorpusDir() / "Maxtor_96147H8--BAC51KJ0--2")).SmartStatusGood,
            false);
  EXPECT_EQ(ParseDriveBlob(ReadBytes(CorpusDir() / "Maxtor_96147H8--BAC51KJ0")).SmartStatusGood,
            true);
}

// Unknown tags are skipped whether they come before or after IDFY, and even with a zero-length
// payload. A blob without SMDT parses and simply leaves SmartData empty.
TEST(SimDriveBlobTest, UnknownTagsAreSkipped) {
  std::vector<uint8_t> blob;
  AppendRecord(blob, "XTRA", {1, 2, 3});
  AppendRecord(blob, "IDFY", Sector(0x11));
  AppendRecord(blob, "NOTE", {});
  const auto ata = ParseDriveBlob(blob);
  EXPECT_EQ(ata.Identify[0], 0x11);
  EXPECT_FALSE(ata.SmartData.has_value());
}

TEST(SimDriveBlobTest, MalformedBlobsAreRejectedWithTheReason) {
  // A record is a 4-byte tag, a 4-byte length and the payload. So good is 8 + 512 = 520 bytes, and
  // every record appended to it starts at offset 520.
  std::vector<uint8_t> good;
  AppendRecord(good, "IDFY", Sector(0));
  auto with = [&](const char* tag, std::vector<uint8_t> payload) {
    auto b = good;
    AppendRecord(b, tag, payload);
    return b;
  };
  // The record needs 8 + 512 bytes after offset 520. Dropping one byte leaves 511 of the 512
  // announced.
  auto truncated = with("SMDT", Sector(0));
  truncated.resize(truncated.size() - 1);
  // The length field 0xFFFFFFFF is 4294967295 with 0 bytes left. The parser reports it instead of
  // letting offset plus length wrap.
  auto lengthOverflow = good;
  lengthOverflow.insert(lengthOverflow.end(), {'S', 'M', 'D', 'T', 0xFF, 0xFF, 0xFF, 0xFF});
  const struct {
    std::vector<uint8_t> Blob;
    const char* Error;
  } cases[] = {
      {{}, "the blob has no IDFY record"},
      {truncated,
       "record SMDT at offset 520 runs past the end of the blob (512 bytes announced, 511 left)"},
      {lengthOverflow,
       "record SMDT at offset 520 runs past the end of the blob (4294967295 bytes announced, 0 "
       "left)"},
      {{'I', 'D', 'F'}, "3 bytes at offset 0 are too few for a record header"},
      {with("SMTH", Sector(0)), ""},
      {with("SMTH", {1, 2}), "record SMTH at offset 520 holds 2 bytes, a sector has 512"},
      {with("IDFY", Sector(0)), "record IDFY appears twice"},
      {with("SMST", {0, 0, 0, 2}), "record SMST holds 2, not 0 or 1"},
      {with("SMST", {0, 1}), "record SMST at offset 520 holds 2 bytes, not 4"},
  };
  for (const auto& c : cases) {
    const std::string error = MessageOf([&] { ParseDriveBlob(c.Blob); });
    // An empty expected text means the blob must parse, so the captured message must equal the
    // no-error marker.
    if (*c.Error)
      EXPECT_EQ(error, c.Error);
    else
      EXPECT_EQ(error, test::kNoError);
  }
}

TEST(SimDriveIniTest, ReadsTheDriveMediumAndVolumes) {
  // Enum values ignore case ("usb" becomes USB, "JMicron" becomes JMicron). BAD entries are
  // comma-separated ranges that may use hex, and SLOW entries add ":ms". Each [VOLUMEn] section
  // becomes one volume in file order. A volume with only MOUNT_POINT is accepted.
  TSimDrive drive;
  ParseDriveIni(R"([DRIVE]
BUS=usb
BRIDGE=JMicron
VENDOR=Acme
PRODUCT=Pocket Disk
REVISION=0100
SERIAL=ABC123
SECTORS=1000000
BLOCK_SIZE=4096
USB_VENDOR_ID=0x152d
USB_PRODUCT_ID=0x2338
[MEDIUM]
BAD=100-199, 0x1000-0x1000
MS_PER_BLOCK=2
SLOW=500-599:40,600-700:80
[VOLUME1]
MOUNT_POINT=/media/acme
SIZE=4096000000
FREE=1000
LABEL=ACME
SERIAL=1234-ABCD
FILE_SYSTEM=vfat
[VOLUME2]
MOUNT_POINT=/media/acme2
)",
                drive);
  EXPECT_EQ(drive.Bus, TSimBus::USB);
  EXPECT_EQ(drive.Bridge, TSimBridge::JMicron);
  EXPECT_EQ(drive.Product, "Pocket Disk");
  EXPECT_EQ(drive.Sectors, 1000000u);
  EXPECT_EQ(drive.BlockSize, 4096u);
  EXPECT_EQ(drive.UsbVendorId, 0x152D);
  EXPECT_EQ(drive.UsbProductId, 0x2338);
  ASSERT_EQ(drive.Medium.Bad.size(), 2u);
  EXPECT_EQ(drive.Medium.Bad[1].First, 0x1000u);
  EXPECT_EQ(drive.Medium.MsPerBlock, 2u);
  ASSERT_EQ(drive.Medium.Slow.size(), 2u);
  EXPECT_EQ(drive.Medium.Slow[1].Ms, 80u);
  ASSERT_EQ(drive.Volumes.size(), 2u);
  EXPECT_EQ(drive.Volumes[0].MountPoint, "/media/acme");
  EXPECT_EQ(drive.Volumes[0].FileSystem, "vfat");
  EXPECT_EQ(drive.Volumes[0].Free, 1000u);
  EXPECT_EQ(drive.Volumes[1].Section, "VOLUME2");
}

TEST(SimDriveIniTest, MistakesAreErrors) {
  const struct {
    const char* Ini;
    const char* Error;
  } cases[] = {
      {"[DRIVE]\nBUS=SATA\nSPEED=fast\n", "line 3: unknown key SPEED in [DRIVE]"},
      {"[DRIVE]\nBUS=SATA\n[EXTRA]\n", "line 3: unknown section [EXTRA]"},
      {"[MEDIUM]\nBAD=1-2\n", "drive.ini has no [DRIVE] section"},
      {"[DRIVE]\nVENDOR=x\n", "[DRIVE] has no BUS"},
      {"[DRIVE]\nBUS=PCI\n", "line 2: BUS: \"PCI\" is none of SATA, ATA, SCSI, SAS, USB, 1394, NVME"},
      {"[DRIVE]\nBUS=USB\nBRIDGE=acme\n",
       "line 3: BRIDGE: \"acme\" is none of none, sat, samsung, logitec, sunplus, jmicron, "
       "cypress, iodata"},
      {"[DRIVE]\nBUS=SATA\nBRIDGE=sat\n",
       "BUS SATA is the machine's own ATA controller and takes no BRIDGE"},
      {"[DRIVE]\nBUS=SCSI\nBLOCK_SIZE=1000\n",
       "line 3: BLOCK_SIZE must be a power of two from 512 to 65536"},
      {"[DRIVE]\nBUS=SCSI\nSECTORS=0\n", "line 3: SECTORS must not be 0"},
      {"[DRIVE]\nBUS=SCSI\nSECTORS=281474976710657\n",
       "line 3: SECTORS: 281474976710657 is out of range (at most 281474976710656)"},
      {"[DRIVE]\nBUS=USB\nUSB_VENDOR_ID=0x10000\n",
       "line 3: USB_VENDOR_ID: 0x10000 is out of range (at most 65535)"},
      {"[DRIVE]\nBUS=SCSI\n[MEDIUM]\nBAD=9-3\n", "line 4: BAD: range 9-3 ends before it begins"},
      {"[DRIVE]\nBUS=SCSI\n[MEDIUM]\nBAD=12\n", "line 4: BAD: \"12\" is not <first>-<last>"},
      {"[DRIVE]\nBUS=SCSI\n[MEDIUM]\nSLOW=1-2\n",
       "line 4: SLOW: \"1-2\" is not <first>-<last>:<ms>"},
      {"[DRIVE]\nBUS=SCSI\n[MEDIUM]\nFAST=1\n", "line 4: unknown key FAST in [MEDIUM]"},
      {"[DRIVE]\nBUS=SCSI\n[VOLUME]\nLABEL=x\n", "line 3: [VOLUME] has no MOUNT_POINT"},
      {"[DRIVE]\nBUS=SCSI\n[VOLUME]\nMOUNT_POINT=/m\nSIZE=1\nFREE=2\n",
       "line 3: [VOLUME] has more FREE than SIZE"},
      {"[DRIVE]\nBUS=SCSI\n[VOLUME]\nMOUNT_POINT=/m\nOWNER=me\n",
       "line 5: unknown key OWNER in [VOLUME]"},
  };
  for (const auto& c : cases) {
    // Each case parses into a fresh drive, so nothing from an earlier case leaks in.
    TSimDrive drive;
    EXPECT_EQ(MessageOf([&] { ParseDriveIni(c.Ini, drive); }), c.Error) << c.Ini;
  }
}

TEST(SimDrivePagesTest, PageFilesAreCheckedAgainstTheirNamesAndLengths) {
  // Byte 0 is 0x88: page code 08h with the top (PS) bit set, which the check must ignore. Byte 1
  // is 0x12 = 18 bytes after the 2-byte header, 20 bytes in all.
  const std::vector<uint8_t> caching{0x88, 0x12, 0x14, 0,    0xFF, 0xFF, 0, 0, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0x80, 0x14, 0,    0,    0, 0, 0,    0};
  EXPECT_EQ(MessageOf([&] { CheckModePage(0x08, caching); }), test::kNoError);  // PS bit is fine
  EXPECT_EQ(MessageOf([&] { CheckModePage(0x03, caching); }),
            "mode page 03h: the page holds page code 08h");
  EXPECT_EQ(MessageOf([&] { CheckModePage(0x08, std::span(caching).first(19)); }),
            "mode page 08h: the page length byte says 20 bytes, the file has 19");

  // Temperature page of a scsi_debug disk: two parameters of 2 bytes.
  std::vector<uint8_t> temperature{0x0D, 0, 0, 0x0C, 0, 0, 3, 2, 0, 0x26, 0, 1, 3, 2, 0, 0x41};
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x0D, temperature); }), test::kNoError);
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x2F, temperature); }),
            "log page 2Fh: the page holds page code 0Dh");
  auto longParameter = temperature;
  // The second parameter starts at offset 10, and 10 + 4 + 9 = 23 runs past the 16-byte page.
  longParameter[13] = 9;  // the second parameter claims 9 bytes
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x0D, longParameter); }),
            "log page 0Dh: the parameter at offset 10 runs past the page");
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x0D, std::span(temperature).first(15)); }),
            "log page 0Dh: the page length says 16 bytes, the file has 15");

  // The supported pages list holds page codes, which do not tile as parameters.
  const std::vector<uint8_t> supported{0x00, 0, 0, 5, 0x00, 0x0D, 0x2F, 0x3E, 0x30};
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x00, supported); }), test::kNoError);
  auto notACode = supported;
  notACode[8] = 0x40;
  EXPECT_EQ(MessageOf([&] { CheckLogPage(0x00, notACode); }),
            "log page 00h: byte 8 (40h) is no page code");

  std::vector<uint8_t> inquiry(36, 0);
  // The inquiry size is byte 4 plus the 5 bytes up to and including it: 31 + 5 = 36 matches the
  // file, and 91 + 5 = 96 does not.
  inquiry[4] = 31;
  EXPECT_EQ(MessageOf([&] { CheckInquiry(inquiry); }), test::kNoError);
  inquiry[4] = 91;
  EXPECT_EQ(MessageOf([&] { CheckInquiry(inquiry); }),
            "inquiry.bin: the additional length says 96 bytes, the file has 36");
}

TEST(SimMediumTest, FindsTheFirstBadSectorAndPricesTheRead) {
  TSimMedium medium;
  medium.Bad = {{100, 199}, {1000, 1000}};
  // FirstBad looks at [start, start+count). 0..99 misses 100, while 0..100 reaches it. A start
  // inside a range returns the start itself, and 900..1099 meets the single-sector range at 1000.
  EXPECT_EQ(medium.FirstBad(0, 100), std::nullopt);
  EXPECT_EQ(medium.FirstBad(0, 101), 100u);
  EXPECT_EQ(medium.FirstBad(150, 10), 150u);
  EXPECT_EQ(medium.FirstBad(200, 800), std::nullopt);
  EXPECT_EQ(medium.FirstBad(900, 200), 1000u);
  EXPECT_EQ(medium.FirstBad(UINT64_MAX - 1, 5), std::nullopt);  // no wrap to LBA 0

  // Time is priced per 64 KiB block. A sector under a SLOW range costs that range's rate instead
  // of MsPerBlock. Where ranges overlap (200..255), the slower rate wins.
  medium.MsPerBlock = 2;
  medium.Slow = {{128, 255, 10}, {200, 300, 40}};
  // 64 KiB = 128 sectors of 512 bytes.
  EXPECT_EQ(medium.DelayMicroseconds(0, 128, 512), 2000u);
  // Sectors 128..191 all lie in the 10 ms range, and 64 of 128 sectors is half a block, so 5 ms.
  EXPECT_EQ(medium.DelayMicroseconds(128, 64, 512), 5000u);
  // 128..199 at 10 ms, 200..255 at the slower 40 ms: 72/128*10 + 56/128*40 ms
  EXPECT_EQ(medium.DelayMicroseconds(128, 128, 512), 5625u + 17500u);
  // 16 sectors of 4096 bytes are also 64 KiB, so a read costs the same 2 ms whatever the sector
  // size. A zero-length read costs nothing.
  EXPECT_EQ(medium.DelayMicroseconds(0, 16, 4096), 2000u);
  EXPECT_EQ(medium.DelayMicroseconds(0, 0, 512), 0u);
}

TEST(SimFolderTest, ListsDrivesAndTheReasonsOthersFail) {
  // The folder mixes two good drives (a blob plus its .medium file, and an ini drive with an
  // identify recording behind a bridge) with six broken ones. It also holds a README and a hidden
  // directory, which must not become entries.
  TTempFolder folder;
  folder.AddCorpusBlob("ST9160821AS--3.CLH", "Laptop");
  WriteText(folder.Path() / "Laptop.medium", "[MEDIUM]\nBAD=10-20\n[VOLUME1]\nMOUNT_POINT=/\n");
  folder.AddIniDrive("Usb", "[DRIVE]\nBUS=USB\nBRIDGE=sunplus\nVENDOR=Acme\n",
                     "SAMSUNG_HD501LJ--CR100-12");
  folder.AddIniDrive("NoIdentify", "[DRIVE]\nBUS=USB\nBRIDGE=sat\n");
  folder.AddIniDrive("Typo", "[DRIVE]\nBUS=SCSI\nSECTROS=100\n");
  const std::string shortId = folder.AddIniDrive("ShortId", "[DRIVE]\nBUS=SATA\n");
  // AddIniDrive returns the drive's directory. Its 300-byte identify.bin is shorter than a sector.
  WriteBytes(fs::path(shortId) / "identify.bin", std::vector<uint8_t>(300, 0));
  folder.AddIniDrive("BigSata", "[DRIVE]\nBUS=SATA\nSECTORS=1000\n", "ST320410A--3.39");
  fs::create_directory(folder.Path() / "Empty");
  std::vector<uint8_t> broken;
  AppendRecord(broken, "IDFY", std::vector<uint8_t>(512, 0));
  // 520 bytes cut by 12 leave 508, so 500 of the 512 announced payload bytes remain after the
  // 8-byte header.
  broken.resize(broken.size() - 12);
  WriteBytes(folder.Path() / "Broken.blob", broken);
  WriteText(folder.Path() / "README.md", "not a drive");
  fs::create_directory(folder.Path() / ".hidden");

  // The trailing slash must not survive: Path() is the canonical folder.
  const TSimFolder scan = TSimFolder::Scan(folder.Str() + "/");
  EXPECT_EQ(scan.Path(), fs::canonical(folder.Path()).string());
  std::map<std::string, const TSimFolderEntry*> byName;
  for (const auto& e : scan.Entries()) byName[e.Name] = &e;
  // Eight entries: two good and six failing. README.md and .hidden are not counted.
  ASSERT_EQ(byName.size(), 8u);

  const auto& laptop = *byName.at("Laptop")->Drive;
  // A blob drive's device path is its .blob file, while an ini drive's (checked below) is its
  // directory.
  EXPECT_EQ(laptop.DevicePath, scan.Path() + "/Laptop.blob");
  EXPECT_EQ(laptop.Bus, TSimBus::SATA);
  EXPECT_EQ(laptop.Vendor, "ATA");
  EXPECT_EQ(laptop.Product, "ST9160821AS");
  // The kernel's ATA layer shows the last four characters of "3.CLH   ".
  EXPECT_EQ(laptop.Revision, "H");
  EXPECT_EQ(laptop.Serial, "5MAC2QTA");
  EXPECT_EQ(laptop.Sectors, 312581808u);
  ASSERT_EQ(laptop.Medium.Bad.size(), 1u);
  ASSERT_EQ(laptop.Volumes.size(), 1u);

  const auto& usb = *byName.at("Usb")->Drive;
  EXPECT_EQ(usb.DevicePath, scan.Path() + "/Usb");
  EXPECT_EQ(usb.Bridge, TSimBridge::Sunplus);
  EXPECT_EQ(usb.Vendor, "Acme");
  EXPECT_EQ(usb.Product, "SAMSUNG HD501LJ");  // the bridge shows the drive's model

  auto error = [&](const char* name) { return byName.at(name)->Error; };
  // Each failure is prefixed with the drive's name, and nested causes are joined with "; ".
  EXPECT_EQ(
      error("NoIdentify"),
      "Simulated drive \"NoIdentify\"; BRIDGE sat needs the ATA drive behind it: identify.bin");
  EXPECT_EQ(error("Typo"),
            "Simulated drive \"Typo\"; drive.ini; line 3: unknown key SECTROS in [DRIVE]");
  EXPECT_EQ(error("ShortId"),
            "Simulated drive \"ShortId\"; identify.bin: 300 bytes, a sector has 512");
  // SECTORS in drive.ini is checked against the sector count read from the identify recording.
  EXPECT_EQ(error("BigSata"),
            "Simulated drive \"BigSata\"; SECTORS 1000 differs from the 39100223 sectors IDENTIFY "
            "reports");
  EXPECT_EQ(error("Empty"), "Simulated drive \"Empty\"; drive.ini: No such file or directory");
  EXPECT_EQ(
      error("Broken"),
      "Simulated drive \"Broken\"; record IDFY at offset 0 runs past the end of the blob (512 "
      "bytes announced, 500 left)");
  // Drives() holds only the entries that loaded.
  EXPECT_EQ(scan.Drives().size(), 2u);
}

TEST(SimFolderTest, RangesMustLieOnTheDriveAndPageFilesMustBeNamedWell) {
  TTempFolder folder;
  folder.AddCorpusBlob("ST9160821AS--3.CLH", "Laptop");
  // The Laptop recording has 312581808 sectors, so its last LBA is 312581807 and this range starts
  // just past it.
  WriteText(folder.Path() / "Laptop.medium", "[MEDIUM]\nBAD=312581808-312581808\n");
  const std::string sas = folder.AddIniDrive("Sas", "[DRIVE]\nBUS=SAS\nSECTORS=1000\n");
  // The page code in a file name must be upper-case hex, so mode_0a.bin is rejected before its
  // contents are read.
  WriteBytes(fs::path(sas) / "mode_0a.bin", {0x0A, 0x00});
  const TSimFolder scan = TSimFolder::Scan(folder.Str());
  // Entries come in byte order of their names, so Laptop precedes Sas.
  ASSERT_EQ(scan.Entries().size(), 2u);
  EXPECT_EQ(scan.Entries()[0].Error,
            "Simulated drive \"Laptop\"; BAD range 312581808-312581808 lies beyond the last LBA "
            "312581807");
  EXPECT_EQ(scan.Entries()[1].Error,
            "Simulated drive \"Sas\"; mode_0a.bin: the page code must be two upper-case "
            "hexadecimal digits");
}

TEST(SimFolderTest, TheDemoFolderHoldsSixGoodDrives) {
  const TSimFolder demo = TSimFolder::Scan(std::string(RODAR_SOURCE_DIR) + "/demo");
  std::vector<std::string> names;
  for (const auto& e : demo.Entries()) {
    EXPECT_EQ(e.Error, "") << e.Name;
    names.push_back(e.Name);
  }
  // Upper case sorts before lower case, so SAS-Disk precedes Samsung-HD501LJ.
  EXPECT_THAT(names, ::testing::ElementsAre("Intel-SSD", "Maxtor-96147H8", "NVMe-SSD", "SAS-Disk",
                                            "Samsung-HD501LJ", "USB-JMicron"));
}

TEST(SimFolderTest, AMissingFolderIsAnError) {
  // The error names the folder as given, with the system's reason for the failure.
  EXPECT_THAT(MessageOf([] { TSimFolder::Scan("/nonexistent/rodar-sim"); }),
              HasSubstr("Simulation folder \"/nonexistent/rodar-sim\": No such file or directory"));
}

}  // namespace
}  // namespace kd
