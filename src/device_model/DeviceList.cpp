#include "device_model/DeviceList.h"

#include <exception>
#include <string_view>

#include "device_access/Discovery.h"
#include "foundation/KDError.h"
#include "foundation/RecordLists.h"

namespace kd {

namespace {

// The identity of a drive: its instance identifier (exactly, case included) and its interface
// class.
bool Matches(const TCustomDevice& device, const TDeviceInfoRecord& record) {
  return device.InterfaceClass() == record.InterfaceClass &&
         std::string_view(device.InstanceId()) ==
             std::string_view(record.Id.data(), record.IdLength);
}

// The name views find a drive by; empty for a drive that has none yet. The caller holds the
// drive's lock.
std::string DisplayName(const TCustomDevice& device) {
  try {
    return device.GetDeviceName();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TDeviceList::TDeviceList(TDeviceFactory deviceClass, TDeviceInterfaceClasses interfaceClasses,
                         uint8_t enumPresentOnly)
    : FDeviceClass(std::move(deviceClass)),
      FInterfaceClasses(interfaceClasses),
      FEnumPresentOnly(enumPresentOnly),
      FListLock(Format("%s%llu", kDriveLockNamePrefix,
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)))) {}

TDeviceList::~TDeviceList() {
  Clear();
}

TCustomDevice& TDeviceList::Items(int index) const {
  CheckListIndex(index, FItems.size());
  return *FItems[static_cast<size_t>(index)].Device;
}

const std::string& TDeviceList::Name(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[static_cast<size_t>(index)].Name;
}

void TDeviceList::LetGo(std::shared_ptr<TCustomDevice> device) {
  if (!device) return;
  TDeviceLockGuard lock(*device);
  device->MarkRemoved();
}

void TDeviceList::Delete(int index) {
  std::shared_ptr<TCustomDevice> gone;
  {
    TDeviceListLockGuard lock(*this);
    CheckListIndex(index, FItems.size());
    gone = std::move(FItems[static_cast<size_t>(index)].Device);
    FItems.erase(FItems.begin() + index);
  }
  LetGo(std::move(gone));
}

void TDeviceList::Clear() {
  std::vector<TItem> gone;
  {
    TMutexHolder lock(FListLock, INFINITE);
    gone.swap(FItems);
  }
  for (TItem& item : gone) LetGo(std::move(item.Device));
}

TCustomDevice* TDeviceList::FindByName(const std::string& name) const {
  for (const TItem& item : FItems) {
    // a device without a name yet is nobody's drive
    if (!item.Name.empty() && item.Name == name) return item.Device.get();
  }
  return nullptr;
}

std::shared_ptr<TCustomDevice> TDeviceList::Find(const std::string& name) {
  TDeviceListLockGuard lock(*this);
  for (const TItem& item : FItems) {
    if (!item.Name.empty() && item.Name == name) return item.Device;
  }
  return nullptr;
}

std::shared_ptr<TCustomDevice> TDeviceList::Hold(const TCustomDevice& device) {
  TDeviceListLockGuard lock(*this);
  for (const TItem& item : FItems) {
    if (item.Device.get() == &device) return item.Device;
  }
  return nullptr;
}

std::vector<std::shared_ptr<TCustomDevice>> TDeviceList::Drives() {
  TDeviceListLockGuard lock(*this);
  std::vector<std::shared_ptr<TCustomDevice>> drives;
  drives.reserve(FItems.size());
  for (const TItem& item : FItems) drives.push_back(item.Device);
  return drives;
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
    // Only this thread changes the membership: the item stays where it is without ListLock, and
    // the reference keeps the drive alive while it is refreshed.
    const std::shared_ptr<TCustomDevice> held = FItems[static_cast<size_t>(i)].Device;
    TCustomDevice& device = *held;
    std::string name;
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
        name = DisplayName(device);
      } catch (const std::exception&) {
        present = false;  // it cannot be opened any more: as good as gone
      }
    }
    if (present) {
      TDeviceListLockGuard lock(*this);
      FItems[static_cast<size_t>(i)].Name = std::move(name);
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
      if (Matches(*FItems[static_cast<size_t>(i)].Device, record)) {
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
      std::string name;
      {
        TDeviceLockGuard lock(*device);
        device->Initialize();
        name = DisplayName(*device);
      }
      TDeviceListLockGuard lock(*this);
      FItems.push_back({std::shared_ptr<TCustomDevice>(std::move(device)), std::move(name)});
    } catch (const std::exception& e) {
      // left out; the next Update tries again
      if (FInitializeFailure) ReportInitializeFailure(record.InstanceId(), device.get(), e);
    }
  }

  TDeviceListLockGuard lock(*this);
  FUpdated = true;
}

}  // namespace kd
