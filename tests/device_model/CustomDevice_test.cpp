/*
 * Tests TCustomDevice: how names, serials and bus names are composed, how temperature and power-on
 * hours are derived from S.M.A.R.T. attributes and log pages, the order in which detection probes
 * access types and commands are routed, capacity reads, open counting, locking and initialization.
 * Helper builders lay out raw S.M.A.R.T., log and IDENTIFY pages byte by byte, so the decoders run
 * without a drive. The DeviceCommands fixture installs a recording device I/O, whose shared State
 * lists every command sent and hands out queued answers, and a fake device system that serves
 * descriptors by handle. DeviceOnSimulatedDrives writes drive files into a temporary folder, then
 * installs a simulation over it before any device is initialized.
 */
#include "device_model/CustomDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/ErrorText.h"
#include "device_access/DiscoveryFakeSystem.h"
#include "device_access/RecordingDeviceIo.h"
#include "device_model/DeviceListSimFolder.h"
#include "foundation/KDError.h"
#include "report/IdentifyLines.h"

namespace kd {
namespace {

using TBytes = std::vector<uint8_t>;

using test::MessageOf;

// A device whose fields a test sets directly, as Initialize and Refresh would.
class TFieldDevice : public TCustomDevice {
 public:
  // Only records the fixed path and dicDisk; nothing is opened, so a test can fill fields without
  // any device I/O.
  TFieldDevice() : TCustomDevice("/devices/test/disk", dicDisk) {}
  void SetNames(std::string vendor, std::string model, std::string serial = "") {
    // Setting FInitialized makes the getters that otherwise raise "Device not initialized" return
    // these fields. An empty serial (the default) is left out of GetDeviceName, as the scsi_debug
    // case shows.
    FInitialized = true;
    FVendor = std::move(vendor);
    FModel = std::move(model);
    FSerialNumber = std::move(serial);
  }
  void SetAccessTypes(TAccessTypeMask types) { FAccessTypes = types; }
  // The low byte of this number becomes the drive number of direct ATA commands (see the IDENTIFY
  // test with 0x0301).
  void SetDeviceNumber(int32_t number) { FDeviceNumber = number; }
};

// ---- Pages the readers decode, built byte by byte

struct TAttr {
  uint8_t Id;
  // Only the low 48 bits reach the page, because SmartDataPage writes six raw bytes.
  uint64_t Raw;
};

// Builds a 512-byte data page of 12-byte entries starting at offset 2: id at byte 0, value and
// worst (both 100) at bytes 3 and 4, raw value little-endian in bytes 5 to 10. The second
// attribute therefore starts at offset 14. Tests pass at most three attributes.
TBytes SmartDataPage(const std::vector<TAttr>& attrs) {
  // Zero-filled, so entries past the given attributes have id 0.
  TBytes page(512, 0);
  for (size_t i = 0; i < attrs.size(); ++i) {
    uint8_t* entry = page.data() + 2 + 12 * i;
    entry[0] = attrs[i].Id;
    entry[3] = 100;  // value
    entry[4] = 100;  // worst
    // Least significant byte first: a raw 0x12C puts 0x2C in entry[5] and 0x01 in entry[6].
    for (int b = 0; b < 6; ++b) entry[5 + b] = static_cast<uint8_t>(attrs[i].Raw >> (8 * b));
  }
  return page;
}

// One log page with one parameter.
TBytes LogPage(uint8_t page, uint16_t parameter, const TBytes& value) {
  // Byte 0 is the page code, bytes 2 and 3 the big-endian page length (4 header bytes plus the
  // value, so it fits in byte 3), then the parameter code big-endian, a control byte of 03h and
  // the value length. LogPage(0x0D, 0, {0x00, 0x25}) gives 0D 00 00 06 00 00 03 02 00 25.
  TBytes bytes = {page,
                  0,
                  0,
                  static_cast<uint8_t>(4 + value.size()),
                  static_cast<uint8_t>(parameter >> 8),
                  static_cast<uint8_t>(parameter),
                  0x03,
                  static_cast<uint8_t>(value.size())};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

// IDENTIFY data with a firmware revision (an ATA string: two characters per word, the first in
// the high byte) and words 76 and 80.
TBytes IdentifyPage(const std::string& firmware, uint16_t word76 = 0, uint16_t word80 = 0) {
  TBytes page(512, 0);
  // resize pads a shorter firmware with spaces and cuts a longer one to eight characters, the
  // width the loop writes.
  std::string text = firmware;
  text.resize(8, ' ');
  // Bytes 46 to 53 hold the revision; each pair is swapped, so "3.39" puts '.' at byte 46 and '3'
  // at byte 47.
  for (size_t i = 0; i < 8; i += 2) {
    page[46 + i] = static_cast<uint8_t>(text[i + 1]);
    page[46 + i + 1] = static_cast<uint8_t>(text[i]);
  }
  // Words are little-endian: word 76 is bytes 152 and 153, word 80 bytes 160 and 161.
  page[152] = static_cast<uint8_t>(word76), page[153] = static_cast<uint8_t>(word76 >> 8);
  page[160] = static_cast<uint8_t>(word80), page[161] = static_cast<uint8_t>(word80 >> 8);
  return page;
}

// ---- Names

TEST(DescriptorSerial, DecodesHexadecimalAtaStringsAndLeavesOtherTextAlone) {
  // Each case pairs raw descriptor text with the serial expected. Text made only of hexadecimal
  // digits is decoded two digits per byte with character pairs swapped, as the first case's
  // comment shows; anything else is only cleaned and trimmed. An odd digit count drops the last
  // digit, and empty text stays empty.
  const struct {
    const char* Raw;
    const char* Serial;
  } cases[] = {
      {"202020204457572D4143315630303030", "WD-WCAV10000"},  // four spaces, "DWW-AC1V0000"
      {"  WD-WCAV10000\t ", "WD-WCAV10000"},                 // plain text: cleaned and trimmed
      {"AB\x01"
       "CD",
       "AB CD"},                         // control characters become spaces
      {"20202041424", "A B"},            // a final unpaired digit is dropped
      {"2020203132XY", "2020203132XY"},  // not hexadecimal: kept
      {"2020203132001F", "1  2"},        // decoded controls become spaces
      {"", ""},
  };
  for (const auto& c : cases) {
    // Streaming c.Raw labels a failing case with its input.
    EXPECT_EQ(DecodeDescriptorSerial(c.Raw), c.Serial) << c.Raw;
  }
}

// GetVendorModel joins vendor and model with one space, gives the model alone when the vendor is
// empty, gives the vendor alone when the model is empty, and does not repeat a vendor the model
// already starts with. GetDeviceName adds the serial after a space only when there is one.
TEST(DeviceNames, VendorAndModelAreJoinedUnlessTheModelNamesTheVendor) {
  const struct {
    const char* Vendor;
    const char* Model;
    const char* Serial;
    const char* VendorModel;
    const char* DeviceName;
  } cases[] = {
      {"", "ST320410A", "5FB3QF34", "ST320410A", "ST320410A 5FB3QF34"},  // an ATA drive
      {"SEAGATE", "ST336753LW", "3HX0", "SEAGATE ST336753LW", "SEAGATE ST336753LW 3HX0"},
      {"WDC", "WDC WD5000AAKS", "WD-1", "WDC WD5000AAKS", "WDC WD5000AAKS WD-1"},
      {"Linux", "scsi_debug", "", "Linux scsi_debug", "Linux scsi_debug"},
      {"Generic", "", "", "Generic", "Generic"},
  };
  for (const auto& c : cases) {
    // A fresh device per case, so no field carries over from the previous row.
    TFieldDevice d;
    d.SetNames(c.Vendor, c.Model, c.Serial);
    EXPECT_EQ(d.GetVendorModel(), c.VendorModel);
    EXPECT_EQ(d.GetDeviceName(), c.DeviceName);
  }
}

// Bus type numbers past the last known one, such as 18, map to "Unknown" just as 0 does.
TEST(DeviceNames, BusTypeNamesAndAccessTypeTexts) {
  EXPECT_STREQ(BusTypeName(0), "Unknown");
  EXPECT_STREQ(BusTypeName(4), "1394");
  EXPECT_STREQ(BusTypeName(9), "iSCSI");
  EXPECT_STREQ(BusTypeName(13), "MMC");
  EXPECT_STREQ(BusTypeName(17), "NVMe");
  EXPECT_STREQ(BusTypeName(18), "Unknown");

  // The text lists the types in an order fixed by the code, not by the mask: a bridge type comes
  // after "SCSI PT". IsATA is true once any ATA-capable type (direct or a SAT bridge) is present;
  // SCSI pass-through or NVMe alone leaves it false, and atNone reads "NO ACCESS".
  const struct {
    TAccessTypeMask Types;
    const char* Text;
    bool IsATA;
  } cases[] = {
      {devtest::Types({atNone}), "NO ACCESS", false},
      {devtest::Types({atSCSIPassThrough}), "SCSI PT", false},
      {devtest::Types({atSMARTIoctl, atATAPassThrough, atSCSIPassThrough}),
       "ATA PT; RODAR PT; SCSI PT", true},
      {devtest::Types({atJMicronSAT, atSCSIPassThrough}), "SCSI PT; JMICRON SAT PT", true},
      {devtest::Types({atIODataSAT}), "I-O DATA SAT PT", true},
      {devtest::Types({atNVMe}), "NVMe ADMIN", false},
  };
  for (const auto& c : cases) {
    TFieldDevice d;
    d.SetAccessTypes(c.Types);
    EXPECT_EQ(d.GetAccessTypesText(), c.Text);
    EXPECT_EQ(d.IsATA(), c.IsATA) << c.Text;
  }
}

// A device built directly, without SetNames, is not initialized.
TEST(DeviceNames, GettersRaiseBeforeInitializeButTemperatureAndHoursDoNot) {
  TCustomDevice d("/devices/test/disk", dicDisk);
  const std::vector<std::function<void()>> getters = {
      [&] { d.GetVendor(); },       [&] { d.GetModel(); },       [&] { d.GetRevision(); },
      [&] { d.GetSerialNumber(); }, [&] { d.GetBusTypeName(); }, [&] { d.GetMaxTransferLength(); },
      [&] { d.GetSectorCount(); },  [&] { d.GetBlockSize(); },   [&] { d.GetDeviceName(); },
      [&] { d.GetVendorModel(); },
  };
  // MessageOf runs the getter and returns the message of the error it throws, so each of these ten
  // getters must raise.
  for (const auto& getter : getters) EXPECT_EQ(MessageOf(getter), "Device not initialized");
  // These do not raise: temperature and hours read 0, the device number -1, the handle is invalid
  // and the access mask empty.
  EXPECT_EQ(d.GetTemperature(), 0);
  EXPECT_EQ(d.GetPowerOnHours(), 0);
  EXPECT_EQ(d.DeviceNumber(), -1);
  EXPECT_EQ(d.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.AccessTypes(), 0);
}

// ---- Temperature and power-on hours

TEST(DeviceHealthFigures, TemperatureComesFromTheTemperatureAttributesElseTheLogPages) {
  // Attribute 194 wins over 190 in any order. Its raw value is read as whole degrees (0x1E is 30)
  // or tenths (0x12C, 300, is 30), keeping only the low 12 bits (0x1F02D gives 0x02D, 45) and
  // ignoring the min and max bytes above the low word (0x21 is 33). Without attributes, page 0Dh
  // gives its second value byte (0x25 is 37) and page 2Fh its third (0x29 is 41); FFh means no
  // reading, and 0Dh's FFh falls through to 2Fh.
  const struct {
    const char* What;
    std::vector<TAttr> Attributes;  // empty: no valid S.M.A.R.T. list
    std::vector<TBytes> LogPages;
    int Temperature;
  } cases[] = {
      {"degrees", {{194, 0x1E}}, {}, 30},
      {"tenths of degrees", {{194, 0x12C}}, {}, 30},
      {"only the low 12 bits", {{194, 0x1F02D}}, {}, 45},
      {"min and max in the upper bytes", {{194, 0x0032'0014'0021ull}}, {}, 33},
      {"attribute 190", {{190, 0x28}}, {}, 40},
      {"231 without IDENTIFY may be an SSD's life left", {{231, 0x28}}, {}, 0},
      {"194 before 190 whatever the order", {{9, 100}, {190, 35}, {194, 50}}, {}, 50},
      {"S.M.A.R.T. without a temperature", {{9, 100}}, {}, 0},
      {"log page 0Dh", {}, {LogPage(0x0D, 0, {0x00, 0x25})}, 37},
      {"log page 2Fh", {}, {LogPage(0x2F, 0, {0x00, 0x00, 0x29})}, 41},
      {"2Fh says FFh: no reading", {}, {LogPage(0x2F, 0, {0x00, 0x00, 0xFF})}, 0},
      {"0Dh says FFh: no sensor", {}, {LogPage(0x0D, 0, {0x00, 0xFF})}, 0},
      {"0Dh says FFh: 2Fh is asked",
       {},
       {LogPage(0x0D, 0, {0x00, 0xFF}), LogPage(0x2F, 0, {0x00, 0x00, 0x29})},
       41},
      {"2Fh too short", {}, {LogPage(0x2F, 0, {0x00, 0x00})}, 0},
      {"nothing", {}, {}, 0},
  };
  for (const auto& c : cases) {
    TFieldDevice d;
    // An empty attribute list loads nothing, so the S.M.A.R.T. list stays invalid and only log
    // pages are left; the second page is all zeros.
    if (!c.Attributes.empty()) d.SmartList().Load(SmartDataPage(c.Attributes), TBytes(512, 0));
    // Pages are loaded in the listed order, as the case with both 0Dh and 2Fh needs.
    for (const auto& page : c.LogPages) d.LogSense().LoadPage(page);
    EXPECT_EQ(d.GetTemperature(), c.Temperature) << c.What;
  }
}

// The unit of attribute 9 depends on the model name (compared case-sensitively), the firmware
// revision and IDENTIFY words 76 and 80. Worked rows: 6000 minutes is 100 hours, 12000
// half-minutes is 100, 7200 seconds is 2, 6,540,000 seconds truncate to 1816. Counting hours keeps
// only the low 32 bits (0x0001'0000'0064 gives 100), while minutes use all 48 stored bits:
// 0x1'0000'0000 / 60 = 71582788.
TEST(DeviceHealthFigures, PowerOnHoursFollowTheUnitTheDriveCountsIn) {
  const struct {
    const char* Model;
    const char* Firmware;
    uint16_t Word76;
    uint16_t Word80;
    uint64_t Raw;
    int Hours;
  } cases[] = {
      {"WDC WD2500JS-75NCB3", "10.02E04", 0, 0x00FE, 12000, 12000},            // hours
      {"WDC WD2500JS-75NCB3", "10.02E04", 0, 0, 0x0001'0000'0064ull, 100},     // low 32 bits
      {"HITACHI_DK23EA-40", "00J2A0A1", 0, 0, 6000, 100},                      // minutes
      {"HITACHI_DK23EA-40", "00J2A0A1", 0, 0, 0x0001'0000'0000ull, 71582788},  // 64-bit minutes
      {"Hitachi_DK23EA-40", "00J2A0A1", 0, 0, 6000, 6000},    // names are compared case-sensitively
      {"FUJITSU MHV2080AH", "00850028", 0, 0x0006, 7200, 2},  // word 80 below 8: seconds
      {"FUJITSU MHY2120BH", "0084000D", 0, 0x00FE, 7200, 7200},  // hours
      // These two count seconds although their word 80 is 8 or more.
      {"FUJITSU MHR2020AT", "40A0", 0, 0x003E, 7200, 2},
      {"FUJITSU MHR2040AT", "40A0", 0, 0x003E, 6'540'000, 1816},  // not 6.5 million hours
      {"MAXTOR 6H500F0", "HA43", 0, 0, 6000, 6000},
      {"MAXTOR 7H500F0", "HA43", 0, 0, 6000, 6000},
      {"MAXTOR 6L080J4", "A93.0500", 0, 0, 6000, 6000},
      {"MAXTOR 4K060H3", "A08.1500", 0, 0, 6000, 6000},
      {"MAXTOR 6Y080L0", "YAR41BW0", 0, 0, 6000, 100},  // other Maxtors: minutes
      {"Maxtor 6Y080L0", "YAR41BW0", 0, 0, 6000, 100},  // as Maxtors name themselves
      {"Maxtor 4K080H4", "A08.1500", 0, 0, 6000, 6000},
      // Seagate-built Maxtors count hours.
      {"MAXTOR STM3320820AS", "3.AAE", 0x0004, 0x01FE, 1734, 1734},
      {"MAXTOR STM3250310AS", "3.AAF", 0x0004, 0x00FE, 1734, 1734},
      {"SAMSUNG HD080HJ", "GF100-04", 0, 0, 12000, 100},  // half-minutes
      {"SAMSUNG HD080HJ", "GE100-04", 0, 0, 12000, 100},
      {"SAMSUNG SP2504C", "VT100-33", 0, 0, 12000, 12000},  // firmware families that count hours
      {"SAMSUNG SP2504C", "BV100-33", 0, 0, 12000, 12000},
      {"SAMSUNG SP2504C", "ZZ100-33", 0x0004, 0, 12000, 12000},  // SATA 3.0 Gb/s
      {"SAMSUNG SP2504C", "ZZ100-33", 0, 0x0100, 12000, 12000},  // ATA-8
      {"SAMSUNG SP2504C", "ZZ100-33", 0, 0x00FE, 12000, 100},
      {"SAMSUNG SV0802N", "ZZ100-33", 0, 0, 12000, 100},
      {"SAMSUNG HM160JC", "ZZ100-33", 0, 0, 12000, 100},
      {"SAMSUNG MP0804H", "UE100-14", 0, 0, 6000, 100},  // minutes
      {"SAMSUNG HD501LJ", "CR100-12", 0, 0, 12000, 12000},
  };
  for (const auto& c : cases) {
    TFieldDevice d;
    // Empty vendor as for an ATA drive; a serial is set so the device looks complete.
    d.SetNames("", c.Model, "S1");
    // IDENTIFY supplies the firmware and words the unit choice reads; without it the hours are 0,
    // as the next test shows.
    d.Identify().Load(IdentifyPage(c.Firmware, c.Word76, c.Word80));
    // Attribute 194 sits beside 9 so the list holds more than the attribute asked for.
    d.SmartList().Load(SmartDataPage({{194, 30}, {9, c.Raw}}), TBytes(512, 0));
    EXPECT_EQ(d.GetPowerOnHours(), c.Hours) << c.Model << " " << c.Firmware;
  }
}

// A SCSI drive's count comes from page 3Eh in minutes: 00 01 5F 90 is 90000, and 90000 / 60 = 1500
// hours.
TEST(DeviceHealthFigures, PowerOnHoursOfASCSIDriveComeFromLogPage3EhAlone) {
  TFieldDevice scsi;
  scsi.SetNames("Linux", "scsi_debug");
  scsi.LogSense().LoadPage(LogPage(0x3E, 0, {0x00, 0x01, 0x5F, 0x90}));  // 90000 minutes
  EXPECT_EQ(scsi.GetPowerOnHours(), 1500);

  // With valid log pages but no 3Eh, the S.M.A.R.T. list is not asked.
  TFieldDevice both;
  both.SetNames("", "ST320410A");
  both.Identify().Load(IdentifyPage("3.39"));
  both.SmartList().Load(SmartDataPage({{9, 500}}), TBytes(512, 0));
  // Baseline: with IDENTIFY, attribute 9 and no log pages, this model counts hours, so 500 stays
  // 500.
  ASSERT_EQ(both.GetPowerOnHours(), 500);
  // Loading any valid log page switches the source to page 3Eh only; this one has no 3Eh, so the
  // result drops to 0 even though attribute 9 is still present.
  both.LogSense().LoadPage(LogPage(0x0D, 0, {0x00, 0x25}));
  EXPECT_EQ(both.GetPowerOnHours(), 0);

  // Without IDENTIFY, or without attribute 9, there is nothing to count.
  TFieldDevice noIdentify;
  noIdentify.SetNames("", "ST320410A");
  noIdentify.SmartList().Load(SmartDataPage({{9, 500}}), TBytes(512, 0));
  EXPECT_EQ(noIdentify.GetPowerOnHours(), 0);
  TFieldDevice noAttribute;
  noAttribute.SetNames("", "ST320410A");
  noAttribute.Identify().Load(IdentifyPage("3.39"));
  noAttribute.SmartList().Load(SmartDataPage({{194, 30}}), TBytes(512, 0));
  EXPECT_EQ(noAttribute.GetPowerOnHours(), 0);
}

// ---- Commands, with a recording device I/O and a fake device system

class DeviceCommands : public ::testing::Test {
 protected:
  // State is declared before InstalledIo, so it already exists when the recording I/O is built
  // from it; the test and the I/O share it to read commands and queue answers.
  DeviceCommands()
      : State(std::make_shared<test::RecordingDeviceIo::TState>()),
        InstalledIo(std::make_unique<test::RecordingDeviceIo>(State)) {}

  // The storage descriptor of the recording I/O's handle (7), with the given names and bus.
  void SetDescriptor(const std::string& vendor, const std::string& product, uint32_t bus) {
    // Replaces whatever descriptor handle 7 had, so each call sets up a fresh drive for the next
    // ReadDeviceDescriptor.
    TStorageDeviceFields f;
    f.Vendor = vendor;
    f.Product = product;
    f.BusType = bus;
    System->DeviceDescriptors[7] = BuildDeviceDescriptor(f);
  }

  // Turns the log into one byte per command: the CDB's first byte for SCSI commands, A0h plus the
  // access type for direct ATA commands, so tests compare the whole sequence at once.
  std::vector<uint8_t> Opcodes() const {
    std::vector<uint8_t> opcodes;
    for (const auto& c : State->Commands) {
      opcodes.push_back(c.IsSCSI ? c.CDB[0] : static_cast<uint8_t>(0xA0 + c.Kind));
    }
    return opcodes;
  }

  std::shared_ptr<test::RecordingDeviceIo::TState> State;
  TScopedDeviceIo InstalledIo;
  testing_support::TInstalledFakeSystem System;
  // Declared last, so it is destroyed before the fake system and the installed I/O it uses.
  TFieldDevice Device;
};

// Opcodes as Opcodes() lists them: SCSI CDB opcodes, and A0h + the access type for a direct ATA
// command.
constexpr uint8_t kDirect(TDeviceAccessType type) {
  return static_cast<uint8_t>(0xA0 + type);
}
// First CDB bytes of each bridge probe and of INQUIRY, as Opcodes() reports them; tests match them
// by value against the recorded sequence.
constexpr uint8_t kSAT = 0xA1, kSamsung = 0xFE, kLogitec = 0xE0, kSunplus = 0xF8, kJMicron = 0xDF,
                  kCypress = 0x24, kIOData = 0xE3, kInquiry = 0x12;

// On USB and 1394 buses every bridge probe is sent in a fixed order, then INQUIRY; the probe
// second in the second and third rows is added only when the vendor or the product carries that
// vendor's name, in either letter case shown. On ATA and SAS buses the three direct types are
// tried instead, then INQUIRY.
TEST_F(DeviceCommands, DetectionProbesTheBridgesInOrderAndSamsungsOnlyForSamsungDrives) {
  const struct {
    const char* Vendor;
    const char* Product;
    uint32_t Bus;
    std::vector<uint8_t> Probes;
  } cases[] = {
      {"Generic",
       "External HDD",
       btUSB,
       {kSAT, kLogitec, kSunplus, kJMicron, kCypress, kIOData, kInquiry}},
      {"",
       "SAMSUNG HD501LJ",
       btUSB,
       {kSAT, kSamsung, kLogitec, kSunplus, kJMicron, kCypress, kIOData, kInquiry}},
      {"Samsung",
       "Portable",
       bt1394,
       {kSAT, kSamsung, kLogitec, kSunplus, kJMicron, kCypress, kIOData, kInquiry}},
      {"ATA",
       "ST320410A",
       btATA,
       {kDirect(atSMARTIoctl), kDirect(atIDEPassThrough), kDirect(atATAPassThrough), kInquiry}},
      {"SEAGATE",
       "ST336753LW",
       btSAS,
       {kDirect(atSMARTIoctl), kDirect(atIDEPassThrough), kDirect(atATAPassThrough), kInquiry}},
  };
  // Opened once for all rows; each row only swaps the descriptor and reads it again.
  Device.Open();
  for (const auto& c : cases) {
    SetDescriptor(c.Vendor, c.Product, c.Bus);
    Device.ReadDeviceDescriptor();
    // Cleared after the descriptor read, so only detection's commands are compared.
    State->Commands.clear();
    // Every command answers GOOD without data: no probe counts as an answer.
    Device.DetectAccessTypes();
    EXPECT_EQ(Opcodes(), c.Probes) << c.Product;
    // Empty GOOD answers make no type count, not even SCSI pass-through from INQUIRY, so the mask
    // is atNone.
    EXPECT_EQ(Device.AccessTypes(), devtest::Types({atNone})) << c.Product;
    EXPECT_FALSE(Device.IsATA());
  }
}

TEST_F(DeviceCommands, DetectionStopsAtTheFirstBridgeThatAnswersButTriesEveryDirectType) {
  Device.Open();
  SetDescriptor("Generic", "External HDD", btUSB);
  Device.ReadDeviceDescriptor();
  // Answers are handed out one per command in order, as (result, data, error); past the queue a
  // command gets the empty GOOD answer of the previous test. The first bridge that returns data
  // ends bridge probing, and INQUIRY with data adds SCSI pass-through.
  State->Answers = {{{}, {}, "no such command"},          // SAT
                    {{}, {}, "no such command"},          // Logitec
                    {{}, TBytes{0x40, 0x00}, {}},         // Sunplus answers
                    {{}, TBytes{0x00, 0x00, 0x05}, {}}};  // INQUIRY
  Device.DetectAccessTypes();
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kSAT, kLogitec, kSunplus, kInquiry}));
  EXPECT_EQ(Device.AccessTypes(), devtest::Types({atSunplusSAT, atSCSIPassThrough}));

