/*
 * Tests the Linux device system against the committed fake sysfs tree, and against private copies
 * that a case breaks or builds from nothing. Enumeration and DescribeDisk tests call a
 * TLinuxDeviceSystem directly. Registry, parent, handle and USB tests install one process-wide, so
 * the free functions of Discovery reach it, and the fixture's fake handles stand for open block
 * devices. One parameterized suite breaks a single file per case and checks the exact message or
 * degraded value. Another builds a lone disk path to check bus type from ancestry alone. Number
 * encoding, serial page parsing and transfer-length conversion are tested without any tree.
 */
#include "platform/linux/LinuxDiscovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "../../support/ErrorText.h"
#include "device_access/Discovery.h"
#include "device_access/RegistryFormat.h"
#include "foundation/KDError.h"
#include "platform/linux/LinuxDiscoveryFixture.h"

namespace kd {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace testing_support;

using test::MessageOf;

// Mode 0 ids of one class. A nullopt result becomes the single entry "(not opened)", so a failed
// enumeration shows up plainly in ElementsAre output instead of looking like an empty class.
std::vector<std::string> Ids(TLinuxDeviceSystem& system, uint8_t cls) {
  return system.EnumerateInterfaces(cls, 0).value_or(std::vector<std::string>{"(not opened)"});
}

TEST(LinuxEnumerationTest, ListsEachClassFromSysfs) {
  TLinuxDeviceSystem system(FixtureOptions(kBasicSysfs));

  // Disks in kernel-name order; loop0, dm-0, dm-1 (virtual) and sr0 (optical) are left out.
  EXPECT_THAT(Ids(system, dicDisk), ElementsAre(kSda, kSdb, kSdc, kNvme));
  // Optical drives form their own class, separate from disks.
  EXPECT_THAT(Ids(system, dicCDROM), ElementsAre(kSr0));
  EXPECT_THAT(
      Ids(system, dicStoragePort),
      ElementsAre("/devices/pci0000:00/0000:00:1f.2/ata1/host0",
                  "/devices/pci0000:00/0000:00:1f.2/ata2/host1",
                  "/devices/pci0000:00/0000:00:01.1/ata3/host2", kUsbBridge + "/2-1.3:1.0/host6"));
  // USB interfaces (2-1.3:1.0) are not devices; only hubs are hubs.
  EXPECT_THAT(Ids(system, dicUSBDevice), ElementsAre(kRootHub, kUsbHub, kUsbBridge));
  EXPECT_THAT(Ids(system, dicUSBHub), ElementsAre(kRootHub, kUsbHub));
  // A class number past the ones listed here yields nullopt, not an empty list.
  EXPECT_EQ(system.EnumerateInterfaces(5, 0), std::nullopt);
  // Linux keeps no absent devices: mode 1 lists the same.
  EXPECT_EQ(system.EnumerateInterfaces(dicDisk, 1), system.EnumerateInterfaces(dicDisk, 0));
}

// With no tree at all, every class from 0 to 4 fails to enumerate rather than returning an empty
// list.
TEST(LinuxEnumerationTest, MissingSysfsCannotBeEnumerated) {
  TLinuxDeviceSystem system(FixtureOptions("/nonexistent-sysfs"));
  for (uint8_t cls = 0; cls < 5; ++cls) {
    EXPECT_EQ(system.EnumerateInterfaces(cls, 0), std::nullopt) << int(cls);
  }
}

TEST(LinuxEnumerationTest, DeviceInfoPathsAndRefusedIdentifiers) {
  // Installing is needed because OpenDeviceInfo, ReadDevicePath, ReadRegistryProperty and
  // GetParentInstanceIds are free functions that reach the process-wide system.
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  const TGUID disk = InterfaceClassGuid(dicDisk);

  EXPECT_TRUE(OpenDeviceInfo(kSda, disk));
  // The class must match: a disk asked for as a CD-ROM is refused.
  EXPECT_FALSE(OpenDeviceInfo(kSda, InterfaceClassGuid(dicCDROM)));
  EXPECT_FALSE(OpenDeviceInfo(kSda + "/sda1", disk));  // a partition
  EXPECT_FALSE(OpenDeviceInfo("/devices/virtual/block/loop0", disk));
  EXPECT_EQ(ReadDevicePath(kSda, disk), "/dev/sda");
  EXPECT_EQ(ReadDevicePath(kNvme, disk), "/dev/nvme0n1");
  // A hub's path is its sysfs folder under the root, not a /dev node.
  EXPECT_EQ(ReadDevicePath(kUsbHub, InterfaceClassGuid(dicUSBHub)), kBasicSysfs + kUsbHub);

  // Identifiers are sysfs device paths; anything that would leave the tree is refused.
  for (const std::string& bad :
       std::vector<std::string>{"/devices/../../etc", "/devices/pci0000:00/../..", "devices/x",
                                "/sys" + kSda, "/devices//x", ""}) {
    // Each refused id fails three ways at once: OpenDeviceInfo is false, the property read returns
    // empty, and the parent lookup throws with the shared prefix. The list covers climbing with
    // .., a relative path, a /sys prefix, a doubled slash and the empty string.
    EXPECT_FALSE(OpenDeviceInfo(bad, disk)) << bad;
    EXPECT_EQ(ReadRegistryProperty(bad, SPDRP_DRIVER), "") << bad;
    EXPECT_THAT(MessageOf([&] { GetParentInstanceIds(bad); }),
                HasSubstr("Get HUB device Instance ID error ( "))
        << bad;
  }
}

// One row per disk: the expected bus, the name fields as raw padded text, and the encoded device
// number.
struct TDiskCase {
  std::string DevicePath;
  uint8_t BusType;
  std::string BusName;
  std::string Vendor, Product, Revision, Serial;
  int32_t DeviceNumber;
};

TEST(LinuxDiskTest, DescribesEveryKindOfDisk) {
  // The key is the device path and the property name joined by "|", the form the fixture's
  // UdevProperty lookup builds.
  const std::map<std::string, std::string> udev = {{kSdc + "|ID_SERIAL_SHORT", "0123456789ABCDEF"}};
  TLinuxDeviceSystem system(FixtureOptions(kBasicSysfs, udev));
  // 8 << 21 is 16777216 and 16 << 1 is 32, so the sum with the position bit is 16777249.
  ASSERT_EQ(EncodeDeviceNumber(8, 16, 1), 16777249);  // (8 << 21) | (16 << 1) | 1

  // Fields keep their sysfs padding: SCSI vendor to 8 and product to 16 characters, serials to 20,
  // and the NVMe model to 40.
  const TDiskCase cases[] = {
      {kSda, btSATA, "ata", "ATA     ", "ST3500418AS     ", "CC38", "            5VM1ABCD",
       *EncodeDeviceNumber(8, 0, 0)},
      // The second device of a parallel ATA channel: bit 0 of its number is set.
      {kSdb, btATA, "ata", "ATA     ", "WDC WD2500JB-00R", "0K20", "     WD-WCANK1234567",
       *EncodeDeviceNumber(8, 16, 1)},
      // No VPD page 80h behind the bridge: the serial comes from the udev database.
      {kSdc, btUSB, "usb", "JMicron ", "Generic         ", "0508", "0123456789ABCDEF",
       *EncodeDeviceNumber(8, 32, 0)},
      {kNvme, btNVMe, "nvme", "", "Samsung SSD 970 EVO Plus 500GB          ", "2B2QEXM7",
       "S4EVNX0N123456A     ", *EncodeDeviceNumber(259, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DevicePath);
    const TSysfsDisk disk = system.DescribeDisk(c.DevicePath);
    EXPECT_EQ(disk.Topology.BusType, c.BusType);
    EXPECT_EQ(disk.Topology.BusName, c.BusName);
    EXPECT_EQ(disk.Fields.Vendor, c.Vendor);
    EXPECT_EQ(disk.Fields.Product, c.Product);
    EXPECT_EQ(disk.Fields.Revision, c.Revision);
    EXPECT_EQ(disk.Fields.SerialNumber, c.Serial);
    EXPECT_EQ(disk.DeviceNumber, c.DeviceNumber);
  }
  // A partition path is not a disk, so DescribeDisk throws rather than describing the parent disk.
  EXPECT_EQ(MessageOf([&] { system.DescribeDisk(kSda + "/sda1"); }), "No such device");
}

TEST(LinuxDiskTest, RegistryPropertiesOfDisksAndUsbDevices) {
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  // The registry names are the padded fields trimmed, and the friendly name is vendor and model
  // joined by one space.
  EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_DEVICEDESC), "ST3500418AS");
  EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_MFG), "ATA");
  EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_FRIENDLYNAME), "ATA ST3500418AS");
  EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_ENUMERATOR_NAME), "ata");
  EXPECT_EQ(ReadRegistryProperty(kSdc, SPDRP_ENUMERATOR_NAME), "usb");
  // NVMe has no vendor field, so the manufacturer is empty and the friendly name is the trimmed
  // model alone.
  EXPECT_EQ(ReadRegistryProperty(kNvme, SPDRP_MFG), "");
  EXPECT_EQ(ReadRegistryProperty(kNvme, SPDRP_FRIENDLYNAME), "Samsung SSD 970 EVO Plus 500GB");
  EXPECT_EQ(ReadRegistryProperty(kNvme, SPDRP_ENUMERATOR_NAME), "nvme");
  // An NVMe namespace's address is its namespace ID; a SCSI disk has none here.
  EXPECT_EQ(ReadRegistryProperty(kNvme, SPDRP_ADDRESS), "1");
  EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_ADDRESS), "");
  EXPECT_EQ(ReadRegistryProperty(kUsbBridge, SPDRP_DEVICEDESC), "USB to ATA/ATAPI Bridge");
  EXPECT_EQ(ReadRegistryProperty(kUsbBridge, SPDRP_FRIENDLYNAME),
            "JMicron USB to ATA/ATAPI Bridge");
  // A USB device's driver key is its kernel name; the hub-port search later compares each port's
  // key against this value.
  EXPECT_EQ(ReadRegistryProperty(kUsbBridge, SPDRP_DRIVER), "2-1.3");
  // An unserved property code gives an empty string, not an exception.
  EXPECT_EQ(ReadRegistryProperty(kUsbBridge, 1), "");  // no such property
}

