/*
 * Tests the simulated device system, which presents the drive entries of a folder as disks, ports,
 * USB devices and hubs, volumes and hot-plug events. Each fixture test fills a temporary folder
 * with entries (corpus blobs, ini drive folders, medium files and unrelated files) and then calls
 * Install. It then queries the system through DeviceSystem(), DeviceIo() and the device-access
 * helpers. Several tests change the folder after Install and expect the next enumeration to
 * reflect the change. The hot-plug tests use ClassifySimFolderEvent directly and a change monitor
 * whose callbacks TChangeLog collects and waits for.
 */
#include "sim/SimDeviceSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../support/ErrorText.h"
#include "device_access/Discovery.h"
#include "device_access/RegistryFormat.h"
#include "device_access/Transport.h"
#include "foundation/KDError.h"
#include "sim/SimChangeMonitor.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimTestSupport.h"

namespace kd {
namespace {

namespace fs = std::filesystem;
using simtest::TTempFolder;

using test::MessageOf;

// An ini drive on USB behind a JMicron bridge. Its USB_* keys are what the hub queries in the USB
// test must return: vendor 152Dh, product 2338h, the three strings and a maximum packet size of
// 64.
const char* const kUsbIni =
    "[DRIVE]\nBUS=USB\nBRIDGE=jmicron\nVENDOR=JMicron\nPRODUCT=USB to ATA/ATAPI Bridge\n"
    "USB_VENDOR_ID=0x152D\nUSB_PRODUCT_ID=0x2338\nUSB_MANUFACTURER=JMicron\n"
    "USB_PRODUCT=USB Mass Storage\nUSB_SERIAL=152D20337000\nUSB_MAX_PACKET_SIZE=64\n";

// The simulated device system and device I/O of a folder, installed for a test, with the
// warnings the system writes.
class SimDeviceSystem : public ::testing::Test {
 protected:
  // Call only after the folder holds the entries a test needs for its first query. The warning
  // callback appends to Warnings, so tests can count how often a broken entry is reported.
  void Install() {
    InstalledSystem.emplace(CreateSimulatedDeviceSystem(
        Folder.Str(), [this](const std::string& m) { Warnings.push_back(m); }));
    InstalledIo.emplace(CreateSimulatedDeviceIo(Folder.Str()));
  }
  // Releases the two installed objects in the reverse of the order Install creates them.
  void TearDown() override {
    InstalledIo.reset();
    InstalledSystem.reset();
  }
  // value_or makes a missing folder (nullopt) look the same as an empty one. Tests that must tell
  // them apart call EnumerateInterfaces directly.
  std::vector<std::string> Disks() {
    return DeviceSystem().EnumerateInterfaces(dicDisk, 0).value_or(std::vector<std::string>{});
  }

  TTempFolder Folder;
  std::vector<std::string> Warnings;
  // Both stay empty until Install, so a test can build its folder before anything reads it.
  std::optional<TScopedDeviceSystem> InstalledSystem;
  std::optional<TScopedDeviceIo> InstalledIo;
};

// Two good entries load. C-Broken lacks identify.bin and is reported once, however often the
// folder is enumerated. The .state folder, notes.txt and the .medium file are not drives.
TEST_F(SimDeviceSystem, EnumeratesTheEntriesThatLoadInNameOrderAndSaysEachBrokenOneOnce) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "B-Disk");
  Folder.AddIniDrive("A-USB", kUsbIni, "WDC_WD5000AAKS--00TMA0-12.01C01");
  Folder.AddIniDrive("C-Broken", "[DRIVE]\nBUS=SATA\n");  // no identify.bin
  fs::create_directory(Folder.Path() / ".state");
  simtest::WriteText(Folder.Path() / "notes.txt", "not a drive");
  simtest::WriteText(Folder.Path() / "B-Disk.medium", "[MEDIUM]\nMS_PER_BLOCK=1\n");
  Install();

  // In name order "A-USB" comes before "B-Disk.blob". The blob's identifier keeps its file
  // extension, but the ini drive's folder name has none.
  const std::vector<std::string> expected = {SimDiskInstanceId("A-USB"),
                                             SimDiskInstanceId("B-Disk.blob")};
  EXPECT_EQ(Disks(), expected);
  // A second enumeration returns the same list and must not warn again, which the warning count
  // checks below.
  EXPECT_EQ(Disks(), expected);
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_NE(Warnings[0].find("Simulated drive \"C-Broken\""), std::string::npos) << Warnings[0];
  EXPECT_NE(Warnings[0].find("left out"), std::string::npos) << Warnings[0];