  SetDescriptor("ATA", "ST320410A", btSATA);
  Device.ReadDeviceDescriptor();
  State->Commands.clear();
  // Direct types are all tried even after one answers: here the first and third give data and the
  // second fails, so two types are kept, and INQUIRY without data adds none.
  State->Answers = {{{}, TBytes{0x40}, {}},           // type 3
                    {{}, {}, "Inappropriate ioctl"},  // type 1
                    {{}, TBytes{0x40}, {}}};          // type 2; INQUIRY: no data
  Device.DetectAccessTypes();
  EXPECT_EQ(Device.AccessTypes(), devtest::Types({atSMARTIoctl, atATAPassThrough}));
  EXPECT_EQ(Device.GetAccessTypesText(), "ATA PT; RODAR PT");
}

// Types 0, 4, 12 and 15 are not ATA types: ReadIdentifyData raises, while EnableSMART,
// ReadSMARTData and StartShortSelfTest return without sending anything.
TEST_F(DeviceCommands, IdentifyGoesOnlyOverAtaTypesAndOtherCommandsSkipTheRest) {
  Device.Open();
  std::array<uint8_t, 512> buffer{};
  for (const int type : {0, 4, 12, 15}) {
    EXPECT_EQ(
        MessageOf([&] { Device.ReadIdentifyData(buffer, static_cast<TDeviceAccessType>(type)); }),
        "Access type not supported");
    Device.EnableSMART(static_cast<TDeviceAccessType>(type));
    Device.ReadSMARTData(buffer, static_cast<TDeviceAccessType>(type));
    Device.StartShortSelfTest(static_cast<TDeviceAccessType>(type));
  }
  EXPECT_TRUE(State->Commands.empty());

  // The drive number is the low byte of the device number: it selects the device register.
  Device.SetDeviceNumber(0x0301);
  Device.ReadIdentifyData(buffer, atATAPassThrough);
  ASSERT_EQ(State->Commands.size(), 1u);
  EXPECT_EQ(State->Commands[0].Drive, 0x01);
  EXPECT_EQ(State->Commands[0].Registers.Device, 0xB0);
  EXPECT_EQ(State->Commands[0].Registers.Command, 0xEC);
}