TEST(LinuxDiskTest, ParentsOfUsbAndOtherDisks) {
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  // A USB disk: the USB device and the hub it hangs on.
  auto ids = GetParentInstanceIds(kSdc);
  // For a USB disk the parent skips the SCSI and interface folders and lands on the USB device
  // itself.
  EXPECT_EQ(ids.Parent, kUsbBridge);
  EXPECT_EQ(ids.Grandparent, kUsbHub);
  // Any other node: the nearest devices above it.
  ids = GetParentInstanceIds(kSda);
  // For a non-USB disk the parent and grandparent are simply the nearest sysfs device folders
  // above it.
  EXPECT_EQ(ids.Parent, "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0");
  EXPECT_EQ(ids.Grandparent, "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0");
  ids = GetParentInstanceIds(kUsbBridge);
  EXPECT_EQ(ids.Parent, kUsbHub);
  EXPECT_EQ(ids.Grandparent, kRootHub);
  // The root hub's parent (the controller) has no device above it in this tree.
  EXPECT_EQ(MessageOf([] { GetParentInstanceIds(kRootHub); }),
            "Get HUB device Instance ID error ( The device has no parent )");
}

TEST(LinuxHandleQueryTest, DescriptorsAndDeviceNumbersOfOpenDisks) {
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  namespace dd = device_descriptor;

  const auto d = QueryDeviceDescriptor(hSda);
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kVendorIdOffset)), "ATA     ");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kProductIdOffset)), "ST3500418AS     ");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kProductRevisionOffset)), "CC38");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kSerialNumberOffset)), "            5VM1ABCD");
  EXPECT_EQ(GetLE32(d, dd::kBusType), btSATA);
  // A partition's handle describes its disk.
  EXPECT_EQ(QueryDeviceDescriptor(hSda2), d);
  const auto nvme = QueryDeviceDescriptor(hNvme);
  // A zero offset means the descriptor carries no vendor string.
  EXPECT_EQ(GetLE32(nvme, dd::kVendorIdOffset), 0u);
  EXPECT_EQ(GetLE32(nvme, dd::kBusType), btNVMe);

  // The queue limit is 32767 KiB, so 32767 × 1024 = 33553408 bytes.
  EXPECT_EQ(GetLE32(QueryAdapterDescriptor(hSda), adapter_descriptor::kMaximumTransferLength),
            32767u * 1024);
  EXPECT_EQ(QueryAdapterDescriptor(hSdc)[adapter_descriptor::kBusType], btUSB);

  EXPECT_EQ(QueryDeviceNumber(hSda), (TStorageDeviceNumber{7, *EncodeDeviceNumber(8, 0, 0), 0}));
  // The partition number comes from the handle's minor, 2 here, while the device number stays the
  // disk's.
  EXPECT_EQ(QueryDeviceNumber(hSda2), (TStorageDeviceNumber{7, *EncodeDeviceNumber(8, 0, 0), 2}));
  EXPECT_EQ(QueryDeviceNumber(hNvmePart).DeviceNumber, QueryDeviceNumber(hNvme).DeviceNumber);
  EXPECT_NE(QueryDeviceNumber(hSdb).DeviceNumber, QueryDeviceNumber(hSda).DeviceNumber);

  // 9:9 is in the handle map but matches no device in the tree. hNotBlock is not in the map at all
  // and gets a different error.
  EXPECT_EQ(MessageOf([] { QueryDeviceNumber(hUnknownDevice); }),
            "Get storage device number error; No such device");
  EXPECT_EQ(MessageOf([] { QueryDeviceDescriptor(hNotBlock); }),
            "Storage device descriptor reading error ( Block device required )");
}

