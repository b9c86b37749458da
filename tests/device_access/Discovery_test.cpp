/*
 * Tests device discovery and the device, storage and USB query functions against a fake system.
 * Each test constructs a TInstalledFakeSystem first and fills its maps (classes, interface paths,
 * properties, parents, descriptors, USB descriptors) before calling the function under test. The
 * fake also records each USB request, so tests can check the length, wValue and wIndex that were
 * asked for. Failures are checked by comparing expected text with what MessageOf returns for the
 * call.
 */
#include "device_access/Discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/ErrorText.h"
#include "device_access/DiscoveryFakeSystem.h"
#include "device_access/RegistryFormat.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::TInstalledFakeSystem;

// Flattens the list into (instance id, class) pairs in list order, so ElementsAre can check order
// and class together; an empty list gives an empty vector.
std::vector<std::pair<std::string, uint8_t>> Records(const TDeviceInfoList& list) {
  std::vector<std::pair<std::string, uint8_t>> records;
  for (int i = 0; i < list.Count(); ++i) {
    records.emplace_back(list.Items(i).InstanceId(), list.Items(i).InterfaceClass);
  }
  return records;
}

using test::MessageOf;

// The expected records come class by class in ascending class value (disk, then USB device, then
// hub). Within a class they follow the order the fake lists them, so sdb stays ahead of sda and
// nothing is sorted by name.
TEST(EnumerateDevicesTest, ClassesInAscendingOrderEachInSystemOrder) {
  TInstalledFakeSystem fake;
  fake->Classes[dicDisk] = {"/devices/b/block/sdb", "/devices/a/block/sda"};
  fake->Classes[dicUSBHub] = {"/devices/usb1"};
  fake->Classes[dicUSBDevice] = {"/devices/usb1", "/devices/usb1/1-1"};
  TDeviceInfoList list;
  // This record is not in the result, so EnumerateDevices empties the list before filling it
  // rather than appending.
  list.Add(TDeviceInfoRecord::Make("stale", dicDisk));

  // The bits are ORed in an order different from the output, so the output order comes from the
  // class values and not from how the mask was written.
  EnumerateDevices(list, 0, ClassBit(dicUSBHub) | ClassBit(dicDisk) | ClassBit(dicUSBDevice));

  // The same instance under two classes is two records.
  EXPECT_THAT(Records(list), ElementsAre(std::pair{std::string("/devices/b/block/sdb"), dicDisk},
                                         std::pair{std::string("/devices/a/block/sda"), dicDisk},
                                         std::pair{std::string("/devices/usb1"), dicUSBDevice},
                                         std::pair{std::string("/devices/usb1/1-1"), dicUSBDevice},
                                         std::pair{std::string("/devices/usb1"), dicUSBHub}));
}

// CD-ROM has devices but is not in the mask; storage port is asked for but the fake raises when it
// is opened, and enumeration goes on without throwing; USB device is asked for but has no entry in
// the fake.
TEST(EnumerateDevicesTest, ClassesNotAskedOrNotOpenableAddNothing) {
  TInstalledFakeSystem fake;
  fake->Classes[dicDisk] = {"/devices/a/block/sda"};
  fake->Classes[dicCDROM] = {"/devices/a/block/sr0"};
  fake->ClassRaises[dicStoragePort] = true;
  TDeviceInfoList list;

  EnumerateDevices(list, 0, ClassBit(dicDisk) | ClassBit(dicStoragePort) | ClassBit(dicUSBDevice));
  EXPECT_THAT(Records(list), ElementsAre(std::pair{std::string("/devices/a/block/sda"), dicDisk}));

  // Value 5 has no class: a set holding only it enumerates nothing.
  EnumerateDevices(list, 0, ClassBit(5));
  // The list held the sda record from the first call and is now empty, which again shows that the
  // list is cleared first.
  EXPECT_EQ(list.Count(), 0);
}

// The prefix "/devices/" is 9 characters and 291 more are added, giving 300, which is 45 past the
// 255-character cut.
TEST(EnumerateDevicesTest, LongIdentifiersAreCutTo255Characters) {
  TInstalledFakeSystem fake;
  const std::string longId = "/devices/" + std::string(291, 'x');
  ASSERT_EQ(longId.size(), 300u);
  fake->Classes[dicDisk] = {longId};
  TDeviceInfoList list;
  EnumerateDevices(list, 0, ClassBit(dicDisk));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).InstanceId(), longId.substr(0, 255));
  // IdLength counts the stored, cut identifier and not the 300 characters of the source.
  EXPECT_EQ(list.Items(0).IdLength, 255);
  EXPECT_EQ(list.Items(0).InterfaceClass, dicDisk);
  // Reading one past Count throws, and the message carries the index that was asked for.
  EXPECT_THAT(MessageOf([&] { list.Items(1); }), "List index out of bounds (1)");
}

