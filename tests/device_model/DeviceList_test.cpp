/*
 * Tests TDeviceList in two settings. In the first, a temporary folder of simulated drives is
 * installed as the device system and I/O, so Update runs the whole way from folder entries to each
 * device's fields, names and USB data. In the second, a fake enumeration lists plain ids per
 * interface class and TScriptedDevice records each Initialize, Refresh and destruction in a shared
 * TScript. Together they pin down how Update reconciles the list: survivors keep their objects and
 * order, new drives are appended, drives that fail are replaced or left out, and Terminate stops
 * an update and leaves Updated false.
 */
#include "device_model/DeviceList.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_access/DiscoveryFakeSystem.h"
#include "device_model/DeviceListSimFolder.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

namespace fs = std::filesystem;
using devtest::TExpectedDrive;
using devtest::TInstalledSimulation;
using simtest::TTempFolder;

// The list's factory makes plain TCustomDevice objects, and only the disk interface class is
// enumerated.
TDeviceList MakeDiskList() {
  return TDeviceList(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
}

// Linear search by instance id that returns nullptr when no item matches; used where a test cares
// about a particular drive but not its position.
const TCustomDevice* FindById(const TDeviceList& list, const std::string& id) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Items(i).InstanceId() == id) return &list.Items(i);
  }
  return nullptr;
}

// ---- Over simulated drives: the whole road from the folder to the device's fields.

TEST(DeviceListOverSimulatedDrives, FindsEveryBusAndBridgeKindWithItsAccessTypesNamesAndIds) {
  // The folder is filled before the simulation is installed, and the list is made after it, so the
  // first Update sees every entry.
  TTempFolder folder;
  const std::vector<TExpectedDrive> expected = devtest::AddEveryKindOfDrive(folder);
  TInstalledSimulation simulation(folder.Str());
  TDeviceList list = MakeDiskList();

  list.Update();

  EXPECT_TRUE(list.Updated());
  EXPECT_TRUE(simulation.Warnings().empty());
  // Asserted rather than expected because the loop indexes expected by list position; the list
  // order must match the folder's name order that AddEveryKindOfDrive returns.
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.Count(); ++i) {
    const TExpectedDrive& want = expected[static_cast<size_t>(i)];
    const TCustomDevice& d = list.Items(i);
    SCOPED_TRACE(want.Entry);
    EXPECT_EQ(d.InstanceId(), SimDiskInstanceId(want.Entry));
    EXPECT_EQ(d.AccessTypes(), want.AccessTypes) << d.GetAccessTypesText();
    EXPECT_EQ(d.BusType(), want.BusType);
    EXPECT_EQ(d.GetDeviceName(), want.DeviceName);
    EXPECT_EQ(d.GetSectorCount(), want.SectorCount);
    EXPECT_EQ(d.GetBlockSize(), 512u);
    EXPECT_EQ(d.USBVendorId(), want.USBVendorId);
    EXPECT_EQ(d.USBProductId(), want.USBProductId);
    // Update leaves no drive open: each one is closed again after being read.
    EXPECT_EQ(d.OpenCount(), 0);
    EXPECT_EQ(d.Handle(), INVALID_HANDLE_VALUE);
    // An ATA drive is read through IDENTIFY and S.M.A.R.T., every other one as a SCSI drive.
    EXPECT_EQ(d.Identify().Valid, d.IsATA());
    EXPECT_EQ(d.SCSIIdentify().Valid, !d.IsATA());
  }
}