TEST(LinuxHandleQueryTest, MaxTransferLengthSaturates) {
  // 128 KiB × 1024 = 131072. 4194303 × 1024 = 4294966272, the largest multiple of 1024 below 2^32,
  // and any larger value saturates to it instead of wrapping.
  EXPECT_EQ(MaxTransferLengthFromKb(128), 131072u);
  EXPECT_EQ(MaxTransferLengthFromKb(4194303), 4294966272u);
  // virtio disks report 2147483647 KiB.
  EXPECT_EQ(MaxTransferLengthFromKb(2147483647), 4294966272u);
}

TEST(LinuxDeviceNumberTest, EncodingKeepsDisksApartAndFitsInt32) {
  // The layout is major in 10 bits, minor in 20 and position in 1, so 31 bits always fit an int32.
  // 1023 << 21 | (2^20 − 1) << 1 | 1 = 2^31 − 1.
  EXPECT_EQ(EncodeDeviceNumber(0, 0, 0), 0);
  EXPECT_EQ(EncodeDeviceNumber(1023, (1u << 20) - 1, 1), INT32_MAX);
  // A major of 1024 or more, a minor of 2^20 or more, or a position above 1 cannot be encoded and
  // gives nullopt.
  EXPECT_EQ(EncodeDeviceNumber(1024, 0, 0), std::nullopt);
  EXPECT_EQ(EncodeDeviceNumber(8, 1u << 20, 0), std::nullopt);
  EXPECT_EQ(EncodeDeviceNumber(8, 0, 2), std::nullopt);
  // Neighbouring disks and the two positions never share a number.
  EXPECT_NE(EncodeDeviceNumber(8, 0, 1), EncodeDeviceNumber(8, 1, 0));
  EXPECT_NE(EncodeDeviceNumber(8, 16, 0), EncodeDeviceNumber(259, 16, 0));
}

