#include "settings/DeviceSettingsNodes.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

#include "device_model/DeviceList.h"
#include "foundation/LanguageKeys.h"
#include "foundation/ProgramFiles.h"
#include "views/SmartLines.h"

namespace kd {
namespace {

constexpr std::string_view kMain = "MAIN";
constexpr std::string_view kShowTemperatureIcon = "SHOW_TEMPERATURE_ICON";
constexpr std::string_view kTemperatureIconColor = "TEMPERATURE_ICON_COLOR";
constexpr std::string_view kIconColorName = "ICON_COLOR_NAME";
constexpr std::string_view kIconColorNameDefault = "clBlack";
constexpr std::string_view kChecked = "CHECKED";

// A drive's device file for one use.
class TDriveFile {
 public:
  explicit TDriveFile(TCustomDevice& device) : File(OpenDeviceFile(device.GetDeviceName())) {}
  TIniFile& operator*() const { return *File; }
  TIniFile* operator->() const { return File.get(); }

 private:
  std::unique_ptr<TKDIniFile> File;
};

void ResetReference(TCustomDevice& device) {
  const TATASMART& smart = device.SmartList();
  if (!smart.Valid) return;
  TDriveFile file(device);
  for (const TSMARTAttribute& a : smart.Attributes()) {
    const std::string section = std::to_string(a.Id);
    if (!file->SectionExists(section)) file->WriteBool(section, kChecked, a.Id == 5 || a.Id == 10);
    file->WriteInteger(section, "VALUE", a.Value);
    file->WriteInteger(section, "THRESHOLD", a.Threshold);
    file->WriteInteger(section, "WORST", a.Worst);
    file->WriteInteger(section, "RAW", static_cast<int32_t>(static_cast<uint32_t>(a.Raw)));
  }
}

// Runs work(drive) for the record's drive; false when the drive is no longer listed.
template <class TWork>
bool WithDrive(TDeviceList& list, const std::string& name, TWork&& work) {
  TCustomDevice* device = list.FindByName(name);
  if (!device) return false;
  TDeviceLockGuard lock(*device);
  work(*device);
  return true;
}

TParamMonitorNode AttributeNode(const std::string& deviceName, const TSMARTAttribute& attribute,
                                TIniFile& file, const TLanguageText& language) {
  TParamMonitorNode node;
  node.DeviceName = deviceName;
  node.AttributeId = attribute.Id;
  node.AttributeName = GetAttributeTexts(attribute.Id, language).Name;
  node.Checked = file.ReadBool(std::to_string(attribute.Id), kChecked, false);
  return node;
}

}  // namespace

std::vector<TTemperatureIconNode> LoadTemperatureIconNodes(TDeviceList& list) {
  TDeviceListLockGuard listLock(list);
  std::vector<TTemperatureIconNode> nodes;
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    TDeviceLockGuard lock(device);
    if (device.GetTemperature() == 0) continue;
    TDriveFile file(device);
    TTemperatureIconNode node;
    node.DeviceName = device.GetDeviceName();
    node.IconColor = file->ReadInteger(kMain, kTemperatureIconColor, 0);
    node.IconColorName = file->ReadString(kMain, kIconColorName, kIconColorNameDefault);
    node.ShowIcon = file->ReadBool(kMain, kShowTemperatureIcon, false);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

size_t SaveTemperatureIconNodes(TDeviceList& list, std::span<const TTemperatureIconNode> nodes) {
  TDeviceListLockGuard listLock(list);
  size_t saved = 0;
  for (const TTemperatureIconNode& node : nodes) {
    const bool found = WithDrive(list, node.DeviceName, [&](TCustomDevice& device) {
      TDriveFile file(device);
      file->WriteBool(kMain, kShowTemperatureIcon, node.ShowIcon);
      file->WriteInteger(kMain, kTemperatureIconColor, node.IconColor);
      file->WriteString(kMain, kIconColorName, node.IconColorName);
    });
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
    auto node = std::find_if(tree.begin(), tree.end(), [&](const TParamMonitorDevice& d) {
      return d.Node.DeviceName == name;
    });
    if (node == tree.end()) {
      tree.push_back({});
      node = std::prev(tree.end());
      node->Attributes.resize(static_cast<size_t>(smart.Count()));
    }
    node->Node = TParamMonitorNode{};
    node->Node.DeviceName = name;
    TDriveFile file(device);
    const size_t count = std::min(node->Attributes.size(), static_cast<size_t>(smart.Count()));
    for (size_t a = 0; a < count; ++a) {
      node->Attributes[a] = AttributeNode(name, smart[static_cast<int>(a)], *file, language);
    }
  }
  std::erase_if(tree, [&](const TParamMonitorDevice& d) {
    return std::find(listed.begin(), listed.end(), d.Node.DeviceName) == listed.end();
  });
}

size_t SaveParamMonitorTree(TDeviceList& list, std::span<const TParamMonitorDevice> tree) {
  TDeviceListLockGuard listLock(list);
  size_t saved = 0;
  for (const TParamMonitorDevice& node : tree) {
    const bool found = WithDrive(list, node.Node.DeviceName, [&](TCustomDevice& device) {
      TDriveFile file(device);
      for (const TParamMonitorNode& attribute : node.Attributes) {
        file->WriteBool(std::to_string(attribute.AttributeId), kChecked, attribute.Checked);
      }
    });
    if (!found) break;
    ++saved;
  }
  return saved;
}

bool ResetDeviceAttributeHistory(TDeviceList& list, const std::string& deviceName) {
  TDeviceListLockGuard listLock(list);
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