TEST(DeviceListOverSimulatedDrives, ReadsTheUsbDeviceThroughItsHubAndLeavesAFireWireDiskAlone) {
  TTempFolder folder;
  devtest::AddEveryKindOfDrive(folder);
  TInstalledSimulation simulation(folder.Str());
  TDeviceList list = MakeDiskList();
  list.Update();

  // Looked up by id so the checks do not depend on list order.
  const TCustomDevice* plain = FindById(list, SimDiskInstanceId("M-USB-Plain"));
  const TCustomDevice* sat = FindById(list, SimDiskInstanceId("E-USB-SAT"));
  const TCustomDevice* firewire = FindById(list, SimDiskInstanceId("N-FireWire"));
  ASSERT_TRUE(plain && sat && firewire);
  EXPECT_EQ(plain->USBMaxPacketSize(), 64u);
  // E-USB-SAT's ini gives no USB_MAX_PACKET_SIZE, yet it reads 512, while M-USB-Plain reports the
  // 64 its ini sets.
  EXPECT_EQ(sat->USBMaxPacketSize(), 512u);
  EXPECT_EQ(plain->GetVendor(), "Kingston");   // the descriptor had none: the USB string
  EXPECT_EQ(plain->GetModel(), "Flash Disk");  // the descriptor's, not the USB string
  // A FireWire disk has no USB hub above it; its USB fields stay 0 and it is still listed.
  EXPECT_EQ(firewire->USBVendorId(), 0u);
  EXPECT_EQ(firewire->USBMaxPacketSize(), 0u);
  EXPECT_EQ(firewire->GetBusTypeName(), "1394");
}

TEST(DeviceListOverSimulatedDrives, AVanishedEntryGoesAndAReturningOneKeepsItsObject) {
  TTempFolder folder;
  folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk1");
  folder.AddCorpusBlob("INTEL_SSDSA2CW120G3--4PC10302", "Disk2");
  devtest::AddSasDrive(folder, "Disk3");
  TInstalledSimulation simulation(folder.Str());
  TDeviceList list = MakeDiskList();
  list.Update();
  ASSERT_EQ(list.Count(), 3);
  // Raw pointers are kept so later updates can be checked for reusing the same objects rather than
  // making new ones.
  TCustomDevice* first = &list.Items(0);
  TCustomDevice* third = &list.Items(2);

  // Gone between two updates: removed at the next one, the others keep their objects.
  const fs::path blob2 = folder.Path() / "Disk2.blob";
  // A name starting with a dot is not listed as a drive, so the rename makes Disk2 vanish for the
  // next Update.
  fs::rename(blob2, folder.Path() / ".away");
  list.Update();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(&list.Items(0), first);
  EXPECT_EQ(&list.Items(1), third);

  // Back under the same identity: a new object, appended.
  fs::rename(folder.Path() / ".away", blob2);
  // On return the drive is appended at index 2, not put back at its old position.
  list.Update();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(2).InstanceId(), SimDiskInstanceId("Disk2.blob"));

  // Gone and back between two updates: refreshed, not recreated.
  TCustomDevice* sas = &list.Items(1);
  // Both renames happen before the next Update, so that Update still finds the identity present.
  fs::rename(folder.Path() / "Disk3", folder.Path() / ".away");
  fs::rename(folder.Path() / ".away", folder.Path() / "Disk3");
  list.Update();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(&list.Items(1), sas);
  // The kept SAS object still has valid log data after the refresh.
  EXPECT_TRUE(sas->LogSense().Valid);
}

TEST(DeviceListOverSimulatedDrives, ABrokenEntryIsLeftOutAndSaidOnceUntilItIsMended) {
  TTempFolder folder;
  folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Good");
  folder.AddIniDrive("Broken", "[DRIVE]\nBUS=WARP\n");
  TInstalledSimulation simulation(folder.Str());
  TDeviceList list = MakeDiskList();

  // Two updates show that the broken entry is warned about only once, not at every Update.
  list.Update();
  list.Update();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).InstanceId(), SimDiskInstanceId("Good.blob"));
  const auto warnings = simulation.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Simulated drive \"Broken\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("WARP"), std::string::npos) << warnings[0];

  // Rewriting drive.ini mends the entry: the next Update loads it, appends it after Good, and adds
  // no new warning.
  simtest::WriteText(folder.Path() / "Broken" / "drive.ini",
                     "[DRIVE]\nBUS=SCSI\nVENDOR=ACME\nPRODUCT=Mended\nSECTORS=1000\n");
  list.Update();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1).GetVendorModel(), "ACME Mended");
  EXPECT_EQ(simulation.Warnings().size(), 1u);
}