  // Only the USB drive has a USB device and a hub; the others hang on storage ports.
  const auto usbDevices = DeviceSystem().EnumerateInterfaces(dicUSBDevice, 0);
  const auto hubs = DeviceSystem().EnumerateInterfaces(dicUSBHub, 0);
  const auto ports = DeviceSystem().EnumerateInterfaces(dicStoragePort, 0);
  // Each result must be engaged before its size is read.
  ASSERT_TRUE(usbDevices && hubs && ports);
  EXPECT_EQ(usbDevices->size(), 1u);
  EXPECT_EQ(hubs->size(), 1u);
  EXPECT_EQ(ports->size(), 1u);
  // With no CD-ROM entries the list is engaged and empty, not nullopt.
  EXPECT_EQ(DeviceSystem().EnumerateInterfaces(dicCDROM, 0), std::vector<std::string>{});

  // Mended, it is listed; broken again, it is said again.
  const TSimAtaData ata =
      ParseDriveBlob(simtest::ReadBytes(simtest::CorpusDir() / "ST320410A--3.39"));
  // Borrowing another corpus drive's IDENTIFY words supplies the missing file, so C-Broken loads
  // and the disk count goes from 2 to 3.
  simtest::WriteBytes(Folder.Path() / "C-Broken" / "identify.bin",
                      {ata.Identify.begin(), ata.Identify.end()});
  EXPECT_EQ(Disks().size(), 3u);
  // A drive.ini the system rejects breaks the entry again. It drops out and yields a second
  // warning.
  simtest::WriteText(Folder.Path() / "C-Broken" / "drive.ini", "[DRIVE]\nBUS=SATA\nSECTORS=1\n");
  EXPECT_EQ(Disks().size(), 2u);
  EXPECT_EQ(Warnings.size(), 2u);
}

// An existing empty folder gives an empty list. A removed folder makes enumeration return nullopt
// and volume enumeration throw.
TEST_F(SimDeviceSystem, AnEmptyOrMissingFolder) {
  Install();
  EXPECT_EQ(Disks(), std::vector<std::string>{});
  fs::remove(Folder.Path());
  EXPECT_EQ(DeviceSystem().EnumerateInterfaces(dicDisk, 0), std::nullopt);
  EXPECT_THROW(DeviceSystem().EnumerateMountedVolumes(), EKDError);
  // Recreates the folder before the fixture's TTempFolder is destroyed.
  fs::create_directory(Folder.Path());
}

// Identifiers have the form "/devices/sim/<name>/1/disk". A 240-character name must still give at
// most 255 characters, the same result each time, and a result distinct from a name that differs
// only in its last character.
TEST_F(SimDeviceSystem, InstanceIdentifiersAreStableAndFitAnEnumerationRecord) {
  EXPECT_EQ(SimDiskInstanceId("Disk.blob"), "/devices/sim/Disk.blob/1/disk");
  const std::string longName(240, 'x');
  const std::string id = SimDiskInstanceId(longName);
  EXPECT_LE(id.size(), 255u);
  EXPECT_EQ(id, SimDiskInstanceId(longName));
  EXPECT_NE(id, SimDiskInstanceId(std::string(239, 'x') + "y"));
  // Device numbers: the same in every process, bit 0 clear, different for different names.
  EXPECT_EQ(SimDeviceNumberHash("Disk.blob") & 1, 0);
  EXPECT_GE(SimDeviceNumberHash("Disk.blob"), 0);
  EXPECT_NE(SimDeviceNumberHash("Disk.blob"), SimDeviceNumberHash("Disk"));

  // The shortened identifier of a real entry must survive the round trip through EnumerateDevices
  // and OpenDeviceInfo.
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", longName);
  Install();
  TDeviceInfoList list;
  EnumerateDevices(list, 0, ClassBit(dicDisk));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(OpenDeviceInfo(list.Items(0).InstanceId(), InterfaceClassGuid(dicDisk)));
}