// ExecuteATACommand tries the ATA-capable types in the code's own order and stops at the first
// that succeeds: the first fails with "ATA error" and the second takes the queued-out default
// answer. SCSI pass-through is never used for it.
TEST_F(DeviceCommands, AnAtaCommandGoesOverTheFirstAtaTypeThatTakesIt) {
  Device.Open();
  const TATARegisters standby{0, 0, 0, 0, 0, 0xA0, 0xE0};
  Device.SetAccessTypes(
      devtest::Types({atATAPassThrough, atSMARTIoctl, atSCSIPassThrough, atJMicronSAT}));
  State->Answers = {{{}, {}, "ATA error"}};
  Device.ExecuteATACommand(standby, {}, ddNone);
  EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kDirect(atATAPassThrough), kDirect(atSMARTIoctl)}));

  State->Commands.clear();
  // When every ATA-capable type fails, including the bridge type, the call raises "ATA command
  // exec error" after three attempts.
  State->Answers = {{{}, {}, "ATA error"}, {{}, {}, "ATA error"}, {{}, {}, "ATA error"}};
  EXPECT_EQ(MessageOf([&] { Device.ExecuteATACommand(standby, {}, ddNone); }),
            "ATA command exec error");
  EXPECT_EQ(Opcodes(),
            (std::vector<uint8_t>{kDirect(atATAPassThrough), kDirect(atSMARTIoctl), kJMicron}));

  State->Commands.clear();
  // With no ATA-capable type the same error is raised before any command is sent.
  Device.SetAccessTypes(devtest::Types({atSCSIPassThrough}));
  EXPECT_EQ(MessageOf([&] { Device.ExecuteATACommand(standby, {}, ddNone); }),
            "ATA command exec error");
  EXPECT_TRUE(State->Commands.empty());
}