// Class values 0 to 4 map to GUIDs and back. Values from 5 up give the null GUID, and the null
// GUID maps back to no class, so an unknown GUID yields std::nullopt and no default class.
TEST(InterfaceClassTest, GuidsRoundTripAndOtherValuesAreNull) {
  EXPECT_EQ(GuidToString(InterfaceClassGuid(dicDisk)), "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}");
  EXPECT_EQ(GuidToString(InterfaceClassGuid(dicUSBHub)), "{F18A0E88-C30C-11D0-8815-00A0C906BED8}");
  for (uint8_t cls = 0; cls < 5; ++cls) {
    EXPECT_EQ(InterfaceClassFromGuid(InterfaceClassGuid(cls)), cls);
  }
  EXPECT_TRUE(InterfaceClassGuid(5).IsNull());
  EXPECT_TRUE(InterfaceClassGuid(200).IsNull());
  EXPECT_EQ(InterfaceClassFromGuid(TGUID{}), std::nullopt);
}

// The fake knows a device path only for an (instance, class) pair. Asking with another class, or
// with the null GUID, fails to open. ReadDevicePath reports every failure with the same fixed
// text, which carries no system reason.
TEST(DeviceInfoTest, OpenAndDevicePath) {
  TInstalledFakeSystem fake;
  fake->InterfacePaths[{"/devices/a/block/sda", dicDisk}] = "/dev/sda";

  EXPECT_TRUE(OpenDeviceInfo("/devices/a/block/sda", InterfaceClassGuid(dicDisk)));
  EXPECT_FALSE(OpenDeviceInfo("/devices/a/block/sda", InterfaceClassGuid(dicCDROM)));
  EXPECT_FALSE(OpenDeviceInfo("/devices/a/block/sda", TGUID{}));
  EXPECT_EQ(ReadDevicePath("/devices/a/block/sda", InterfaceClassGuid(dicDisk)), "/dev/sda");
  EXPECT_EQ(MessageOf([] { ReadDevicePath("/devices/gone", InterfaceClassGuid(dicDisk)); }),
            "Device path get error");
  EXPECT_EQ(MessageOf([] { ReadDevicePath("/devices/a/block/sda", TGUID{}); }),
            "Device path get error");
}

// Properties are stored as a registry type plus raw bytes, and ReadRegistryProperty formats them
// the way FormatRegistryValue does. A property that is missing, or one on an unknown instance,
// yields the empty string instead of an error.
TEST(RegistryPropertyTest, FormatsByTypeAndFailsToEmpty) {
  TInstalledFakeSystem fake;
  const std::string id = "/devices/a/block/sda";
  fake->Properties[{id, SPDRP_FRIENDLYNAME}] = {REG_SZ, {'A', 'T', 'A', ' ', 'X', 0}};
  fake->Properties[{id, 1}] = {REG_MULTI_SZ, {'A', 0, 'B', 0, 0, 0}};
  // Read little-endian, D2 04 00 00 is 0x04D2, which is 1234.
  fake->Properties[{id, 2}] = {REG_DWORD, {0xD2, 0x04, 0, 0}};
  fake->Properties[{id, 3}] = {REG_SZ, {}};

  EXPECT_EQ(ReadRegistryProperty(id, SPDRP_FRIENDLYNAME), "ATA X");
  // The multi-string is reported as its byte count (6) followed by "<bytes>" and then its entries
  // joined by ';'.
  EXPECT_EQ(ReadRegistryProperty(id, 1), "6<bytes>A;B");
  EXPECT_EQ(ReadRegistryProperty(id, 2), "1234");
  EXPECT_EQ(ReadRegistryProperty(id, 3), "");  // a required size of 0
  EXPECT_EQ(ReadRegistryProperty(id, SPDRP_MFG), "");
  EXPECT_EQ(ReadRegistryProperty("/devices/other", SPDRP_FRIENDLYNAME), "");
}

// Parents maps an instance to its parent and then its grandparent. An unknown instance throws with
// the system reason. An instance whose grandparent entry is empty also throws, and here only the
// prefix of that message is checked.
TEST(ParentInstanceIdsTest, ErrorsGoIntoThePlaceholder) {
  TInstalledFakeSystem fake;
  fake->Parents["/devices/disk"] = {"/devices/usb1/1-1", "/devices/usb1"};
  fake->Parents["/devices/orphan"] = {"/devices/x", ""};

  const auto ids = GetParentInstanceIds("/devices/disk");
  EXPECT_EQ(ids.Parent, "/devices/usb1/1-1");
  EXPECT_EQ(ids.Grandparent, "/devices/usb1");
  EXPECT_EQ(MessageOf([] { GetParentInstanceIds("/devices/none"); }),
            "Get HUB device Instance ID error ( No such device )");
  EXPECT_THAT(MessageOf([] { GetParentInstanceIds("/devices/orphan"); }),
              HasSubstr("Get HUB device Instance ID error ( "));
}