TEST(DeviceListOverSimulatedDrives, FindByNameFindsTheDriveByItsDeviceName) {
  TTempFolder folder;
  folder.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Disk1");
  devtest::AddSasDrive(folder, "Disk2");
  TInstalledSimulation simulation(folder.Str());
  TDeviceList list = MakeDiskList();
  list.Update();

  // FindByName is called with the list lock held.
  TDeviceListLockGuard lock(list);
  EXPECT_EQ(list.FindByName("Linux scsi_debug 2000"), &list.Items(1));
  EXPECT_EQ(list.FindByName("SAMSUNG HD501LJ S0MUJ1NQ110060"), &list.Items(0));
  EXPECT_EQ(list.FindByName("samsung HD501LJ S0MUJ1NQ110060"), nullptr);  // exact, case included
  // A prefix of the device name does not match either.
  EXPECT_EQ(list.FindByName("SAMSUNG HD501LJ"), nullptr);
}

// The demo folder, chosen the way the programs choose it: by RODAR_SIMULATION alone.
TEST(DeviceListOverSimulatedDrives, TheDemoFolderWorksThroughTheEnvironmentVariable) {
  TTempFolder folder;
  // Entries whose names start with a dot are skipped, as the simulation does not list them.
  for (const auto& e : fs::directory_iterator(fs::path(RODAR_SOURCE_DIR) / "demo")) {
    if (e.path().filename().string()[0] == '.') continue;
    fs::copy(e.path(), folder.Path() / e.path().filename(), fs::copy_options::recursive);
  }
  ::setenv("RODAR_SIMULATION", folder.Str().c_str(), 1);
  auto previousSystem = SetDeviceSystem(nullptr);
  auto previousIo = SetDeviceIo(nullptr);
  std::vector<std::string> names;
  {
    // The list lives in an inner scope so it is destroyed before the variable is unset and the
    // previous system and I/O are restored.
    TDeviceList list = MakeDiskList();
    list.Update();
    for (int i = 0; i < list.Count(); ++i) {
      names.push_back(list.Items(i).GetDeviceName() + " | " + list.Items(i).GetBusTypeName() +
                      " | " + list.Items(i).GetAccessTypesText());
    }
  }
  ::unsetenv("RODAR_SIMULATION");
  // Restored in the reverse order of replacement.
  SetDeviceIo(std::move(previousIo));
  SetDeviceSystem(std::move(previousSystem));

  // Each line is device name, bus type name and access types text joined with " | ".
  EXPECT_EQ(names, (std::vector<std::string>{
                       "INTEL SSDSA2CW120G3 CVPR109301UZ120LGN | SATA | ATA PT; RODAR PT; SCSI PT",
                       "Maxtor 96147H8 N80BR8EC | SATA | ATA PT; RODAR PT; SCSI PT",
                       "KDX NV512 NVMe SSD KDX2025NV0001234 | NVMe | NVMe ADMIN",
                       "Linux scsi_debug 2000 | SAS | SCSI PT",
                       "SAMSUNG HD501LJ S0MUJ1NQ110060 | SATA | ATA PT; RODAR PT; SCSI PT",
                       "WDC WD5000AAKS-00TMA0 WD-WCAPW0493929 | USB | SCSI PT; JMICRON SAT PT",
                   }));
}

// ---- The list's own rules, with scripted devices over a fake enumeration.

struct TScript {
  // Ids that make Initialize or Refresh throw.
  std::set<std::string> FailInitialize;
  std::set<std::string> FailRefresh;
  // Per-id call counts; an id absent from a map was never called.
  std::map<std::string, int> Refreshes;
  std::map<std::string, int> Initializes;
  // Ids in destruction order, so tests can see which objects were freed and when.
  std::vector<std::string> Destroyed;
  // Hooks run after the count and before any failure, so a test can act in the middle of an
  // update.
  std::function<void(const std::string&)> OnRefresh;
  std::function<void(const std::string&)> OnInitialize;
};

// Records its whole lifecycle in a TScript held by reference, so the script must outlive every
// device.
class TScriptedDevice : public TCustomDevice {
 public:
  TScriptedDevice(const std::string& id, uint8_t cls, TScript& script)
      : TCustomDevice(id, cls), FScript(script) {}
  ~TScriptedDevice() override { FScript.Destroyed.push_back(InstanceId()); }

