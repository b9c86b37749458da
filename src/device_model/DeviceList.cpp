#include "device_model/DeviceList.h"

#include <exception>
#include <string_view>

#include "device_access/Discovery.h"
#include "foundation/KDError.h"
#include "foundation/RecordLists.h"

namespace kd {

namespace {

constexpr const char* kLockNamePrefix = "{E4A822B4-5B88-49D0-8F07-23CC64C246EE}";

// The identity of a drive: its instance identifier (exactly, case included) and its interface
// class.
bool Matches(const TCustomDevice& device, const TDeviceInfoRecord& record) {
  return device.InterfaceClass() == record.InterfaceClass &&
         std::string_view(device.InstanceId()) ==
             std::string_view(record.Id.data(), record.IdLength);
}

}  // namespace

TDeviceList::TDeviceList(TDeviceFactory deviceClass, TDeviceInterfaceClasses interfaceClasses,
                         uint8_t enumPresentOnly)
    : FDeviceClass(std::move(deviceClass)),
      FInterfaceClasses(interfaceClasses),
      FEnumPresentOnly(enumPresentOnly),
      FListLock(Format("%s%llu", kLockNamePrefix,
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)))) {}

TDeviceList::~TDeviceList() {
  Clear();
}

TCustomDevice& TDeviceList::Items(int index) const {
  CheckListIndex(index, FItems.size());
  return *FItems[static_cast<size_t>(index)];
}

void TDeviceList::Delete(int index) {
  TDeviceListLockGuard lock(*this);
  CheckListIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

void TDeviceList::Clear() {
  TMutexHolder lock(FListLock, INFINITE);
  FItems.clear();
}

TCustomDevice* TDeviceList::FindByName(const std::string& name) const {
  for (const auto& device : FItems) {
    TDeviceLockGuard lock(*device);
    try {
      if (device->GetDeviceName() == name) return device.get();
    } catch (const std::exception&) {
      // a device without a name yet is nobody's drive
    }
  }
  return nullptr;
}

void TDeviceList::Lock() {
  if (!FListLock.WaitFor(INFINITE)) {
    throw EKDError("Device list lock error, wait time limit exceeded");
  }
}

void TDeviceList::Unlock() {
  FListLock.Release();
}

void TDeviceList::ReportInitializeFailure(const std::string& instanceId, TCustomDevice* device,
                                          const std::exception& error) {
  try {
    if (device) {
      TDeviceLockGuard lock(*device);
      FInitializeFailure(instanceId, device, error);
    } else {
      FInitializeFailure(instanceId, nullptr, error);
    }
  } catch (const std::exception&) {
    // a handler's own failure must not stop the update
  }
}

void TDeviceList::Update() {
  {
    TDeviceListLockGuard lock(*this);
    FUpdated = false;
  }
  if (FTerminated) return;
  TDeviceInfoList records;
  EnumerateDevices(records, FEnumPresentOnly, FInterfaceClasses);
  if (FTerminated) return;

  // Drives still there are refreshed; the others, and those that cannot be refreshed any more,
  // go. Survivors keep their order.
  for (int i = 0; i < Count();) {
    TCustomDevice& device = *FItems[static_cast<size_t>(i)];
    bool present = false;
    for (int r = 0; r < records.Count(); ++r) {
      if (FTerminated) return;
      if (Matches(device, records.Items(r))) {
        present = true;
        break;
      }
    }
    if (present) {
      try {
        TDeviceLockGuard lock(device);
        device.Refresh();
      } catch (const std::exception&) {
        present = false;  // it cannot be opened any more: as good as gone
      }
    }
    if (present) {
      ++i;
    } else {
      Delete(i);  // the same index holds the next drive now
    }
  }

  // New drives are appended in enumeration order.
  for (int r = 0; r < records.Count(); ++r) {
    const TDeviceInfoRecord& record = records.Items(r);
    bool known = false;
    for (int i = 0; i < Count(); ++i) {
      if (FTerminated) return;
      if (Matches(*FItems[static_cast<size_t>(i)], record)) {
        known = true;
        break;
      }
    }
    if (known) continue;
    // Initialising a drive takes long: a stop request is also heeded before each new one.
    if (FTerminated) return;
    std::unique_ptr<TCustomDevice> device;
    try {
      device = FDeviceClass(record.InstanceId(), record.InterfaceClass);
      if (!device) continue;
      {
        TDeviceLockGuard lock(*device);
        device->Initialize();
      }
      TDeviceListLockGuard lock(*this);
      FItems.push_back(std::move(device));
    } catch (const std::exception& e) {
      // left out; the next Update tries again
      if (FInitializeFailure) ReportInitializeFailure(record.InstanceId(), device.get(), e);
    }
  }

  TDeviceListLockGuard lock(*this);
  FUpdated = true;
}

}  // namespace kd