TEST(LinuxDeviceNumberTest, UnitSerialPage) {
  using namespace std::string_literals;
  // Byte 1 must be page code 0x80 and bytes 2–3 give the length. The text is clipped to the bytes
  // present and ends at the first NUL. A different page code, or a header shorter than 4 bytes,
  // gives nullopt.
  EXPECT_EQ(ParseUnitSerialPage("\x00\x80\x00\x04WXYZ"s), "WXYZ");
  EXPECT_EQ(ParseUnitSerialPage("\x00\x80\x00\x10WXYZ"s), "WXYZ");  // longer than the bytes
  EXPECT_EQ(ParseUnitSerialPage("\x00\x80\x00\x04WX\0Z"s), "WX");   // ends at a NUL
  EXPECT_EQ(ParseUnitSerialPage("\x00\x83\x00\x04WXYZ"s), std::nullopt);
  EXPECT_EQ(ParseUnitSerialPage("\x00\x80\x00"s), std::nullopt);
}

// The whole road of a USB disk to its USB device, as the device object walks it: parents, the
// hub's path, the port whose driver key is the device's, then the descriptors on that port.
TEST(LinuxUsbTest, FindsTheDeviceOnItsHubPortAndReadsItsDescriptors) {
  // These steps are the same as in PrintUsb, here over the fake tree: parents, hub path, driver
  // key, then an open hub.
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  const auto ids = GetParentInstanceIds(kSdc);
  const std::string hubPath = ReadDevicePath(ids.Grandparent, InterfaceClassGuid(dicUSBHub));
  const std::string driverKey = ReadRegistryProperty(ids.Parent, SPDRP_DRIVER);
  TScopedHub hub(hubPath);

  ASSERT_EQ(GetHubPortCount(hub.Handle()), 4);
  uint32_t matched = 0;
  // Empty ports must throw exactly the no-device message; any other error escapes the catch and
  // fails the test. The loop stops at the first match.
  for (uint32_t port = 1; port <= 4 && !matched; ++port) {
    try {
      if (GetPortDriverKeyName(hub.Handle(), port) == driverKey) matched = port;
    } catch (const EKDError& e) {
      EXPECT_EQ(
          std::string(e.what()),
          Format("Driver key name reading error ( No device is connected to port %u )", port));
    }
  }
  // The bridge is on port 3, matching the final .3 of its name 2-1.3.
  ASSERT_EQ(matched, 3u);

  const auto fields = ParseUSBDeviceDescriptor(GetUSBDeviceDescriptor(hub.Handle(), matched));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->idVendor, 0x152D);
  EXPECT_EQ(fields->idProduct, 0x0578);
  const uint16_t language = GetUSBLanguageId(hub.Handle(), matched);
  EXPECT_EQ(language, 0x0409);
  EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), matched, fields->iManufacturer, language),
            "JMicron");
  EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), matched, fields->iProduct, language),
            "USB to ATA/ATAPI Bridge");
  EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), matched, fields->iSerialNumber, language),
            "0123456789ABCDEF");
  // A string index the device does not have fails with the Broken pipe text.
  EXPECT_EQ(MessageOf([&] { GetUSBStringDescriptor(hub.Handle(), matched, 9, language); }),
            "String descriptor reading error ( Broken pipe )");
  // Endpoints of 512, 512, 0, 64 and 512 bytes.
  EXPECT_EQ(GetUSBMaxPacketSize(hub.Handle(), matched), 64u);
}