  // On success sets a model and a serial made from the interface class number, so two objects for
  // one id can be told apart.
  void Initialize() override {
    ++FScript.Initializes[InstanceId()];
    if (FScript.OnInitialize) FScript.OnInitialize(InstanceId());
    if (FScript.FailInitialize.count(InstanceId()))
      throw EKDError("Device initialize error ( Device initialize error )");
    FInitialized = true;
    FModel = "Model " + InstanceId();
    FSerialNumber = std::to_string(InterfaceClass());
  }
  void Refresh() override {
    ++FScript.Refreshes[InstanceId()];
    if (FScript.OnRefresh) FScript.OnRefresh(InstanceId());
    if (FScript.FailRefresh.count(InstanceId())) throw EKDError("No such device");
  }

 private:
  TScript& FScript;
};

class DeviceListRules : public ::testing::Test {
 protected:
  // The factory captures this to hand the fixture's Script to each device; both disk and CD-ROM
  // classes are enumerated.
  DeviceListRules()
      : List([this](const std::string& id,
                    uint8_t cls) { return std::make_unique<TScriptedDevice>(id, cls, Script); },
             ClassBit(dicDisk) | ClassBit(dicCDROM), 0) {}

  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (int i = 0; i < List.Count(); ++i) ids.push_back(List.Items(i).InstanceId());
    return ids;
  }

  // Members are destroyed in reverse order: List goes first, and its devices write to Script while
  // being destroyed, so Script must stay declared before List.
  testing_support::TInstalledFakeSystem System;
  TScript Script;
  TDeviceList List;
};

TEST_F(DeviceListRules, SurvivorsKeepTheirOrderAndNewDrivesFollowInEnumerationOrder) {
  // The first update keeps enumeration order as given, without sorting.
  System->Classes[dicDisk] = {"b", "a"};
  List.Update();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "a"}));
  System->Classes[dicDisk] = {"c", "a", "d", "b"};
  List.Update();
  // Survivors b and a keep their places; c and d follow in enumeration order.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(Script.Initializes,
            (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}));
  // Only the survivors are refreshed, and new drives are only initialised.
  EXPECT_EQ(Script.Refreshes, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
}

TEST_F(DeviceListRules, AnEmptyEnumerationFreesEveryDriveWithoutRefreshingAny) {
  System->Classes[dicDisk] = {"a", "b"};
  List.Update();
  System->Classes[dicDisk] = {};
  List.Update();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_TRUE(Script.Refreshes.empty());
  // Freed in list order.
  EXPECT_EQ(Script.Destroyed, (std::vector<std::string>{"a", "b"}));
  // An update that ends with an empty list still counts as a completed update.
  EXPECT_TRUE(List.Updated());
}

TEST_F(DeviceListRules, TheSameInstanceUnderTwoInterfaceClassesIsTwoDrives) {
  System->Classes[dicDisk] = {"x"};
  System->Classes[dicCDROM] = {"x"};
  List.Update();
  ASSERT_EQ(List.Count(), 2);
  // Items follow class order: the disk class first, then CD-ROM.
  EXPECT_EQ(List.Items(0).InterfaceClass(), dicDisk);
  EXPECT_EQ(List.Items(1).InterfaceClass(), dicCDROM);
  // The identity is the pair: only the CD-ROM one goes when its class no longer lists it.
  System->Classes[dicCDROM] = {};
  List.Update();
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List.Items(0).InterfaceClass(), dicDisk);
}

