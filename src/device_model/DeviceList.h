// The drives present now, kept in step with the system's device enumeration.
//
// One list lives in the interactive program. A background thread calls Update whenever the
// drives may have changed: drives still enumerated are refreshed, vanished ones (and ones that
// can no longer be opened) are freed, new ones are created through the factory, initialised and
// appended. Views find their drive by name.
//
// Locks: ListLock guards the list's membership; each drive has its own lock. Whoever needs both
// takes ListLock first. Readers of the list (views, the tray) hold ListLock for the whole use
// and lock the drive they work on. Update holds ListLock only around its short changes (the
// Updated flag, a removal, an append), never during the slow reads of a drive, and never takes
// it while holding a drive's lock. Only the updating thread changes the membership; others read
// it under ListLock.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/Mutex.h"
#include "device_access/DiscoveryTypes.h"
#include "device_model/CustomDevice.h"

namespace kd {

class TDeviceList {
 public:
  // `deviceClass` makes the items; `interfaceClasses` and `enumPresentOnly` (0 present
  // devices, 1 all registered ones) are what Update enumerates.
  TDeviceList(TDeviceFactory deviceClass, TDeviceInterfaceClasses interfaceClasses,
              uint8_t enumPresentOnly);
  // Frees every device.
  ~TDeviceList();
  TDeviceList(const TDeviceList&) = delete;
  TDeviceList& operator=(const TDeviceList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EKDError "List index out of bounds (<index>)" outside 0..Count-1.
  TCustomDevice& Items(int index) const;
  // Frees the device at `index` and removes it.
  void Delete(int index);
  // Frees every device.
  void Clear();

  // The first device whose GetDeviceName is exactly `name`, taking each device's lock while it
  // is asked; null when there is none. Does not take ListLock: the caller holds it.
  TCustomDevice* FindByName(const std::string& name) const;

  // ListLock: re-entrant for its owner, waited for without a time limit. Lock raises
  // "Device list lock error, wait time limit exceeded" when the wait ends without owning it.
  void Lock();
  void Unlock();

  // Makes Update stop at its next check, now and in every later call. Any thread.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // True after an Update ran to its end; false while one runs and after an abandoned one.
  bool Updated() const { return FUpdated; }

  TDeviceInterfaceClasses InterfaceClasses() const { return FInterfaceClasses; }
  uint8_t EnumPresentOnly() const { return FEnumPresentOnly; }

  // Brings the list in step with the enumeration. A drive whose refresh raises is removed; a
  // new drive whose construction or initialisation raises is left out (and tried again next
  // time); neither is reported, unless a handler is set (below). Errors of the enumeration
  // itself propagate.
  void Update();

  // Told about each new drive that Update leaves out because it could not be made or
  // initialised: its instance identifier, the device object as far as it got (null when its
  // construction raised; it is freed after the call, with its lock held during the call) and
  // the error. Called on the updating thread, without ListLock. For a caller that has to say
  // which drives it saw but could not read (the command-line report); the list itself behaves
  // the same with or without it. Set it before the first Update.
  using TInitializeFailure = std::function<void(const std::string& instanceId,
                                                TCustomDevice* device, const std::exception& error)>;
  void SetInitializeFailureHandler(TInitializeFailure handler) {
    FInitializeFailure = std::move(handler);
  }

 private:
  void ReportInitializeFailure(const std::string& instanceId, TCustomDevice* device,
                               const std::exception& error);

  const TDeviceFactory FDeviceClass;
  const TDeviceInterfaceClasses FInterfaceClasses;
  const uint8_t FEnumPresentOnly;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FUpdated{false};
  TMutex FListLock;
  std::vector<std::unique_ptr<TCustomDevice>> FItems;
  TInitializeFailure FInitializeFailure;
};

// Holds a device list's lock for a scope.
class TDeviceListLockGuard {
 public:
  explicit TDeviceListLockGuard(TDeviceList& list) : FList(list) { FList.Lock(); }
  ~TDeviceListLockGuard() { FList.Unlock(); }
  TDeviceListLockGuard(const TDeviceListLockGuard&) = delete;
  TDeviceListLockGuard& operator=(const TDeviceListLockGuard&) = delete;

 private:
  TDeviceList& FList;
};

}  // namespace kd