TEST_F(DeviceCommands, ReadSectorsNeedsABufferForTheWholeTransfer) {
  SetDescriptor("ATA", "ST320410A", btSATA);
  Device.Open();
  Device.SetNames("", "ST320410A");
  // READ CAPACITY(10) answer: last LBA 000FFFFFh and block length 200h, 512 bytes; it is below
  // FFFFFFFFh, so no 16-byte command follows.
  State->Answers = {{{}, TBytes{0x00, 0x00, 0x0F, 0xFF, 0x00, 0x00, 0x02, 0x00}, {}}};
  Device.ReadCapacity();  // 512-byte blocks
  State->Commands.clear();
  std::vector<uint8_t> buffer(1024);
  // Three 512-byte sectors need 1536 bytes, more than the 1024 given, so it raises before sending
  // anything.
  EXPECT_THROW(Device.ReadSectors(3, buffer, 0), EKDError);
  EXPECT_TRUE(State->Commands.empty());
  // Two sectors fill the buffer exactly; the starting sector does not change the transfer size.
  Device.ReadSectors(2, buffer, 9);
  ASSERT_EQ(State->Commands.size(), 1u);
  EXPECT_EQ(State->Commands[0].Size, 1024u);
}

// A 10-byte answer with last LBA FFFFFFFFh means the drive may be larger, so READ CAPACITY(16)
// follows as 9Eh with service action 10h. Its last LBA 1_7FFFFFFFh plus one is 6442450944 blocks,
// and times 512 that is 3 << 40 bytes.
TEST_F(DeviceCommands, ReadCapacityOfFFFFFFFFhAsksTheSixteenByteCommand) {
  Device.Open();
  Device.SetNames("", "Big");
  const test::TAnswer ten{{}, TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00}, {}};
  // 3 TiB of 512-byte blocks: last LBA 1_7FFFFFFFh.
  const test::TAnswer sixteen{{}, TBytes{0, 0, 0, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0x00}, {}};
  State->Answers = {ten, sixteen};
  Device.ReadCapacity();
  ASSERT_EQ(State->Commands.size(), 2u);
  EXPECT_EQ(State->Commands[1].CDB[0], 0x9E);
  EXPECT_EQ(State->Commands[1].CDB[1], 0x10);
  EXPECT_EQ(Device.GetSectorCount(), 6442450944u);
  EXPECT_EQ(Device.GetBlockSize(), 512u);
  EXPECT_EQ(Device.GetCapacityBytes(), 3ull << 40);

  // A drive without READ CAPACITY(16) keeps the 10-byte answer.
  State->Commands.clear();
  // Status 2 is CHECK CONDITION: the 16-byte command is refused.
  test::TAnswer refused;
  refused.Result.Status = 2;
  State->Answers = {ten, refused};
  Device.ReadCapacity();
  // The 10-byte values stay: last LBA FFFFFFFFh, block length 1000h (4096), and FFFFFFFFh + 1 =
  // 100000000h sectors.
  EXPECT_EQ(Device.LastLBA(), 0xFFFFFFFFu);
  EXPECT_EQ(Device.GetBlockSize(), 4096u);
  EXPECT_EQ(Device.GetSectorCount(), 0x100000000u);
}