TEST_F(DeviceListRules, ADriveThatCannotBeRefreshedIsReplacedAndTheNextOneStillRefreshed) {
  System->Classes[dicDisk] = {"a", "b", "c"};
  List.Update();
  Script.FailRefresh = {"b"};
  List.Update();
  // The old object goes; the drive is still enumerated, so it is made and initialised anew,
  // at the end.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(Script.Destroyed, std::vector<std::string>{"b"});
  // b was initialised at the first update and again when it was made anew.
  EXPECT_EQ(Script.Initializes["b"], 2);
  // The failure on b does not stop the update: c after it is still refreshed.
  EXPECT_EQ(Script.Refreshes["c"], 1);

  // One that can neither be refreshed nor initialised is gone.
  Script.FailInitialize = {"b"};
  // FailRefresh still holds b, so the new b fails to refresh, is made again, then fails to
  // initialise.
  List.Update();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(DeviceListRules, AFailingInitializeLeavesTheDriveOutAndTheOthersUntouched) {
  System->Classes[dicDisk] = {"a"};
  List.Update();
  TCustomDevice* a = &List.Items(0);
  Script.FailInitialize = {"b"};
  System->Classes[dicDisk] = {"a", "b", "c"};
  List.Update();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c"}));
  // a keeps its object; only new drives are touched.
  EXPECT_EQ(&List.Items(0), a);
  EXPECT_TRUE(List.Updated());
  EXPECT_EQ(Script.Destroyed, std::vector<std::string>{"b"});
  // Tried again at every update.
  List.Update();
  // Once per update: the failed b is not remembered as bad.
  EXPECT_EQ(Script.Initializes["b"], 2);
}

TEST_F(DeviceListRules, AfterTerminateUpdateChangesNothingAndIsNotUpdated) {
  System->Classes[dicDisk] = {"a", "b"};
  List.Update();
  ASSERT_TRUE(List.Updated());
  System->Classes[dicDisk] = {"b", "c"};
  // Terminate is called before the enumeration change is read, so the change never reaches the
  // list.
  List.Terminate();
  List.Update();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(List.Updated());
  EXPECT_TRUE(Script.Refreshes.empty());
  List.Update();  // for good
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DeviceListRules, TerminateDuringAnUpdateStopsItAtTheNextCheck) {
  System->Classes[dicDisk] = {"a", "b", "c"};
  List.Update();
  System->Classes[dicDisk] = {"a", "b", "c", "d"};
  // The stop request comes from another thread while "a" is being refreshed; the update holds
  // only that drive's lock then, so the request gets through at once.
  Script.OnRefresh = [this](const std::string& id) {
    if (id == "a") std::thread([this] { List.Terminate(); }).join();
  };
  List.Update();
  // Only a was refreshed: b and c were neither refreshed nor removed, and d was never made.
  EXPECT_EQ(Script.Refreshes, (std::map<std::string, int>{{"a", 1}}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(List.Updated());
}

TEST_F(DeviceListRules, TerminateWhileNewDrivesAreInitialisedStopsBeforeTheNextOne) {
  System->Classes[dicDisk] = {"a", "b", "c"};
  Script.OnInitialize = [this](const std::string& id) {
    if (id == "a") std::thread([this] { List.Terminate(); }).join();
  };
  List.Update();
  // b and c were never initialised.
  EXPECT_EQ(Ids(), std::vector<std::string>{"a"});  // the drive being read is kept
  EXPECT_EQ(Script.Initializes, (std::map<std::string, int>{{"a", 1}}));
  EXPECT_FALSE(List.Updated());
}

TEST_F(DeviceListRules, DeleteAndClearFreeTheirDrivesAndIndexesAreChecked) {
  System->Classes[dicDisk] = {"a", "b", "c"};
  List.Update();
  List.Delete(1);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c"}));
  // After Delete(1) only indexes 0 and 1 exist; out-of-range indexes throw EKDError rather than
  // being clamped.
  EXPECT_THROW(List.Delete(2), EKDError);
  EXPECT_THROW(List.Items(-1), EKDError);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  // b was freed by Delete, then Clear freed a and c in list order.
  EXPECT_EQ(Script.Destroyed, (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(DeviceListRules, TheListLockIsReentrantAndHeldByOneThread) {
  List.Lock();
  // Locked twice and unlocked once, so the main thread still holds the lock when the other thread
  // starts.
  List.Lock();
  List.Unlock();
  bool taken = false;
  std::thread other([&] {
    List.Lock();  // waits until the main thread's last Unlock
    taken = true;
    List.Unlock();
  });
  // The second Unlock releases the lock and lets the other thread in; join makes the write to
  // taken visible here.
  List.Unlock();
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace kd