// A disk answers only through the disk interface class. Its device path is the entry file inside
// the canonical folder path.
TEST_F(SimDeviceSystem, DescribesADiskThroughItsOpenHandle) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk");
  Folder.AddIniDrive("USB", kUsbIni, "WDC_WD5000AAKS--00TMA0-12.01C01");
  Install();
  const std::string disk = SimDiskInstanceId("Disk.blob");

  EXPECT_TRUE(OpenDeviceInfo(disk, InterfaceClassGuid(dicDisk)));
  EXPECT_FALSE(OpenDeviceInfo(disk, InterfaceClassGuid(dicUSBDevice)));
  EXPECT_FALSE(OpenDeviceInfo("/devices/sim/Nothing/1/disk", InterfaceClassGuid(dicDisk)));
  const std::string path = ReadDevicePath(disk, InterfaceClassGuid(dicDisk));
  EXPECT_EQ(path, (fs::canonical(Folder.Path()) / "Disk.blob").string());
  // The friendly name joins the vendor "ATA" and the model. The enumerator name is "ata" for a
  // blob drive and "usb" for the USB ini drive.
  EXPECT_EQ(ReadRegistryProperty(disk, SPDRP_FRIENDLYNAME), "ATA SAMSUNG HD501LJ");
  EXPECT_EQ(ReadRegistryProperty(disk, SPDRP_ENUMERATOR_NAME), "ata");
  EXPECT_EQ(ReadRegistryProperty(SimDiskInstanceId("USB"), SPDRP_ENUMERATOR_NAME), "usb");

  const THandle handle = OpenDevice(path);
  const TDeviceDescriptor d = QueryDeviceDescriptor(handle);
  // The descriptor stores offsets to its strings; GetLE32 reads each offset and DescriptorText
  // reads the text there.
  EXPECT_EQ(DescriptorText(d, GetLE32(d, device_descriptor::kVendorIdOffset)), "ATA");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, device_descriptor::kProductIdOffset)), "SAMSUNG HD501LJ");
  EXPECT_EQ(DescriptorText(d, GetLE32(d, device_descriptor::kSerialNumberOffset)),
            "S0MUJ1NQ110060");
  EXPECT_EQ(GetLE32(d, device_descriptor::kBusType), 11u);
  const TAdapterDescriptor a = QueryAdapterDescriptor(handle);
  EXPECT_GT(GetLE32(a, adapter_descriptor::kMaximumTransferLength), 0u);
  const TStorageDeviceNumber number = QueryDeviceNumber(handle);
  // The device number is the hash of the entry name "Disk.blob", and the partition is always 0 for
  // a whole disk.
  EXPECT_EQ(number.DeviceNumber, SimDeviceNumberHash("Disk.blob"));
  EXPECT_EQ(number.PartitionNumber, 0u);

  // A handle whose entry is gone is an unplugged disk; a file that is no drive no disk at all.
  fs::remove(Folder.Path() / "Disk.blob");
  EXPECT_THROW(QueryDeviceDescriptor(handle), EKDError);
  DeviceIo().Close(handle);
  simtest::WriteText(Folder.Path() / "plain.txt", "x");
  // An ordinary file opened with open() gets the errno text for ENOTTY, prefixed by the name of
  // the failing query.
  const THandle other = ::open((Folder.Path() / "plain.txt").c_str(), O_RDONLY);
  EXPECT_EQ(MessageOf([&] { QueryDeviceNumber(other); }),
            "Get storage device number error; Inappropriate ioctl for device");
  ::close(other);
}

// Moving the entry aside to a dot name hides it; moving it back must restore the same identifier
// list and device number.
TEST_F(SimDeviceSystem, AReturningEntryKeepsItsIdentityAndDeviceNumber) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk");
  Folder.AddCorpusBlob("INTEL_SSDSA2CW120G3--4PC10302", "Other");
  Install();
  // Opens a fresh handle by path on each call and closes it, so each reading follows whatever
  // entry currently holds the name.
  auto numberOf = [&] {
    const THandle h = OpenDevice((Folder.Path() / "Disk.blob").string());
    const int32_t n = QueryDeviceNumber(h).DeviceNumber;
    DeviceIo().Close(h);
    return n;
  };
  const auto before = Disks();
  const int32_t number = numberOf();
  fs::rename(Folder.Path() / "Disk.blob", Folder.Path() / ".aside");
  EXPECT_EQ(Disks().size(), 1u);
  fs::rename(Folder.Path() / ".aside", Folder.Path() / "Disk.blob");
  EXPECT_EQ(Disks(), before);
  EXPECT_EQ(numberOf(), number);
}