TEST(LinuxUsbTest, RootHubPortsAndNonHubs) {
  TInstalledLinuxSystem installed(FixtureOptions(kBasicSysfs));
  TScopedHub root(kBasicSysfs + kRootHub);
  // Port 1 of the root hub holds the hub 2-1, so its driver key is that name.
  EXPECT_EQ(GetPortDriverKeyName(root.Handle(), 1), "2-1");
  EXPECT_EQ(GetUSBMaxPacketSize(root.Handle(), 1), 1u);
  // Ports count from 1, so port 0 is rejected as an invalid argument.
  EXPECT_EQ(MessageOf([&] { GetPortDriverKeyName(root.Handle(), 0); }),
            "Driver key name reading error ( Invalid argument )");
  // The hub check happens when TScopedHub is constructed, so a non-hub device throws before any
  // query.
  EXPECT_EQ(MessageOf([] { TScopedHub bridge(kBasicSysfs + kUsbBridge); }),
            "The device is not a USB hub");
  // A folder with no hub attributes fails with the system's missing-file text.
  EXPECT_EQ(MessageOf([] { TScopedHub outside("/tmp"); }), "No such file or directory");
}

// Broken sysfs answers: each case breaks one thing in a private copy of the tree and checks that
// the query fails with a clear message or degrades, never crashes, loops or reads past the end.
struct TBrokenCase {
  // The name labels the generated test. Break edits the copy before the system is installed, and
  // Check runs while it is installed.
  const char* Name;
  std::function<void(const TSysfsCopy&)> Break;
  std::function<void(const TSysfsCopy&)> Check;
};

// Builds a string from ints so that zero and high bytes can be placed where a string literal would
// be awkward.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const std::string kBridgeDescriptors = kUsbBridge + "/descriptors";

class LinuxBrokenSysfsTest : public testing::TestWithParam<TBrokenCase> {};

// Breaking must come first so the installed options point at the already-broken root; the copy is
// removed when the test ends.
TEST_P(LinuxBrokenSysfsTest, FailsCleanly) {
  TSysfsCopy tree;
  GetParam().Break(tree);
  TInstalledLinuxSystem installed(FixtureOptions(tree.Root()));
  GetParam().Check(tree);
}

// The success value is thrown as an EKDError, so one string holds either the number or the failure
// text. Port 3 is the bridge.
std::string PacketSizeOrError(const TSysfsCopy& tree) {
  return MessageOf([&] {
    TScopedHub hub(tree.Path(kUsbHub));
    throw EKDError(std::to_string(GetUSBMaxPacketSize(hub.Handle(), 3)));
  });
}

