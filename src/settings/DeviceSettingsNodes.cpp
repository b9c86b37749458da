/*
 * Loads and saves the settings trees of the temperature-icon and attribute-watch pages against the
 * drives of a TDeviceList, using each drive's device file. Every public function takes the list
 * lock first and then each drive's own lock. The save functions find drives by name through
 * WithDrive and stop at the first name no longer listed, returning how many nodes they handled.
 * Drives without a device file show defaults on load and are counted but not written on save.
 * WriteValues batches the writes into one file update.
 */
#include "settings/DeviceSettingsNodes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "device_model/DeviceList.h"
#include "foundation/AtomicFile.h"
#include "foundation/IniText.h"
#include "monitor/KDDevice.h"
#include "report/SmartLines.h"

namespace kd {
namespace {

namespace keys = DeviceFileKeys;

constexpr std::string_view kIconColorNameDefault = "clBlack";

// The device file of a listed drive; null for a drive that has none (not a monitored drive, or
// one whose initialisation did not get that far): such a drive shows the defaults and is not
// written.
TKDIniFile* DeviceFileOf(TCustomDevice& device) {
  // Only a TKDDevice has a device file; any other drive type gives null.
  auto* monitored = dynamic_cast<TKDDevice*>(&device);
  return monitored ? monitored->DevFile() : nullptr;
}

// Sets several values of the device file. When this user may write the file, it is changed in
// one whole-file update (a drive brings some thirty watched switches, and each single write
// rewrites the file and flushes it to disk); otherwise each value takes the file object's way to
// the service.
struct TValue {
  std::string Section;
  std::string_view Key;
  std::string Text;
};

// Applies the values in order to the current text with ini::SetValue. When the whole-file update
// returns non-zero, every value is written again one at a time through the file object.
void WriteValues(TKDIniFile& file, const std::vector<TValue>& values) {
  const int result = UpdateWholeFile(file.FileName(), [&](std::string_view current) {
    std::string text(current);
    for (const TValue& v : values) text = ini::SetValue(text, v.Section, v.Key, v.Text);
    return text;
  });
  if (result == 0) return;
  for (const TValue& v : values) file.WriteString(v.Section, v.Key, v.Text);
}

std::string BoolText(bool value) {
  return value ? "1" : "0";
}

// Runs work(drive) for the record's drive under its lock; false when the drive is no longer
// listed. The caller holds the list's lock.
template <class TWork>
bool WithDrive(TDeviceList& list, const std::string& name, TWork&& work) {
  TCustomDevice* device = list.FindByName(name);
  if (!device) return false;
  TDeviceLockGuard lock(*device);
  work(*device);
  return true;
}

void ResetReference(TCustomDevice& device) {
  if (auto* monitored = dynamic_cast<TKDDevice*>(&device)) monitored->ResetAttributeHistory();
}

}  // namespace

std::vector<TTemperatureIconNode> LoadTemperatureIconNodes(TDeviceList& list) {
  TDeviceListLockGuard listLock(list);
  std::vector<TTemperatureIconNode> nodes;
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    TDeviceLockGuard lock(device);
    // A drive that reports temperature 0 is left out of the icon tree.
    if (device.GetTemperature() == 0) continue;
    TTemperatureIconNode node;
    node.DeviceName = device.GetDeviceName();
    node.IconColorName = kIconColorNameDefault;
    if (TKDIniFile* file = DeviceFileOf(device)) {
      node.IconColor = file->ReadInteger(keys::Main, keys::TemperatureIconColor, 0);
      // The colour name falls back to "clBlack" both without a file and when the key is missing.
      node.IconColorName = file->ReadString(keys::Main, keys::IconColorName, kIconColorNameDefault);
      node.ShowIcon = file->ReadBool(keys::Main, keys::ShowTemperatureIcon, false);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

size_t SaveTemperatureIconNodes(TDeviceList& list, std::span<const TTemperatureIconNode> nodes) {
  TDeviceListLockGuard listLock(list);
  size_t saved = 0;
  for (const TTemperatureIconNode& node : nodes) {
    const bool found = WithDrive(list, node.DeviceName, [&](TCustomDevice& device) {
      TKDIniFile* file = DeviceFileOf(device);
      if (!file) return;
      WriteValues(*file, {{keys::Main, keys::ShowTemperatureIcon, BoolText(node.ShowIcon)},
                          {keys::Main, keys::TemperatureIconColor, std::to_string(node.IconColor)},
                          {keys::Main, keys::IconColorName, node.IconColorName}});
    });
    // Nodes after the first drive that is no longer listed are not saved. `saved` counts the nodes
    // before it, including those whose drive has no file.
    if (!found) break;
    ++saved;
  }
  return saved;
}

void LoadParamMonitorTree(TDeviceList& list, std::vector<TParamMonitorDevice>& tree,
                          const TLanguageText& language) {
  TDeviceListLockGuard listLock(list);
  std::vector<std::string> listed;
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    TDeviceLockGuard lock(device);
    const std::string name = device.GetDeviceName();
    listed.push_back(name);
    const TATASMART& smart = device.SmartList();
    if (!smart.Valid) continue;
    // An existing node is found by drive name and reused; a new node is sized to the drive's
    // attribute count.
    auto node = std::find_if(tree.begin(), tree.end(), [&](const TParamMonitorDevice& d) {
      return d.Node.DeviceName == name;
    });
    if (node == tree.end()) {
      tree.push_back({});
      node = std::prev(tree.end());
      // Only a new node is sized, so an existing node keeps its earlier size, and only the first
      // min(size, Count()) children are filled again.
      node->Attributes.resize(static_cast<size_t>(smart.Count()));
    }
    node->Node = TParamMonitorNode{};
    node->Node.DeviceName = name;
    TKDIniFile* file = DeviceFileOf(device);
    const size_t count = std::min(node->Attributes.size(), static_cast<size_t>(smart.Count()));
    for (size_t a = 0; a < count; ++a) {
      const TSMARTAttribute& attribute = smart[static_cast<int>(a)];
      TParamMonitorNode& child = node->Attributes[a];
      child = TParamMonitorNode{};
      child.DeviceName = name;
      child.AttributeId = attribute.Id;
      child.AttributeName = GetAttributeTexts(attribute.Id, language).Name;
      // Each attribute's switch lives in the section named by its id; without a file it is
      // unchecked.
      child.Checked = file && file->ReadBool(std::to_string(attribute.Id), keys::Checked, false);
    }
  }
  // Only nodes of drives no longer listed are removed; a listed drive whose list is not valid
  // keeps its old node.
  std::erase_if(tree, [&](const TParamMonitorDevice& d) {
    return std::find(listed.begin(), listed.end(), d.Node.DeviceName) == listed.end();
  });
}

size_t SaveParamMonitorTree(TDeviceList& list, std::span<const TParamMonitorDevice> tree) {
  TDeviceListLockGuard listLock(list);
  size_t saved = 0;
  for (const TParamMonitorDevice& node : tree) {
    const bool found = WithDrive(list, node.Node.DeviceName, [&](TCustomDevice& device) {
      TKDIniFile* file = DeviceFileOf(device);
      if (!file) return;
      std::vector<TValue> values;
      for (const TParamMonitorNode& attribute : node.Attributes) {
        // One value per child, in the section named by the attribute id, so the saved switches
        // match what LoadParamMonitorTree reads.
        values.push_back(
            {std::to_string(attribute.AttributeId), keys::Checked, BoolText(attribute.Checked)});
      }
      WriteValues(*file, values);
    });
    if (!found) break;
    ++saved;
  }
  return saved;
}

bool ResetDeviceAttributeHistory(TDeviceList& list, const std::string& deviceName) {
  TDeviceListLockGuard listLock(list);
  // False when no listed drive has that name.
  return WithDrive(list, deviceName, [](TCustomDevice& device) { ResetReference(device); });
}

void ResetAllAttributeHistories(TDeviceList& list) {
  TDeviceListLockGuard listLock(list);
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    TDeviceLockGuard lock(device);
    ResetReference(device);
  }
}

}  // namespace kd