// For a USB disk the grandparent is the hub and the parent is the USB device. The parent's driver
// key equals the key on hub port 1, which is how the disk is matched to its port.
TEST_F(SimDeviceSystem, AUsbDriveAnswersThroughItsHubAndAFireWireDriveHasNone) {
  Folder.AddIniDrive("USB", kUsbIni, "WDC_WD5000AAKS--00TMA0-12.01C01");
  Folder.AddIniDrive("FW", "[DRIVE]\nBUS=1394\nBRIDGE=sat\n", "Maxtor_96147H8--BAC51KJ0");
  Install();

  const TParentInstanceIds usb = GetParentInstanceIds(SimDiskInstanceId("USB"));
  const std::string hubPath = ReadDevicePath(usb.Grandparent, InterfaceClassGuid(dicUSBHub));
  const std::string key = ReadRegistryProperty(usb.Parent, SPDRP_DRIVER);
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(ReadRegistryProperty(usb.Parent, SPDRP_FRIENDLYNAME), "JMicron USB Mass Storage");
  {
    TScopedHub hub(hubPath);
    // The hub has one port, so port 2 is refused.
    ASSERT_EQ(GetHubPortCount(hub.Handle()), 1);
    EXPECT_EQ(GetPortDriverKeyName(hub.Handle(), 1), key);
    EXPECT_THROW(GetPortDriverKeyName(hub.Handle(), 2), EKDError);
    const auto device = ParseUSBDeviceDescriptor(GetUSBDeviceDescriptor(hub.Handle(), 1));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->idVendor, 0x152D);
    EXPECT_EQ(device->idProduct, 0x2338);
    const uint16_t language = GetUSBLanguageId(hub.Handle(), 1);
    EXPECT_EQ(language, 0x0409);
    // String indexes come from the parsed device descriptor, and 0409h is the US English language
    // ID. Index 9, which the descriptor does not name, throws.
    EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), 1, device->iManufacturer, language), "JMicron");
    EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), 1, device->iProduct, language),
              "USB Mass Storage");
    EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), 1, device->iSerialNumber, language),
              "152D20337000");
    EXPECT_THROW(GetUSBStringDescriptor(hub.Handle(), 1, 9, language), EKDError);
    EXPECT_EQ(GetUSBMaxPacketSize(hub.Handle(), 1), 64u);
  }

  // The FireWire disk's parents exist, but neither is a USB device or hub.
  const TParentInstanceIds fw = GetParentInstanceIds(SimDiskInstanceId("FW"));
  EXPECT_THROW(ReadDevicePath(fw.Grandparent, InterfaceClassGuid(dicUSBHub)), EKDError);
  EXPECT_EQ(ReadRegistryProperty(fw.Parent, SPDRP_DRIVER), "");
  EXPECT_THROW(DeviceSystem().OpenHub(fw.Grandparent), EKDError);
  // A handle number that OpenHub never returned is refused.
  EXPECT_THROW(GetHubPortCount(12345), EKDError);
}

// With no USB_* strings in the ini, all three string indexes are 0. Asking for index 0 returns an
// empty string instead of throwing.
TEST_F(SimDeviceSystem, UsbStringsThatAreNotGivenAreNotOffered) {
  Folder.AddIniDrive("USB", "[DRIVE]\nBUS=USB\nPRODUCT=Stick\nSECTORS=1000\n");
  Install();
  const TParentInstanceIds usb = GetParentInstanceIds(SimDiskInstanceId("USB"));
  TScopedHub hub(ReadDevicePath(usb.Grandparent, InterfaceClassGuid(dicUSBHub)));
  const auto device = ParseUSBDeviceDescriptor(GetUSBDeviceDescriptor(hub.Handle(), 1));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->iManufacturer, 0);
  EXPECT_EQ(device->iProduct, 0);
  EXPECT_EQ(device->iSerialNumber, 0);
  EXPECT_EQ(GetUSBStringDescriptor(hub.Handle(), 1, device->iProduct, 0x0409), "");
  EXPECT_EQ(GetUSBMaxPacketSize(hub.Handle(), 1), 512u);  // the default
}

