// A device system for tests: answers from tables the test fills, raises where nothing is set,
// and records the USB descriptor requests it was asked.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_access/DeviceSystem.h"
#include "foundation/KDError.h"

namespace kd::testing_support {

// Every query answers from its public table by key; a missing key gives nullopt from
// EnumerateInterfaces and GetRegistryProperty, false from OpenDeviceInfo, and an EKDError with a
// system-like message from the rest, so a test fills only the entries its path needs and sees
// every other step fail.
class TFakeDeviceSystem : public IDeviceSystem {
 public:
  // One GetUSBDescriptor call with the arguments it was given.
  struct TDescriptorRequest {
    uint32_t Port;
    uint16_t Value;
    uint16_t Index;
    uint16_t Length;
  };

  // Interface class -> instance ids; a class missing here "cannot be enumerated".
  std::map<uint8_t, std::vector<std::string>> Classes;
  // Classes whose enumeration throws; it is read with operator[], so asking about an unset class
  // inserts false for it.
  std::map<uint8_t, bool> ClassRaises;
  std::map<std::pair<std::string, uint8_t>, std::string> InterfacePaths;
  std::map<std::pair<std::string, uint32_t>, TRegistryValue> Properties;
  std::map<std::string, TParentInstanceIds> Parents;
  std::map<THandle, TDeviceDescriptor> DeviceDescriptors;
  std::map<THandle, TAdapterDescriptor> AdapterDescriptors;
  std::map<THandle, TStorageDeviceNumber> DeviceNumbers;
  // Left unset, GetHubPortCount throws instead of answering.
  std::optional<uint8_t> PortCount;
  std::map<uint32_t, std::string> DriverKeys;
  // (port, wValue) -> the whole descriptor; answers are cut to the requested length.
  std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> UsbDescriptors;
  // Every USB descriptor request in call order, recorded before the lookup, so requests that then
  // fail are listed too.
  std::vector<TDescriptorRequest> UsbRequests;
  // Left unset, EnumerateMountedVolumes throws; set to an empty vector, it returns no volumes.
  std::optional<std::vector<TMountedVolume>> Volumes;
  std::map<std::string, TVolumeRecord> VolumeInfo;  // by root name; missing -> raises
  // Root names given to ReadVolumeInfo in call order, recorded before the lookup, so names that
  // then throw appear too.
  std::vector<std::string> VolumeInfoAsked;

  std::optional<std::vector<std::string>> EnumerateInterfaces(uint8_t cls, uint8_t) override {
    // The raise check comes before the Classes lookup, so a class that is both listed and marked
    // to raise throws.
    if (ClassRaises[cls]) throw EKDError("class set cannot be opened");
    const auto it = Classes.find(cls);
    if (it == Classes.end()) return std::nullopt;
    return it->second;
  }
  bool OpenDeviceInfo(const std::string& id, uint8_t cls) override {
    return InterfacePaths.count({id, cls}) != 0;
  }
  std::string GetInterfacePath(const std::string& id, uint8_t cls) override {
    const auto it = InterfacePaths.find({id, cls});
    if (it == InterfacePaths.end()) throw EKDError("No such device");
    return it->second;
  }
  std::optional<TRegistryValue> GetRegistryProperty(const std::string& id,
                                                    uint32_t property) override {
    const auto it = Properties.find({id, property});
    if (it == Properties.end()) return std::nullopt;
    return it->second;
  }
  TParentInstanceIds GetParentInstanceIds(const std::string& id) override {
    const auto it = Parents.find(id);
    if (it == Parents.end()) throw EKDError("No such device");
    return it->second;
  }
  TDeviceDescriptor QueryDeviceDescriptor(THandle h) override { return Find(DeviceDescriptors, h); }
  TAdapterDescriptor QueryAdapterDescriptor(THandle h) override {
    return Find(AdapterDescriptors, h);
  }
  TStorageDeviceNumber QueryDeviceNumber(THandle h) override { return Find(DeviceNumbers, h); }
  // Any hub path opens as handle 77 and closing does nothing, so tests can key the hub tables on
  // that one handle.
  THandle OpenHub(const std::string&) override { return 77; }
  void CloseHub(THandle) noexcept override {}
  uint8_t GetHubPortCount(THandle) override {
    if (!PortCount) throw EKDError("Inappropriate ioctl for device");
    return *PortCount;
  }
  std::string GetPortDriverKeyName(THandle, uint32_t port) override {
    const auto it = DriverKeys.find(port);
    if (it == DriverKeys.end()) throw EKDError("No device is connected to the port");
    return it->second;
  }
  std::vector<uint8_t> GetUSBDescriptor(THandle, uint32_t port, uint16_t value, uint16_t index,
                                        uint16_t length) override {
    UsbRequests.push_back({port, value, index, length});
    const auto it = UsbDescriptors.find({port, value});
    if (it == UsbDescriptors.end()) throw EKDError("Broken pipe");
    auto bytes = it->second;
    // Longer descriptors are cut to the requested length and shorter ones come back whole: an
    // 18-byte descriptor asked for with length 8 returns its first 8 bytes.
    if (bytes.size() > length) bytes.resize(length);
    return bytes;
  }
  std::vector<TMountedVolume> EnumerateMountedVolumes() override {
    if (!Volumes) throw EKDError("No such file or directory");
    return *Volumes;
  }
  TVolumeRecord ReadVolumeInfo(const TMountedVolume& volume) override {
    VolumeInfoAsked.push_back(volume.RootName);
    const auto it = VolumeInfo.find(volume.RootName);
    if (it == VolumeInfo.end()) throw EKDError("Volume Information not loaded");
    return it->second;
  }
  // No change monitor is offered; callers get nullptr.
  std::unique_ptr<IDeviceChangeMonitor> CreateChangeMonitor() override { return nullptr; }

 private:
  // Shared lookup for the three handle-keyed tables; an unknown handle throws instead of returning
  // a default value.
  template <class M>
  static typename M::mapped_type Find(const M& map, THandle handle) {
    const auto it = map.find(handle);
    if (it == map.end()) throw EKDError("Bad file descriptor");
    return it->second;
  }
};

// Installs a fake as the process-wide device system for the life of the object.
class TInstalledFakeSystem {
 public:
  // The raw pointer is taken before the unique_ptr moves into the scoped installer, so tests can
  // still reach the fake; it stays valid only while FInstalled holds it.
  TInstalledFakeSystem() {
    auto fake = std::make_unique<TFakeDeviceSystem>();
    FFake = fake.get();
    FInstalled.emplace(std::move(fake));
  }
  TFakeDeviceSystem& operator*() const { return *FFake; }
  TFakeDeviceSystem* operator->() const { return FFake; }

 private:
  TFakeDeviceSystem* FFake;
  std::optional<TScopedDeviceSystem> FInstalled;
};

}  // namespace kd::testing_support