// The fake keys every answer by handle 3, so handle 4 fails each query. Descriptor errors put the
// reason in parentheses, while the device-number error joins it with "; ".
TEST(StorageQueriesTest, AnswersAndFailureTexts) {
  TInstalledFakeSystem fake;
  TStorageDeviceFields fields;
  fields.Product = "DISK";
  fake->DeviceDescriptors[3] = BuildDeviceDescriptor(fields);
  fake->AdapterDescriptors[3] = BuildAdapterDescriptor({.MaximumTransferLength = 65536});
  fake->DeviceNumbers[3] = {kFileDeviceDisk, 42, 1};

  const auto descriptor = QueryDeviceDescriptor(3);
  // The descriptor stores the offset of the product string; DescriptorText reads from that offset
  // up to the next NUL.
  EXPECT_EQ(DescriptorText(descriptor, GetLE32(descriptor, device_descriptor::kProductIdOffset)),
            "DISK");
  EXPECT_EQ(GetLE32(QueryAdapterDescriptor(3), adapter_descriptor::kMaximumTransferLength), 65536u);
  EXPECT_EQ(QueryDeviceNumber(3), (TStorageDeviceNumber{kFileDeviceDisk, 42, 1}));

  EXPECT_EQ(MessageOf([] { QueryDeviceDescriptor(4); }),
            "Storage device descriptor reading error ( Bad file descriptor )");
  EXPECT_EQ(MessageOf([] { QueryAdapterDescriptor(4); }),
            "Storage adapter descriptor reading error ( Bad file descriptor )");
  EXPECT_EQ(MessageOf([] { QueryDeviceNumber(4); }),
            "Get storage device number error; Bad file descriptor");
}

// BuildDeviceDescriptor lays out the fixed part followed by the strings. The version field holds
// the fixed-part size and the size field holds the total byte count. An absent string has offset
// 0, and a string too long for the buffer is cut so that the last byte stays a NUL.
TEST(DeviceDescriptorLayoutTest, OffsetsStringsAndBounds) {
  namespace dd = device_descriptor;
  TStorageDeviceFields fields;
  fields.Vendor = "ATA     ";
  fields.Product = "ST3500418AS";
  fields.SerialNumber = std::string(600, 'S');  // cannot fit: cut at the end of the buffer
  fields.BusType = btSATA;
  const auto d = BuildDeviceDescriptor(fields);

  EXPECT_EQ(GetLE32(d, dd::kVersion), dd::kFixedPartSize);
  EXPECT_EQ(GetLE32(d, dd::kBusType), btSATA);
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kVendorIdOffset)), "ATA     ");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, dd::kProductIdOffset)), "ST3500418AS");
  EXPECT_EQ(GetLE32(d, dd::kProductRevisionOffset), 0u);  // absent
  const uint32_t serialAt = GetLE32(d, dd::kSerialNumberOffset);
  // The serial text runs from its offset to the byte before the final NUL, so its length is size
  // minus offset minus 1.
  EXPECT_EQ(DescriptorText(d, serialAt), std::string(d.size() - serialAt - 1, 'S'));
  EXPECT_EQ(d.back(), 0);
  EXPECT_EQ(GetLE32(d, dd::kSize), d.size());

  // Offset 0 reads as absent, and offsets outside the buffer (including 512 here) give empty text
  // instead of reading out of range.
  EXPECT_EQ(DescriptorText(d, 0), "");
  EXPECT_EQ(DescriptorText(d, 0xFFFFFFFF), "");
  EXPECT_EQ(DescriptorText(d, 512), "");
  // Text running to the end without a terminator stops at the end.
  const std::vector<uint8_t> unterminated{0, 'A', 'B'};
  EXPECT_EQ(DescriptorText(unterminated, 1), "AB");
}

// Until PortCount is set, the fake fails the hub query with the ioctl reason. Driver keys are
// looked up by port number, and port 1 has none, which gives the "no device connected" reason.
TEST(UsbQueriesTest, PortCountAndDriverKeys) {
  TInstalledFakeSystem fake;
  EXPECT_EQ(MessageOf([] { GetHubPortCount(77); }),
            "Get HUB port count error ( Inappropriate ioctl for device )");
  fake->PortCount = 4;
  fake->DriverKeys[3] = "2-1.3";
  EXPECT_EQ(GetHubPortCount(77), 4);
  EXPECT_EQ(GetPortDriverKeyName(77, 3), "2-1.3");
  EXPECT_EQ(MessageOf([] { GetPortDriverKeyName(77, 1); }),
            "Driver key name reading error ( No device is connected to the port )");
}