// Volumes come from Disk.medium for the blob and from the [VOLUME1] section of the USB drive's
// drive.ini. They are listed drive by drive: "/" and "/big" first, then "/media/usb".
TEST_F(SimDeviceSystem, VolumesBelongToTheirDriveByDeviceNumber) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk");
  simtest::WriteText(Folder.Path() / "Disk.medium",
                     "[VOLUME1]\nMOUNT_POINT=/\nSIZE=107374182400\nFREE=42949672960\n"
                     "LABEL=system\nSERIAL=3f1c\nFILE_SYSTEM=ext4\n"
                     "[VOLUME2]\nMOUNT_POINT=/big\nSIZE=20000000000000\n");
  Folder.AddIniDrive("USB", std::string(kUsbIni) + "[VOLUME1]\nMOUNT_POINT=/media/usb\n",
                     "WDC_WD5000AAKS--00TMA0-12.01C01");
  Install();
  const auto volumes = DeviceSystem().EnumerateMountedVolumes();
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].RootName, "/");
  EXPECT_EQ(volumes[0].DeviceNumber, SimDeviceNumberHash("Disk.blob"));
  EXPECT_EQ(volumes[2].RootName, "/media/usb");
  EXPECT_EQ(volumes[2].DeviceNumber, SimDeviceNumberHash("USB"));

  const TVolumeRecord root = DeviceSystem().ReadVolumeInfo(volumes[0]);
  // SIZE 107374182400 / 512 = 209715200 sectors. FREE 42949672960 / 512 = 83886080 sectors.
  EXPECT_EQ(root.TotalSectors, 107374182400ull / 512);
  EXPECT_EQ(root.FreeSectors, 42949672960ull / 512);
  EXPECT_EQ(root.BytesPerSector * root.SectorsPerCluster * uint64_t{root.TotalClusters},
            107374182400ull);
  EXPECT_EQ(root.VolumeLabel, "system");
  EXPECT_EQ(root.VolumeSerial, "3f1c");
  EXPECT_EQ(root.FileSystem, "ext4");
  const TVolumeRecord big = DeviceSystem().ReadVolumeInfo(volumes[1]);
  // 20000000000000 / 512 = 39062500000 sectors, which is above 2^32 = 4294967296.
  EXPECT_EQ(big.TotalSectors, 20000000000000ull / 512);  // exact past 32 bits
  EXPECT_EQ(big.TotalClusters, UINT32_MAX);              // the 32-bit count saturates

  // A volume record whose device number names a different drive is refused.
  TMountedVolume stranger = volumes[0];
  stranger.DeviceNumber = SimDeviceNumberHash("USB");
  EXPECT_THROW(DeviceSystem().ReadVolumeInfo(stranger), EKDError);
}

// With RODAR_SIMULATION set to the folder, constructing TScopedDeviceSystem with nullptr gives a
// process-wide system that enumerates the simulated folder.
TEST_F(SimDeviceSystem, TheProcessWideSystemIsTheSimulationWhenTheVariableIsSet) {
  Folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk");
  ::setenv("RODAR_SIMULATION", Folder.Str().c_str(), 1);
  std::optional<std::vector<std::string>> disks;
  {
    TScopedDeviceSystem defaultSystem(nullptr);
    disks = DeviceSystem().EnumerateInterfaces(dicDisk, 0);
  }
  ::unsetenv("RODAR_SIMULATION");
  EXPECT_EQ(disks, std::vector<std::string>{SimDiskInstanceId("Disk.blob")});
}

// ---- Hot-plug

TEST(SimFolderEvents, ArrivalsAndRemovalsOfDrivesOnly) {
  // Each case gives the inotify mask, the entry name, whether the event occurred inside a drive's
  // folder, and the expected change or nullopt for an ignored event. At top level, creating,
  // writing or moving in a drive name is an arrival, and deleting or moving it out is a removal.
  // Inside an entry, only writes to drive.ini count. Medium files, dot names, a bare ".blob" and
  // unrelated files are ignored.
  const struct {
    uint32_t Mask;
    const char* Name;
    bool InEntry;
    std::optional<TDeviceChange> Change;
  } cases[] = {
      {IN_CREATE, "Disk.blob", false, TDeviceChange::dcArrival},
      {IN_CLOSE_WRITE, "Disk.blob", false, TDeviceChange::dcArrival},
      {IN_MOVED_TO, "Disk.blob", false, TDeviceChange::dcArrival},
      {IN_DELETE, "Disk.blob", false, TDeviceChange::dcRemoval},
      {IN_MOVED_FROM, "Disk.blob", false, TDeviceChange::dcRemoval},
      {IN_CREATE | IN_ISDIR, "Disk", false, TDeviceChange::dcArrival},
      {IN_DELETE | IN_ISDIR, "Disk", false, TDeviceChange::dcRemoval},
      {IN_CLOSE_WRITE, "drive.ini", true, TDeviceChange::dcArrival},
      {IN_MOVED_TO, "drive.ini", true, TDeviceChange::dcArrival},
      {IN_CLOSE_WRITE, "identify.bin", true, std::nullopt},
      {IN_CLOSE_WRITE, "Disk.medium", false, std::nullopt},
      {IN_CREATE | IN_ISDIR, ".state", false, std::nullopt},
      {IN_CLOSE_WRITE, ".Disk.blob", false, std::nullopt},
      {IN_CLOSE_WRITE, ".blob", false, std::nullopt},
      {IN_CLOSE_WRITE, "notes.txt", false, std::nullopt},
  };
  // The mask is printed in hex on failure so the inotify bits can be read.
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifySimFolderEvent(c.Mask, c.Name, c.InEntry), c.Change)
        << c.Name << " " << std::hex << c.Mask;
  }
}