TEST_F(DeviceCommands, TheDescriptorGivesTrimmedNamesAndAKnownBusType) {
  TDeviceDescriptor d{};
  namespace dd = device_descriptor;
  // Writes a little-endian 32-bit field, the form the descriptor offsets take.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) d[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  // Appending '\0' as a char keeps the terminators inside the string, which a single literal would
  // end at. The vendor is 11 characters at 64, its NUL at 75, the product at 76 and the serial at
  // 83, matching the offsets below.
  const std::string strings = std::string("  Vend\x02or  ") + '\0' + " Prod " + '\0' +
                              "202020204457572D4143315630303030" + '\0';
  std::copy(strings.begin(), strings.end(), d.begin() + 64);
  put32(dd::kVendorIdOffset, 64);
  put32(dd::kProductIdOffset, 64 + 12);
  // An offset of FFFFFFFFh means no revision, so GetRevision reads empty.
  put32(dd::kProductRevisionOffset, 0xFFFFFFFF);
  put32(dd::kSerialNumberOffset, 64 + 19);
  // Bus type 18 is past the known ones and is stored as 0.
  put32(dd::kBusType, 18);
  System->DeviceDescriptors[7] = d;
  Device.Open();
  // Placeholder names show that ReadDeviceDescriptor overwrites earlier fields.
  Device.SetNames("x", "x", "x");
  Device.ReadDeviceDescriptor();
  // The control character becomes a space and the outer spaces are trimmed.
  EXPECT_EQ(Device.GetVendor(), "Vend or");
  EXPECT_EQ(Device.GetModel(), "Prod");
  EXPECT_EQ(Device.GetRevision(), "");
  EXPECT_EQ(Device.GetSerialNumber(), "WD-WCAV10000");
  EXPECT_EQ(Device.BusType(), 0);
}