// The fake keys USB descriptors by (connection index, wValue); 0x0100 asks for descriptor type 1
// at index 0. The request asks for the full 18 bytes, and an answer of 10 bytes is refused with
// both counts in the message.
TEST(UsbQueriesTest, DeviceDescriptorMustBeWhole) {
  TInstalledFakeSystem fake;
  std::vector<uint8_t> device{18, 1, 0, 2, 0, 0, 0, 64, 0x2D, 0x15, 0x78, 5, 8, 5, 1, 2, 3, 1};
  fake->UsbDescriptors[{3, 0x0100}] = device;
  EXPECT_EQ(GetUSBDeviceDescriptor(77, 3)[8], 0x2D);
  EXPECT_EQ(fake->UsbRequests.back().Length, 18);

  device.resize(10);
  fake->UsbDescriptors[{3, 0x0100}] = device;
  EXPECT_EQ(MessageOf([] { GetUSBDeviceDescriptor(77, 3); }),
            "USB device descriptor reading error ( The device descriptor is short (10 of 18 "
            "bytes) )");
}

// wValue 0x0300 is string index 0, the LANGID list, which holds 0x0407 then 0x0409 little-endian.
// GetUSBLanguageId returns 0x0409 even though 0x0407 comes first. String 2 (wValue 0x0302) holds
// "USB" as UTF-16LE.
TEST(UsbQueriesTest, LanguageAndStrings) {
  TInstalledFakeSystem fake;
  fake->UsbDescriptors[{3, 0x0300}] = {6, 3, 0x07, 0x04, 0x09, 0x04};
  fake->UsbDescriptors[{3, 0x0302}] = {8, 3, 'U', 0, 'S', 0, 'B', 0};

  EXPECT_EQ(GetUSBLanguageId(77, 3), 0x0409);
  EXPECT_EQ(GetUSBStringDescriptor(77, 3, 2, 0x0409), "USB");
  const auto& request = fake->UsbRequests.back();
  EXPECT_EQ(request.Value, 0x0302);
  EXPECT_EQ(request.Index, 0x0409);  // the language goes in wIndex
  // The string request asks for 256 bytes whatever the string length turns out to be.
  EXPECT_EQ(request.Length, 256);

  // Index 0 is the LANGID list, not a string: no request, no text.
  const size_t asked = fake->UsbRequests.size();
  EXPECT_EQ(GetUSBStringDescriptor(77, 3, 0, 0x0409), "");
  EXPECT_EQ(fake->UsbRequests.size(), asked);

  // String 5 and connection 4 are not in the fake, so both calls fail with the "Broken pipe"
  // reason, each under its own context.
  EXPECT_EQ(MessageOf([] { GetUSBStringDescriptor(77, 3, 5, 0x0409); }),
            "String descriptor reading error ( Broken pipe )");
  EXPECT_EQ(MessageOf([] { GetUSBLanguageId(77, 4); }),
            "Language ID reading error ( Broken pipe )");
}

// The first request reads the 9-byte configuration header, whose total length (39, in bytes 2 and
// 3) sizes a second request for the whole descriptor. Of the endpoint sizes 512, 0 and 64, the
// result here is 64.
TEST(UsbQueriesTest, MaxPacketSizeAsksTheHeaderThenTheWhole) {
  TInstalledFakeSystem fake;
  fake->UsbDescriptors[{3, 0x0200}] = {9, 2, 39,   0, 1,    1,    0, 0x80, 50,  // configuration
                                       9, 4, 0,    0, 3,    8,    6, 0x50, 0,   // interface
                                       7, 5, 0x81, 2, 0x00, 0x02, 0,            // 512
                                       7, 5, 0x02, 2, 0x00, 0x00, 0,            // 0
                                       7, 5, 0x83, 3, 0x40, 0x00, 1};           // 64
  EXPECT_EQ(GetUSBMaxPacketSize(77, 3), 64u);
  ASSERT_EQ(fake->UsbRequests.size(), 2u);
  EXPECT_EQ(fake->UsbRequests[0].Length, 9);
  EXPECT_EQ(fake->UsbRequests[1].Length, 39);

  // A 2-byte answer cannot hold the 9-byte header, so it is refused as not valid.
  fake->UsbDescriptors[{3, 0x0200}] = {9, 2};
  EXPECT_EQ(MessageOf([] { GetUSBMaxPacketSize(77, 3); }),
            "Get max packet size error ( The configuration descriptor is not valid )");
  // Connection 9 has no configuration descriptor in the fake, so the reason from the carrier is
  // passed through.
  EXPECT_EQ(MessageOf([] { GetUSBMaxPacketSize(77, 9); }),
            "Get max packet size error ( Broken pipe )");
}

}  // namespace
}  // namespace kd