// Collects what a monitor reports, and waits for it.
class TChangeLog {
 public:
  // Runs on the monitor's callback and wakes every waiter, which then rescans the whole log.
  void Add(TDeviceChange change, const std::string& id) {
    std::lock_guard lock(FMutex);
    FEvents.emplace_back(change, id);
    FChanged.notify_all();
  }
  // True when the event came within the (generous) deadline.
  bool WaitFor(TDeviceChange change, const std::string& id) {
    // The predicate searches all recorded events, so an event logged before the wait began is
    // still found. The wait returns false once 10 seconds pass.
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : FEvents)
        if (e.first == change && e.second == id) return true;
      return false;
    });
  }
  // Returns a copy taken under the lock, so the caller can iterate without holding the mutex.
  std::vector<std::pair<TDeviceChange, std::string>> Events() {
    std::lock_guard lock(FMutex);
    return FEvents;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::pair<TDeviceChange, std::string>> FEvents;
};

TEST(SimChangeMonitor, ReportsEntriesComingAndGoing) {
  TTempFolder folder;
  // The Waiting folder exists before Start but is not yet a drive. It must arrive only once its
  // drive.ini is written.
  fs::create_directory(folder.Path() / "Waiting");  // there before the start, no drive.ini yet
  auto system = CreateSimulatedDeviceSystem(folder.Str(), nullptr);
  auto monitor = system->CreateChangeMonitor();
  TChangeLog log;
  monitor->Start([&](TDeviceChange c, const std::string& id) { log.Add(c, id); });

  folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk");
  EXPECT_TRUE(log.WaitFor(TDeviceChange::dcArrival, SimDiskInstanceId("Disk.blob")));
  fs::remove(folder.Path() / "Disk.blob");
  EXPECT_TRUE(log.WaitFor(TDeviceChange::dcRemoval, SimDiskInstanceId("Disk.blob")));
  folder.AddIniDrive("USB", kUsbIni, "WDC_WD5000AAKS--00TMA0-12.01C01");
  EXPECT_TRUE(log.WaitFor(TDeviceChange::dcArrival, SimDiskInstanceId("USB")));
  simtest::WriteText(folder.Path() / "Waiting" / "drive.ini", "[DRIVE]\nBUS=SCSI\nSECTORS=9\n");
  EXPECT_TRUE(log.WaitFor(TDeviceChange::dcArrival, SimDiskInstanceId("Waiting")));
  // Removing a whole ini drive folder must be reported as that drive's removal.
  fs::remove_all(folder.Path() / "USB");
  EXPECT_TRUE(log.WaitFor(TDeviceChange::dcRemoval, SimDiskInstanceId("USB")));

  monitor->Stop();
  monitor->Stop();  // idempotent
  // Events from the .state folder must never reach the callback.
  for (const auto& [change, id] : log.Events()) {
    EXPECT_EQ(id.find(".state"), std::string::npos);
  }
}

// Creating the system and its monitor for a missing folder succeeds; the failure comes only when
// Start tries to watch the folder.
TEST(SimChangeMonitor, AFolderThatCannotBeWatchedFailsToStart) {
  auto system = CreateSimulatedDeviceSystem("/nonexistent/rodar-sim", nullptr);
  auto monitor = system->CreateChangeMonitor();
  EXPECT_THROW(monitor->Start([](TDeviceChange, const std::string&) {}), EKDError);
}

}  // namespace
}  // namespace kd