TEST_F(DeviceCommands, InitializeFailuresAreWrappedAndLeaveTheDriveClosed) {
  // A device of its own, separate from the fixture's Device, so Initialize performs its own open.
  TCustomDevice device("/devices/test/disk", dicDisk);
  // No enumeration entry: the message holds the text twice.
  EXPECT_EQ(MessageOf([&] { device.Initialize(); }),
            "Device initialize error ( Device initialize error )");
  EXPECT_FALSE(device.Initialized());

  // A failing step after the open: its message in the placeholder, and the handle closed.
  System->InterfacePaths[{"/devices/test/disk", dicDisk}] = "/dev/test";
  // The open succeeds (State->Opened records the path), the descriptor read fails, its message
  // sits inside the wrapper, and the handle is closed again, leaving the open count at 0.
  EXPECT_EQ(MessageOf([&] { device.Initialize(); }),
            "Device initialize error ( Storage device descriptor reading error ( Bad file "
            "descriptor ) )");
  EXPECT_EQ(device.OpenCount(), 0);
  EXPECT_EQ(device.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(State->Opened, std::vector<std::string>{"/dev/test"});

  // A USB drive whose hub cannot be found.
  SetDescriptor("Generic", "Disk", btUSB);
  System->AdapterDescriptors[7] = {};
  System->DeviceNumbers[7] = {};
  // Last LBA 9 with 512-byte blocks lets the capacity step pass, so the failure comes from the hub
  // lookup that follows for a USB drive with empty adapter and device-number data.
  State->Answers = {{{}, TBytes{0, 0, 0, 9, 0, 0, 2, 0}, {}}};  // READ CAPACITY
  EXPECT_EQ(MessageOf([&] { device.Initialize(); }),
            "Device initialize error ( Get HUB DeviceInstanceID error )");
}

// Overrides OpenHandle to count calls and either throw an open error or return handle 42, without
// any device I/O.
class TCountingDevice : public TCustomDevice {
 public:
  TCountingDevice() : TCustomDevice("/devices/test/disk", dicDisk) {}
  THandle OpenHandle(const std::string&) override {
    ++Opens;
    if (Fail) throw EKDError("Device \"/dev/test\" opening error; Permission denied");
    return 42;
  }
  int Opens = 0;
  bool Fail = false;
};

// Open nests: the second call raises the count without opening again, and the handle lives until
// the last Close. An unmatched Close is ignored. A failed open leaves count 0 and an invalid
// handle, and the next Open calls OpenHandle again, making three calls in all.
TEST_F(DeviceCommands, OpenAndCloseAreCountedAndAFailedOpenLeavesNothingOpen) {
  TCountingDevice d;
  d.Open();
  d.Open();
  EXPECT_EQ(d.Opens, 1);
  EXPECT_EQ(d.OpenCount(), 2);
  d.Close();
  EXPECT_EQ(d.Handle(), 42);
  d.Close();
  EXPECT_EQ(d.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.OpenCount(), 0);
  d.Close();  // unmatched: changes nothing
  EXPECT_EQ(d.OpenCount(), 0);

  d.Fail = true;
  EXPECT_EQ(MessageOf([&] { d.Open(); }), "Device \"/dev/test\" opening error; Permission denied");
  EXPECT_EQ(d.OpenCount(), 0);
  EXPECT_EQ(d.Handle(), INVALID_HANDLE_VALUE);
  d.Fail = false;
  d.Open();
  EXPECT_EQ(d.Opens, 3);
  EXPECT_EQ(d.Handle(), 42);
  d.Close();
}

// The owner may lock twice; after one Unlock it still holds the lock, so the other thread's guard
// blocks until the second Unlock. taken is written by that thread and read only after join.
TEST(DeviceLock, IsReentrantForItsOwnerAndWaitsForOthers) {
  TFieldDevice d;
  d.Lock();
  d.Lock();
  d.Unlock();
  bool taken = false;
  std::thread other([&] {
    TDeviceLockGuard lock(d);  // waits until the main thread's last Unlock
    taken = true;
  });
  d.Unlock();
  other.join();
  EXPECT_TRUE(taken);
}

// ---- On simulated drives

class DeviceOnSimulatedDrives : public ::testing::Test {
 protected:
  // Builds a device for a simulated entry and initializes it while holding its lock; the guard is
  // released when the function returns.
  std::unique_ptr<TCustomDevice> Initialized(const std::string& entry) {
    auto device = std::make_unique<TCustomDevice>(SimDiskInstanceId(entry), dicDisk);
    TDeviceLockGuard lock(*device);
    device->Initialize();
    return device;
  }

  simtest::TTempFolder Folder;
  // Declared after Folder, so the simulation is torn down before the temporary folder is removed.
  std::unique_ptr<devtest::TInstalledSimulation> Simulation;
  // Must follow every file the test writes into the folder, as each test does, so the simulation
  // sees all drives.
  void Install() { Simulation = std::make_unique<devtest::TInstalledSimulation>(Folder.Str()); }
};

TEST_F(DeviceOnSimulatedDrives, AnAtaDriveTakesItsNamesFromIdentifyAndListsItsVolumes) {
  // The .medium file beside the blob lists this drive's volumes by section.
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Samsung");
  simtest::WriteText(Folder.Path() / "Samsung.medium",
                     "[VOLUME1]\nMOUNT_POINT=/\nSIZE=107374182400\nFREE=42949672960\n"
                     "LABEL=system\nFILE_SYSTEM=ext4\n"
                     "[VOLUME2]\nMOUNT_POINT=/home\nSIZE=5000000000000\nFREE=0\n");
  // A second drive with its own volume, which must not show up in the first drive's list.
  Folder.AddCorpusBlob("INTEL_SSDSA2CW120G3--4PC10302", "Intel");
  simtest::WriteText(Folder.Path() / "Intel.medium", "[VOLUME1]\nMOUNT_POINT=/srv\nSIZE=4096\n");
  Install();
  const auto d = Initialized("Samsung.blob");

  // The descriptor's "ATA" vendor is dropped and IDENTIFY gives the model, revision and serial.
  EXPECT_EQ(d->GetVendor(), "");  // the descriptor said "ATA"; IDENTIFY names an ATA drive
  EXPECT_EQ(d->GetModel(), "SAMSUNG HD501LJ");
  EXPECT_EQ(d->GetRevision(), "CR100-12");
  EXPECT_EQ(d->GetSerialNumber(), "S0MUJ1NQ110060");
  EXPECT_EQ(d->GetBusTypeName(), "SATA");
  EXPECT_EQ(d->EnumeratorName(), "ata");
  EXPECT_GT(d->GetMaxTransferLength(), 0u);
  EXPECT_TRUE(d->SmartList().Valid);
  EXPECT_GT(d->GetTemperature(), 0);
  EXPECT_EQ(d->DeviceNumber(), SimDeviceNumberHash("Samsung.blob"));
  ASSERT_EQ(d->Volumes().Count(), 2);  // not the other drive's
  EXPECT_EQ(d->Volumes().Items(0).RootName, "/");
  EXPECT_EQ(d->Volumes().Items(0).VolumeLabel, "system");
  EXPECT_EQ(d->Volumes().Items(1).RootName, "/home");
  // 5000000000000 / 512 = 9765625000 sectors, more than 32 bits hold.
  EXPECT_EQ(d->Volumes().Items(1).TotalSectors, 5000000000000ull / 512);  // past 32 bits
}

// The recorded drives' power-on time as the peer tool (skdump) reads it: 10.2 months, 3.1 months
// (the Maxtor counts minutes), 1.9 days.
TEST_F(DeviceOnSimulatedDrives, PowerOnHoursOfRecordedDrivesAgreeWithThePeerTool) {
  const struct {
    const char* Corpus;
    int Hours;
  } cases[] = {
      {"SAMSUNG_HD501LJ--CR100-12", 7326},
      {"Maxtor_96147H8--BAC51KJ0--2", 135764 / 60},
      {"INTEL_SSDSA2CW120G3--4PC10302", 45},
  };
  // Each blob is named after its corpus entry, so the entry is the corpus name plus ".blob".
  for (const auto& c : cases) Folder.AddCorpusBlob(c.Corpus, c.Corpus);
  Install();
  for (const auto& c : cases) {
    EXPECT_EQ(Initialized(std::string(c.Corpus) + ".blob")->GetPowerOnHours(), c.Hours) << c.Corpus;
  }
}

TEST_F(DeviceOnSimulatedDrives, ASasDriveReportsItsLogPagesAndADriveTooBigForReadCapacity10) {
  devtest::AddSasDrive(Folder, "SAS");
  Folder.AddIniDrive("Huge", "[DRIVE]\nBUS=SCSI\nVENDOR=BIG\nPRODUCT=Disk\nSECTORS=5000000000\n");
  Install();
  const auto sas = Initialized("SAS");
  EXPECT_TRUE(sas->LogSense().Valid);
  // The SAS drive's log pages are valid, so its hours come from page 3Eh alone.
  EXPECT_EQ(sas->GetPowerOnHours(), 1500);  // 90000 minutes in page 3Eh
  EXPECT_EQ(sas->GetRevision(), "0191");
  const auto huge = Initialized("Huge");
  // 5000000000 blocks exceed 32 bits, so the count must come from READ CAPACITY(16).
  EXPECT_EQ(huge->GetSectorCount(), 5000000000u);
}

// Capacity is blocks x block length: a 4 KiB-block disk and its 512-byte twin hold as much, and a
// disk past 2^32 blocks is counted whole (READ CAPACITY(16)).
TEST_F(DeviceOnSimulatedDrives, CapacityIsTheBlockCountTimesTheBlockLength) {
  const struct {
    const char* Name;
    const char* Geometry;
    uint64_t Blocks;
    uint32_t BlockSize;
    const char* Gigabytes;
  } cases[] = {
      {"Twin512", "SECTORS=8388608\n", 8388608, 512, "4 GB"},
      {"Twin4Kn", "SECTORS=1048576\nBLOCK_SIZE=4096\n", 1048576, 4096, "4 GB"},
      {"Big512", "SECTORS=6442450944\n", 6442450944, 512, "3072 GB"},
      {"Big4Kn", "SECTORS=805306368\nBLOCK_SIZE=4096\n", 805306368, 4096, "3072 GB"},
      {"Huge4Kn", "SECTORS=4294967297\nBLOCK_SIZE=4096\n", 4294967297, 4096, "16384 GB"},
  };
  for (const auto& c : cases) {
    // Each drive gets its own serial, built from its name.
    Folder.AddIniDrive(c.Name, std::string("[DRIVE]\nBUS=SAS\nVENDOR=BIG\nPRODUCT=Disk\n") +
                                   "SERIAL=" + c.Name + "\n" + c.Geometry);
  }
  Install();
  // Stands in as the unit lookup and returns "GB" for any request.
  const auto language = [](const std::string&, const std::string&, const std::string&) {
    return std::string("GB");
  };
  for (const auto& c : cases) {
    const auto d = Initialized(c.Name);
    EXPECT_EQ(d->GetSectorCount(), c.Blocks) << c.Name;
    EXPECT_EQ(d->GetBlockSize(), c.BlockSize) << c.Name;
    EXPECT_EQ(d->GetCapacityBytes(), c.Blocks * c.BlockSize) << c.Name;
    // Sectors are first converted to 512-byte units: 1048576 blocks of 4096 bytes become 8388608,
    // the same as the 512-byte twin, so both print "4 GB". 4294967297 blocks of 4096 bytes are
    // 2^44 + 4096 bytes, printed as 16384 GB.
    EXPECT_EQ(FormatGigabytes(CapacityIn512ByteSectors(d->GetSectorCount(), d->GetBlockSize()),
                              language),
              c.Gigabytes)
        << c.Name;
  }
}

TEST_F(DeviceOnSimulatedDrives, AFireWireDiskInitializesWithoutAskingForAUsbHub) {
  // A 1394 drive behind a SAT bridge, answering from a recorded corpus.
  Folder.AddIniDrive("FW", "[DRIVE]\nBUS=1394\nBRIDGE=sat\n", "Maxtor_96147H8--BAC51KJ0");
  Install();
  const auto d = Initialized("FW");
  EXPECT_EQ(d->BusType(), bt1394);
  // Detection keeps the SAT bridge and SCSI pass-through.
  EXPECT_EQ(d->AccessTypes(), devtest::Types({atSAT, atSCSIPassThrough}));
  // With no USB hub the USB fields stay 0 and Initialize still succeeds.
  EXPECT_EQ(d->USBVendorId(), 0u);
  EXPECT_EQ(d->USBProductId(), 0u);
  EXPECT_EQ(d->USBMaxPacketSize(), 0u);
  // There is no hub above it: the USB step would have failed the whole initialisation.
  EXPECT_EQ(MessageOf([&] { d->ReadUSBDescriptors(); }), "Device path get error");
}

TEST_F(DeviceOnSimulatedDrives, AVanishedDriveCannotBeRefreshed) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Gone");
  Install();
  const auto d = Initialized("Gone.blob");
  // The drive vanishes after a successful Initialize.
  std::filesystem::remove(Folder.Path() / "Gone.blob");
  // Refresh runs under the device lock, as Initialize does in Initialized().
  TDeviceLockGuard lock(*d);
  EXPECT_THROW(d->Refresh(), EKDError);
  // A failed Refresh leaves the device closed, not half open.
  EXPECT_EQ(d->OpenCount(), 0);
}

}  // namespace
}  // namespace kd
