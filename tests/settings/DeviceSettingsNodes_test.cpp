/*
 * Tests the functions that carry per-drive settings between the monitored device list and each
 * drive's device file. These cover the temperature-icon nodes, the S.M.A.R.T. parameter tree with
 * its watch switches, and the reset of stored attribute values. The fixture builds the simulated
 * drives, a device list updated once, and the language file. Tests then inspect the device files
 * through a separate TIniFile to see what was stored. Both savers stop at the first node whose
 * drive has left the list and return how many drives they wrote.
 */
#include "settings/DeviceSettingsNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "foundation/LanguageTables.h"
#include "settings/SettingsTestDrives.h"

namespace kd {
namespace {

using namespace settingstest;

// Members are built in declaration order, so the simulated drives exist before MonitoredDriveList
// creates the list. The constructor body runs only after all members are built.
class DeviceSettingsNodes : public ::testing::Test {
 protected:
  // Fills the list from the simulation before any test reads it.
  DeviceSettingsNodes() { List->Update(); }

  // The device file as a reader other than the drive sees it.
  static TIniFile File(const std::string& name) { return TIniFile(DeviceFileName(name)); }

  // Keeps the nodes' order, so comparisons also check the order of the drives.
  static std::vector<std::string> Names(const std::vector<TTemperatureIconNode>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes) names.push_back(n.DeviceName);
    return names;
  }

  // Wraps LanguageFile as a TLanguageText callable. It captures this, so the callable must not
  // outlive the fixture.
  TLanguageText Language() {
    return [this](const std::string& section, const std::string& key, const std::string& def) {
      return LanguageFile->ReadString(section, key, def);
    };
  }

  kdtest::TProgramFolder Program;
  TSimulatedDrives Drives;
  std::unique_ptr<TDeviceList> List = MonitoredDriveList();
  std::unique_ptr<TKDIniFile> LanguageFile = OpenLanguageFile();
};

// A keeps the defaults for a new drive (icon off, clBlack). B gets explicit values. C loses its
// name key and falls back to clBlack. D is the SCSI drive without a temperature.
TEST_F(DeviceSettingsNodes, TemperatureNodesAreTheDrivesWithATemperatureWithTheirFileValues) {
  File(kDriveB).WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
  File(kDriveB).WriteInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0x0000FF);
  File(kDriveB).WriteString("MAIN", "ICON_COLOR_NAME", "clRed");
  File(kDriveC).DeleteKey("MAIN", "ICON_COLOR_NAME");

  const auto nodes = LoadTemperatureIconNodes(*List);
  EXPECT_EQ(Names(nodes), (std::vector<std::string>{kDriveA, kDriveB, kDriveC}))
      << "the SCSI drive reports no temperature";
  EXPECT_FALSE(nodes[0].ShowIcon) << "a new drive's icon is off";
  EXPECT_EQ(nodes[0].IconColorName, "clBlack");
  EXPECT_TRUE(nodes[1].ShowIcon);
  EXPECT_EQ(nodes[1].IconColor, 0x0000FF);
  EXPECT_EQ(nodes[1].IconColorName, "clRed");
  EXPECT_EQ(nodes[2].IconColorName, "clBlack") << "the default of a missing name";
}

// After B is unplugged and the list updated, the three nodes still name A, B and C. The save
// writes A, reaches the missing B and stops there, returning 1.
TEST_F(DeviceSettingsNodes, TemperatureSaveStopsAtTheFirstDriveThatWentAway) {
  auto nodes = LoadTemperatureIconNodes(*List);
  ASSERT_EQ(nodes.size(), 3u);
  for (auto& n : nodes) {
    n.ShowIcon = true;
    n.IconColor = 0x00FF00;
    n.IconColorName = "clLime";
  }
  // C's file text is captured beforehand, so the final comparison proves it was not touched at
  // all.
  const std::string textOfC = Program.DeviceFileText(kDriveC);
  Drives.Unplug("B");
  List->Update();

  EXPECT_EQ(SaveTemperatureIconNodes(*List, nodes), 1u);
  EXPECT_TRUE(File(kDriveA).ReadBool("MAIN", "SHOW_TEMPERATURE_ICON", false));
  EXPECT_EQ(File(kDriveA).ReadInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0), 0x00FF00);
  EXPECT_EQ(File(kDriveA).ReadString("MAIN", "ICON_COLOR_NAME", ""), "clLime");
  EXPECT_EQ(Program.DeviceFileText(kDriveC), textOfC)
      << "the drive after the missing one is not written";
}

// Children follow the drive's attribute order. Their names come from the language file, and only 5
// and 10 start checked on a new drive.
TEST_F(DeviceSettingsNodes, ParameterTreeHasTheDrivesWithSmartDataAndTheirAttributesInOrder) {
  std::vector<TParamMonitorDevice> tree;
  LoadParamMonitorTree(*List, tree, Language());
  ASSERT_EQ(tree.size(), 3u) << "the SCSI drive has no S.M.A.R.T. data";
  const TParamMonitorDevice& b = tree[1];
  EXPECT_EQ(b.Node.DeviceName, kDriveB);
  struct TExpected {
    int Id;
    const char* Name;
    bool Checked;  // a new drive watches 5 and 10
  } expected[] = {{1, "Raw Read Error Rate", false}, {5, "Reallocated Sectors Count", true},
                  {9, "Power-On Hours", false},      {10, "Spin Retry Count", true},
                  {194, "Temperature", false},       {197, "Current Pending Sector Count", false}};
  // B's simulated drive reports exactly these six attributes, so a count mismatch fails before the
  // loop indexes past the end.
  ASSERT_EQ(b.Attributes.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Id);
    EXPECT_EQ(b.Attributes[i].DeviceName, kDriveB);
    EXPECT_EQ(b.Attributes[i].AttributeId, expected[i].Id);
    EXPECT_EQ(b.Attributes[i].AttributeName, expected[i].Name);
    EXPECT_EQ(b.Attributes[i].Checked, expected[i].Checked);
  }
}

