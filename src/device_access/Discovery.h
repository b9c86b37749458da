// Finding the drives and describing them from the system's side: enumeration of interface
// classes, the enumeration entry of one instance (interface path, registry properties,
// parents), the storage descriptors and device number of an open disk, and the USB device on a
// hub port. Everything goes through DeviceSystem(); the failure texts are this layer's.
#pragma once

#include <cstdint>
#include <string>

#include "device_access/DeviceSystem.h"
#include "device_access/DiscoveryTypes.h"
#include "device_access/UsbDescriptors.h"

namespace kd {

// Empties the list and fills it with the instances of every class whose bit is set, classes in
// ascending order, each class in the system's order. A class that cannot be enumerated adds
// nothing; identifiers longer than 255 characters are cut. Never raises for a class.
void EnumerateDevices(TDeviceInfoList& list, uint8_t mode, TDeviceInterfaceClasses classes);

// True when the instance exists and has an interface of the class the GUID names.
bool OpenDeviceInfo(const std::string& instanceId, const TGUID& classGuid);

// The interface path of the instance; any failure raises "Device path get error".
std::string ReadDevicePath(const std::string& instanceId, const TGUID& classGuid);

// The formatted text of a registry property; every failure gives an empty text.
std::string ReadRegistryProperty(const std::string& instanceId, uint32_t property);

// Parent and grandparent identifiers. An empty identifier or any failure raises
// "Get HUB device Instance ID error ( <message> )".
TParentInstanceIds GetParentInstanceIds(const std::string& instanceId);

// "Storage device descriptor reading error ( <message> )" on failure.
TDeviceDescriptor QueryDeviceDescriptor(THandle handle);
// "Storage adapter descriptor reading error ( <message> )" on failure.
TAdapterDescriptor QueryAdapterDescriptor(THandle handle);
// "Get storage device number error; <message>" on failure.
TStorageDeviceNumber QueryDeviceNumber(THandle handle);

// USB queries on a hub handle (DeviceSystem().OpenHub) and a 1-based port.
// "Get HUB port count error ( %s )"
uint8_t GetHubPortCount(THandle hub);
// "Driver key name reading error ( %s )"
std::string GetPortDriverKeyName(THandle hub, uint32_t port);
// "USB device descriptor reading error ( %s )"; an answer shorter than 18 bytes fails.
TUSBDeviceDescriptor GetUSBDeviceDescriptor(THandle hub, uint32_t port);
// "Language ID reading error ( %s )"
uint16_t GetUSBLanguageId(THandle hub, uint32_t port);
// "String descriptor reading error ( %s )". Index 0 names no string (it is the LANGID list),
// so it gives an empty text without asking the device.
std::string GetUSBStringDescriptor(THandle hub, uint32_t port, uint8_t index, uint16_t languageId);
// "Get max packet size error ( %s )"
uint32_t GetUSBMaxPacketSize(THandle hub, uint32_t port);

// Opens a hub for the queries above and closes it when it goes out of scope.
class TScopedHub {
 public:
  explicit TScopedHub(const std::string& hubPath) : FHandle(DeviceSystem().OpenHub(hubPath)) {}
  ~TScopedHub() { DeviceSystem().CloseHub(FHandle); }
  TScopedHub(const TScopedHub&) = delete;
  TScopedHub& operator=(const TScopedHub&) = delete;
  THandle Handle() const { return FHandle; }

 private:
  THandle FHandle;
};

}  // namespace kd
