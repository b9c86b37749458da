/*
 * Turns the raw answers of DeviceSystem() into discovery results with this layer's own failure
 * behaviour. Enumeration and the lookup helpers swallow errors and give an empty list, false or an
 * empty text. The descriptor, hub and USB queries run inside WithPlaceholder (or WithContext), so
 * a failure comes out as one EKDError that names the query and carries the cause. The USB helpers
 * build GET_DESCRIPTOR requests and leave decoding to ChooseLanguageId, DecodeStringDescriptor and
 * the configuration helpers.
 */
#include "device_access/Discovery.h"

#include "device_access/RegistryFormat.h"
#include "foundation/KDError.h"

namespace kd {

namespace {

// The number of classes EnumerateDevices walks: the five known ones and value 5, which has no
// GUID and therefore never opens.
constexpr uint8_t kEnumeratedClassCount = 6;

// Runs f(); any error is raised again with its message in the "( %s )" placeholder.
template <class F>
auto WithPlaceholder(const char* templ, F&& f) -> decltype(f()) {
  // Any std::exception is caught, EKDError included, so system errors and this file's own checks
  // (empty identifiers, short descriptors) get the same outer text.
  try {
    return f();
  } catch (const std::exception& e) {
    RaiseWithPlaceholder(templ, e);
  }
}

}  // namespace

void EnumerateDevices(TDeviceInfoList& list, uint8_t mode, TDeviceInterfaceClasses classes) {
  list.Clear();
  for (uint8_t cls = 0; cls < kEnumeratedClassCount; ++cls) {
    // Class 5 passes the bit test when its bit is set, but its GUID is all zero, so it is skipped
    // before any system call.
    if ((classes & ClassBit(cls)) == 0 || InterfaceClassGuid(cls).IsNull()) continue;
    std::optional<std::vector<std::string>> ids;
    try {
      ids = DeviceSystem().EnumerateInterfaces(cls, mode);
    } catch (const std::exception&) {
      continue;  // a class that cannot be opened adds nothing
    }
    // nullopt means the system cannot enumerate the class. It is skipped like a class that threw,
    // and the records of earlier classes stay in place.
    if (!ids) continue;
    for (const auto& id : *ids) {
      // Empty identifiers are dropped; Make cuts longer ones to 255 bytes.
      if (!id.empty()) list.Add(TDeviceInfoRecord::Make(id, cls));
    }
  }
}

bool OpenDeviceInfo(const std::string& instanceId, const TGUID& classGuid) {
  const auto cls = InterfaceClassFromGuid(classGuid);
  if (!cls || instanceId.empty()) return false;
  try {
    return DeviceSystem().OpenDeviceInfo(instanceId, *cls);
  } catch (const std::exception&) {
    return false;
  }
}

std::string ReadDevicePath(const std::string& instanceId, const TGUID& classGuid) {
  const auto cls = InterfaceClassFromGuid(classGuid);
  std::string path;
  try {
    // An instance without the class interface and a raised error both leave the path empty, so the
    // caller sees one message for every cause.
    if (cls && DeviceSystem().OpenDeviceInfo(instanceId, *cls)) {
      path = DeviceSystem().GetInterfacePath(instanceId, *cls);
    }
  } catch (const std::exception&) {
    path.clear();
  }
  if (path.empty()) throw EKDError("Device path get error");
  return path;
}

std::string ReadRegistryProperty(const std::string& instanceId, uint32_t property) {
  try {
    const auto value = DeviceSystem().GetRegistryProperty(instanceId, property);
    // A missing property and a property with no data both give an empty text without calling the
    // formatter.
    if (!value || value->Data.empty()) return {};
    return FormatRegistryValue(value->Type, value->Data);
  } catch (const std::exception&) {
    return {};
  }
}

TParentInstanceIds GetParentInstanceIds(const std::string& instanceId) {
  return WithPlaceholder("Get HUB device Instance ID error ( %s )", [&] {
    auto ids = DeviceSystem().GetParentInstanceIds(instanceId);
    // Both ancestors are needed, so an empty one counts as a failure and gets the same bracketed
    // message.
    if (ids.Parent.empty() || ids.Grandparent.empty()) {
      throw EKDError("The device instance identifier is empty");
    }
    return ids;
  });
}

TDeviceDescriptor QueryDeviceDescriptor(THandle handle) {
  return WithPlaceholder("Storage device descriptor reading error ( %s )",
                         [&] { return DeviceSystem().QueryDeviceDescriptor(handle); });
}

TAdapterDescriptor QueryAdapterDescriptor(THandle handle) {
  return WithPlaceholder("Storage adapter descriptor reading error ( %s )",
                         [&] { return DeviceSystem().QueryAdapterDescriptor(handle); });
}

TStorageDeviceNumber QueryDeviceNumber(THandle handle) {
  return WithContext("Get storage device number error",
                     [&] { return DeviceSystem().QueryDeviceNumber(handle); });
}

uint8_t GetHubPortCount(THandle hub) {
  return WithPlaceholder("Get HUB port count error ( %s )",
                         [&] { return DeviceSystem().GetHubPortCount(hub); });
}

std::string GetPortDriverKeyName(THandle hub, uint32_t port) {
  return WithPlaceholder("Driver key name reading error ( %s )", [&] {
    auto name = DeviceSystem().GetPortDriverKeyName(hub, port);
    if (name.empty()) throw EKDError("The driver key name is empty");
    return name;
  });
}

TUSBDeviceDescriptor GetUSBDeviceDescriptor(THandle hub, uint32_t port) {
  return WithPlaceholder("USB device descriptor reading error ( %s )", [&] {
    const auto bytes = DeviceSystem().GetUSBDescriptor(
        hub, port, USBDescriptorValue(USB_DEVICE_DESCRIPTOR_TYPE, 0), 0, kUSBDeviceDescriptorSize);
    // The copy below takes descriptor.size() bytes, so a short answer is refused first; a longer
    // answer keeps only its leading bytes.
    if (bytes.size() < kUSBDeviceDescriptorSize) {
      throw EKDError(Format("The device descriptor is short (%zu of %zu bytes)", bytes.size(),
                            kUSBDeviceDescriptorSize));
    }
    TUSBDeviceDescriptor descriptor{};
    std::copy_n(bytes.begin(), descriptor.size(), descriptor.begin());
    return descriptor;
  });
}

uint16_t GetUSBLanguageId(THandle hub, uint32_t port) {
  return WithPlaceholder("Language ID reading error ( %s )", [&] {
    const auto bytes = DeviceSystem().GetUSBDescriptor(
        hub, port, USBDescriptorValue(USB_STRING_DESCRIPTOR_TYPE, 0), 0, kUSBStringRequestLength);
    // String descriptor 0 carries the device's LANGID list, and ChooseLanguageId picks one entry
    // from it.
    return ChooseLanguageId(std::span<const uint8_t>(bytes));
  });
}

std::string GetUSBStringDescriptor(THandle hub, uint32_t port, uint8_t index, uint16_t languageId) {
  if (index == 0) return {};
  return WithPlaceholder("String descriptor reading error ( %s )", [&] {
    const auto bytes = DeviceSystem().GetUSBDescriptor(
        hub, port, USBDescriptorValue(USB_STRING_DESCRIPTOR_TYPE, index), languageId,
        kUSBStringRequestLength);
    return DecodeStringDescriptor(bytes);
  });
}

// The configuration descriptor is read twice. The first read takes only its header to learn the
// total length, and the second takes exactly that many bytes, so SmallestMaxPacketSize sees the
// full descriptor set.
uint32_t GetUSBMaxPacketSize(THandle hub, uint32_t port) {
  return WithPlaceholder("Get max packet size error ( %s )", [&] {
    const uint16_t value = USBDescriptorValue(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0);
    const auto header =
        DeviceSystem().GetUSBDescriptor(hub, port, value, 0, kUSBConfigurationHeaderSize);
    const auto total = ConfigurationTotalLength(header);
    if (!total) throw EKDError("The configuration descriptor is not valid");
    const auto whole = DeviceSystem().GetUSBDescriptor(hub, port, value, 0, *total);
    return SmallestMaxPacketSize(whole);
  });
}

}  // namespace kd