// Only attributes 1 and 194 are checked on every drive. The save returns 3 because all three
// drives are still present. A reload must then show the same switches.
TEST_F(DeviceSettingsNodes, CheckedSwitchesAreSavedAndReadBack) {
  std::vector<TParamMonitorDevice> tree;
  LoadParamMonitorTree(*List, tree, Language());
  ASSERT_EQ(tree.size(), 3u);
  for (auto& device : tree) {
    for (auto& a : device.Attributes) a.Checked = a.AttributeId == 1 || a.AttributeId == 194;
  }
  EXPECT_EQ(SaveParamMonitorTree(*List, tree), 3u);

  std::vector<TParamMonitorDevice> again;
  LoadParamMonitorTree(*List, again, Language());
  ASSERT_EQ(again.size(), 3u);
  for (size_t d = 0; d < 3; ++d) {
    ASSERT_EQ(again[d].Attributes.size(), tree[d].Attributes.size());
    for (size_t a = 0; a < tree[d].Attributes.size(); ++a) {
      EXPECT_EQ(again[d].Attributes[a].Checked, tree[d].Attributes[a].Checked)
          << again[d].Node.DeviceName << " " << again[d].Attributes[a].AttributeId;
    }
  }
  // The reference values beside the switches are untouched.
  EXPECT_EQ(File(kDriveB).ReadInteger("1", "VALUE", -1), 100);
  // 100 and 16 are the value and threshold of B's attribute 1 in AttributesOfB. Saving the
  // switches must leave them as they were.
  EXPECT_EQ(File(kDriveB).ReadInteger("1", "THRESHOLD", -1), 16);
}

// Reloading into an existing tree keeps B's six children even though the drive now reports seven.
// A, which is gone, is dropped. A fresh tree shows all seven.
TEST_F(DeviceSettingsNodes, KnownDriveKeepsItsChildrenAndAGoneDriveLeavesTheTree) {
  std::vector<TParamMonitorDevice> tree;
  LoadParamMonitorTree(*List, tree, Language());
  ASSERT_EQ(tree.size(), 3u);

  // B reports one more attribute (one without a name of its own), A goes.
  auto grown = AttributesOfB();
  // Attribute 160 with value 100 and threshold 0. The expected generic name shows it has no name
  // of its own.
  grown.push_back({160, 100, 0});
  Drives.ChangeSmart("B", grown);
  Drives.Unplug("A");
  List->Update();
  // Confirms the list took the new data before the tree is reloaded.
  ASSERT_EQ(Drive(*List, kDriveB).SmartList().Count(), 7);

  LoadParamMonitorTree(*List, tree, Language());
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].Node.DeviceName, kDriveB);
  EXPECT_EQ(tree[0].Attributes.size(), 6u) << "a built node keeps its number of children";

  std::vector<TParamMonitorDevice> fresh;
  LoadParamMonitorTree(*List, fresh, Language());
  ASSERT_EQ(fresh[0].Attributes.size(), 7u);
  EXPECT_EQ(fresh[0].Attributes[6].AttributeId, 160);
  EXPECT_EQ(fresh[0].Attributes[6].AttributeName, "Vendor-specific attribute");
}

// The setup writes go through a file object that ends before the reset runs.
TEST_F(DeviceSettingsNodes, ResetRewritesTheReferenceAndKeepsTheSwitches) {
  {
    TIniFile file = File(kDriveB);
    file.WriteInteger("5", "VALUE", 42);
    file.WriteBool("5", "CHECKED", false);
    file.WriteBool("1", "CHECKED", true);
    file.EraseSection("10");
    file.EraseSection("197");
  }
  const std::string textOfA = Program.DeviceFileText(kDriveA);

  // The reset rewrites VALUE from the drive's current data (100) and keeps existing CHECKED keys.
  // Sections that were erased come back with a new drive's defaults: 10 watched, 197 not.
  EXPECT_TRUE(ResetDeviceAttributeHistory(*List, kDriveB));
  TIniFile file = File(kDriveB);
  EXPECT_EQ(file.ReadInteger("5", "VALUE", -1), 100);
  EXPECT_FALSE(file.ReadBool("5", "CHECKED", true)) << "an existing switch stays";
  EXPECT_TRUE(file.ReadBool("1", "CHECKED", false));
  EXPECT_TRUE(file.ReadBool("10", "CHECKED", false)) << "a new section of 10 is watched";
  EXPECT_FALSE(file.ReadBool("197", "CHECKED", true)) << "a new section of 197 is not";
  EXPECT_EQ(file.ReadInteger("197", "VALUE", -1), 100);
  EXPECT_EQ(Program.DeviceFileText(kDriveA), textOfA) << "only B is reset";

  // An unknown drive name reports false.
  EXPECT_FALSE(ResetDeviceAttributeHistory(*List, "NO SUCH DRIVE"));

  File(kDriveA).WriteInteger("5", "VALUE", 99);
  File(kDriveC).WriteInteger("194", "RAW", 20);
  // Resetting all drives restores A's attribute 5 to its reported value of 10 and C's temperature
  // raw value to its 55 degrees.
  ResetAllAttributeHistories(*List);
  EXPECT_EQ(File(kDriveA).ReadInteger("5", "VALUE", -1), 10);
  EXPECT_EQ(File(kDriveC).ReadInteger("194", "RAW", -1), 55);
}

}  // namespace
}  // namespace kd