// The first byte of a device descriptor is its own length, so "18" means the whole descriptor was
// read.
std::string DeviceDescriptorOrError(const TSysfsCopy& tree) {
  return MessageOf([&] {
    TScopedHub hub(tree.Path(kUsbHub));
    throw EKDError(std::to_string(GetUSBDeviceDescriptor(hub.Handle(), 3)[0]));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxBrokenSysfsTest,
    testing::Values(
        TBrokenCase{"DescriptorsShorterThanClaimed",
                    [](const TSysfsCopy& t) {
                      // The copy keeps the 18-byte device descriptor and only 30 bytes of the
                      // configuration.
                      t.Write(kBridgeDescriptors, t.Read(kBridgeDescriptors).substr(0, 18 + 30));
                    },
                    [](const TSysfsCopy& t) {
                      // The configuration claims 62 bytes; 30 are there: the 512-byte bulk
                      // endpoints are seen, the rest is not.
                      EXPECT_EQ(PacketSizeOrError(t), "512");
                      EXPECT_EQ(DeviceDescriptorOrError(t), "18");
                    }},
        TBrokenCase{"DescriptorsWithoutConfiguration",
                    [](const TSysfsCopy& t) {
                      // Ten bytes are not even a whole device descriptor, so both queries fail;
                      // the descriptor read names the shortfall.
                      t.Write(kBridgeDescriptors, t.Read(kBridgeDescriptors).substr(0, 10));
                    },
                    [](const TSysfsCopy& t) {
                      EXPECT_EQ(PacketSizeOrError(t), "Get max packet size error ( Broken pipe )");
                      EXPECT_EQ(DeviceDescriptorOrError(t),
                                "USB device descriptor reading error ( The device descriptor is "
                                "short (10 of 18 bytes) )");
                    }},
        TBrokenCase{"ZeroLengthDescriptorInTheConfiguration",
                    [](const TSysfsCopy& t) {
                      std::string d = t.Read(kBridgeDescriptors);
                      // 18 + 9 is the first byte after the 9-byte configuration header. A zero
                      // length there ends the walk with no endpoint found, giving 0 rather than an
                      // endless loop.
                      d[18 + 9] = 0;  // the interface descriptor's bLength
                      t.Write(kBridgeDescriptors, d);
                    },
                    [](const TSysfsCopy& t) { EXPECT_EQ(PacketSizeOrError(t), "0"); }},
        TBrokenCase{"ZeroTotalLength",
                    [](const TSysfsCopy& t) {
                      std::string d = t.Read(kBridgeDescriptors);
                      // Bytes 2–3 of the configuration header hold its total length; zeroing both
                      // leaves no configuration to walk.
                      d[18 + 2] = 0, d[18 + 3] = 0;
                      t.Write(kBridgeDescriptors, d);
                    },
                    [](const TSysfsCopy& t) {
                      EXPECT_EQ(PacketSizeOrError(t), "Get max packet size error ( Broken pipe )");
                    }},
        TBrokenCase{"EmptyDescriptorsFile",
                    [](const TSysfsCopy& t) { t.Write(kBridgeDescriptors, ""); },
                    [](const TSysfsCopy& t) {
                      // An empty file fails like a short configuration, with Broken pipe.
                      EXPECT_EQ(PacketSizeOrError(t), "Get max packet size error ( Broken pipe )");
                    }},
        TBrokenCase{"MissingDescriptorsFile",
                    [](const TSysfsCopy& t) { t.Remove(kBridgeDescriptors); },
                    [](const TSysfsCopy& t) {
                      // A missing file reports the system's missing-file text instead of Broken
                      // pipe.
                      EXPECT_EQ(PacketSizeOrError(t),
                                "Get max packet size error ( No such file or directory )");
                    }},
        TBrokenCase{"MissingStringAttribute",
                    [](const TSysfsCopy& t) { t.Remove(kUsbBridge + "/manufacturer"); },
                    [](const TSysfsCopy& t) {
                      // String index 1 is read with the 0x0409 language; a missing attribute fails
                      // the same way as an absent string index.
                      EXPECT_EQ(MessageOf([&] {
                                  TScopedHub hub(t.Path(kUsbHub));
                                  GetUSBStringDescriptor(hub.Handle(), 3, 1, 0x0409);
                                }),
                                "String descriptor reading error ( Broken pipe )");
                    }},
        TBrokenCase{"MissingPortCount",
                    [](const TSysfsCopy& t) { t.Remove(kUsbHub + "/maxchild"); },
                    [](const TSysfsCopy& t) {
                      // The port count comes from maxchild, so removing that file makes the count
                      // query fail.
                      EXPECT_EQ(MessageOf([&] {
                                  TScopedHub hub(t.Path(kUsbHub));
                                  GetHubPortCount(hub.Handle());
                                }),
                                "Get HUB port count error ( No such file or directory )");
                    }},
        // A hub address that would name another folder is refused, not followed.
        TBrokenCase{"HostileHubAddress",
                    [](const TSysfsCopy& t) { t.Write(kUsbHub + "/devpath", "../../x\n"); },
                    [](const TSysfsCopy& t) {
                      // The hub's devpath is checked before it is used to build a path, so
                      // "../../x" is rejected with its own message.
                      EXPECT_EQ(MessageOf([&] {
                                  TScopedHub hub(t.Path(kUsbHub));
                                  GetPortDriverKeyName(hub.Handle(), 3);
                                }),
                                "Driver key name reading error ( The hub's bus address is not "
                                "valid )");
                    }},
        TBrokenCase{"MissingNames",
                    [](const TSysfsCopy& t) {
                      // The SCSI device folder is the disk path up to "/block/", where the vendor,
                      // model and serial page live.
                      const std::string scsi = kSda.substr(0, kSda.find("/block/"));
                      t.Remove(scsi + "/vendor");
                      t.Remove(scsi + "/model");
                      t.Remove(scsi + "/vpd_pg80");
                    },
                    [](const TSysfsCopy&) {
                      // Missing names degrade to zero offsets and an empty friendly name instead
                      // of throwing.
                      const auto d = QueryDeviceDescriptor(hSda);
                      EXPECT_EQ(GetLE32(d, device_descriptor::kVendorIdOffset), 0u);
                      EXPECT_EQ(GetLE32(d, device_descriptor::kProductIdOffset), 0u);
                      EXPECT_EQ(GetLE32(d, device_descriptor::kSerialNumberOffset), 0u);
                      EXPECT_EQ(ReadRegistryProperty(kSda, SPDRP_FRIENDLYNAME), "");
                    }},
        TBrokenCase{"TruncatedSerialPage",
                    [](const TSysfsCopy& t) {
                      const std::string scsi = kSda.substr(0, kSda.find("/block/"));
                      // The length field claims 0xFFFF bytes but only 2 follow, so the serial is
                      // clipped to "AB".
                      t.Write(scsi + "/vpd_pg80", Bytes({0, 0x80, 0xFF, 0xFF, 'A', 'B'}));
                    },
                    [](const TSysfsCopy&) {
                      const auto d = QueryDeviceDescriptor(hSda);
                      EXPECT_EQ(
                          DescriptorText(d, GetLE32(d, device_descriptor::kSerialNumberOffset)),
                          "AB");
                    }},
        TBrokenCase{"MissingTransferLimit",
                    [](const TSysfsCopy& t) { t.Remove(kSda + "/queue/max_hw_sectors_kb"); },
                    [](const TSysfsCopy&) {
                      // The transfer limit has no fallback: a missing file fails the whole adapter
                      // query.
                      EXPECT_EQ(MessageOf([] { QueryAdapterDescriptor(hSda); }),
                                "Storage adapter descriptor reading error ( No such file or "
                                "directory )");
                    }},
        // A link that leads out of the device tree is not followed.
        TBrokenCase{"LinksOutOfTheTree",
                    [](const TSysfsCopy& t) {
                      // Three links leave the tree three ways: relative climbing, an absolute
                      // target, and climbing through devices/. Enumeration still lists exactly the
                      // four disks.
                      std::filesystem::create_symlink("../../..", t.Path("/class/block/evil"));
                      std::filesystem::create_symlink("/etc", t.Path("/class/block/evil2"));
                      std::filesystem::create_symlink("../../devices/../..",
                                                      t.Path("/class/block/evil3"));
                    },
                    [](const TSysfsCopy& t) {
                      // The check builds its own system over the broken root instead of relying on
                      // the installed one.
                      TLinuxDeviceSystem system(FixtureOptions(t.Root()));
                      EXPECT_THAT(Ids(system, dicDisk), ElementsAre(kSda, kSdb, kSdc, kNvme));
                    }},
        TBrokenCase{"GarbageDeviceNumbers",
                    [](const TSysfsCopy& t) { t.Write(kSda + "/dev", "eight:zero\n"); },
                    [](const TSysfsCopy&) {
                      // An unparsable dev file surfaces as the out-of-range errno text.
                      EXPECT_EQ(MessageOf([] { QueryDeviceNumber(hSda); }),
                                "Get storage device number error; Numerical result out of range");
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

// How a disk is attached, from the names of its ancestors alone.
struct TTopologyCase {
  const char* Name;
  std::string DevicePath;
  // Extra files written under the empty tree before the system is built, keyed by device path.
  std::vector<std::pair<std::string, std::string>> Files;  // device path -> content
  uint8_t BusType;
  std::string BusName;
  // The expected product defaults to empty, since most cases write no name files.
  std::string Product = "";
};

class LinuxTopologyTest : public testing::TestWithParam<TTopologyCase> {};

// Only the disk's dev and uevent files exist, plus any case files. Bus type and name must
// therefore come from the ancestor folder names alone.
TEST_P(LinuxTopologyTest, BusTypeFromAncestry) {
  const auto& c = GetParam();
  TSysfsCopy tree("");  // an empty tree
  // Any block device number serves here; the topology does not depend on it.
  tree.Write(c.DevicePath + "/dev", "8:48\n");
  tree.Write(c.DevicePath + "/uevent", "DEVTYPE=disk\n");
  for (const auto& [path, content] : c.Files) tree.Write(path, content);
  TLinuxDeviceSystem system(FixtureOptions(tree.Root()));
  const auto disk = system.DescribeDisk(c.DevicePath);
  EXPECT_EQ(disk.Topology.BusType, c.BusType);
  EXPECT_EQ(disk.Topology.BusName, c.BusName);
  EXPECT_EQ(disk.Fields.Product, c.Product);
  // Every case must still be accepted as a disk, whatever bus was found.
  EXPECT_TRUE(system.OpenDeviceInfo(c.DevicePath, dicDisk));  // every one is a drive
}

INSTANTIATE_TEST_SUITE_P(
    Buses, LinuxTopologyTest,
    testing::Values(
        TTopologyCase{"Sas",
                      "/devices/pci0000:00/0000:03:00.0/host0/port-0:0/end_device-0:0/"
                      "target0:0:0/0:0:0:0/block/sdd",
                      {},
                      btSAS,
                      "scsi"},
        TTopologyCase{"Iscsi",
                      "/devices/platform/host3/session1/target3:0:0/3:0:0:0/block/sdd",
                      {},
                      btISCSI,
                      "scsi"},
        TTopologyCase{"FireWire",
                      "/devices/pci0000:00/0000:05:00.0/fw0/fw1/fw1.0/host4/target4:0:0/"
                      "4:0:0:0/block/sdd",
                      {},
                      bt1394,
                      "ieee1394"},
        TTopologyCase{"VirtioScsi",
                      "/devices/pci0000:00/0000:00:05.0/virtio2/host2/target2:0:0/2:0:0:0/"
                      "block/sdd",
                      {},
                      btSCSI,
                      "scsi"},
        TTopologyCase{"ScsiDebug",
                      "/devices/pseudo_0/adapter0/host5/target5:0:0/5:0:0:0/block/sdd",
                      {},
                      btSCSI,
                      "scsi"},
        // A namespace of a multipath NVMe subsystem: named by the subsystem.
        TTopologyCase{"NvmeMultipathHead",
                      "/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1",
                      {{"/devices/virtual/nvme-subsystem/nvme-subsys0/model", "SSD X\n"}},
                      btNVMe,
                      "nvme",
                      "SSD X"},
        TTopologyCase{"VirtioBlock",
                      "/devices/pci0000:00/0000:00:02.0/virtio1/block/vda",
                      {},
                      btUnknown,
                      "virtio"},
        TTopologyCase{"MmcCard",
                      "/devices/platform/sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0",
                      {},
                      btUnknown,
                      "mmc"},
        // A USB name without a USB device behind it (no uevent) is not taken for USB.
        TTopologyCase{"LooksLikeUsbButIsNot",
                      "/devices/platform/1-2/host7/target7:0:0/7:0:0:0/block/sdd",
                      {},
                      btSCSI,
                      "scsi"},
        // A SATA port whose link reports no speed is parallel ATA.
        TTopologyCase{"AtaWithoutLinkSpeed",
                      "/devices/pci0000:00/0000:00:1f.2/ata7/host6/target6:0:0/6:0:0:0/block/sdd",
                      {},
                      btATA,
                      "ata"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kd
