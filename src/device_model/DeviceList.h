// The drives present now, kept in step with the system's device enumeration.
//
// One list lives in the interactive program. A background thread calls Update whenever the
// drives may have changed: drives still enumerated are refreshed, vanished ones (and ones that
// can no longer be opened) are let go, new ones are created through the factory, initialised
// and appended. Views find their drive by name.
//
// Ownership: the list shares its drives (shared_ptr). Whoever works on a drive outside ListLock
// takes its own reference (Find, Drives) and so keeps the object alive however long its work
// takes; a drive the list lets go is marked Removed under the drive's own lock first, and such
// holders check that flag under the drive's lock before each command.
//
// Locks and their order:
//   ListLock  guards the membership and the display name kept for each item. It is held for a
//             moment only: to copy an item's reference, to look a name up, to append or remove.
//             No drive command, no drive lock and no wait of any kind runs under it; so it never
//             keeps anyone waiting longer than such a moment.
//   drive lock (TCustomDevice::Lock) serialises everything on one drive: its commands (the
//             refresh of Update, a surface scan block, a maintenance action) and the reading of
//             its fields. It may be held across a slow command.
//   Order: the two are never nested. No drive lock is awaited while ListLock is held, and
//   ListLock is not taken while a drive lock is held (a thread takes its drive's reference under
//   ListLock, releases it, then locks the drive). Name lookups use the names kept in the list
//   and take no drive lock.
//   The main thread takes ListLock only for its moments and never waits for a drive lock
//   without a limit: a page reads its drive with TryLock (DeviceLookup.h) and, while another
//   thread holds the drive for a command, keeps what it shows and looks again a moment later.
//   Only the updating thread changes the membership; others read it under ListLock.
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

  // Count, Items, Name and FindByName read the membership: the caller holds ListLock (or is
  // the updating thread). A reference they return is valid while ListLock is held.
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EKDError "List index out of bounds (<index>)" outside 0..Count-1.
  TCustomDevice& Items(int index) const;
  // The display name (GetDeviceName) of the item at `index` as of its last initialisation or
  // refresh; empty for a drive without one. Raises as Items.
  const std::string& Name(int index) const;
  // Removes the device at `index`, marks it Removed and frees it unless someone still holds it.
  void Delete(int index);
  // Removes every device, as Delete.
  void Clear();

  // The first device whose display name is exactly `name`; null when there is none. Takes no
  // lock: the caller holds ListLock.
  TCustomDevice* FindByName(const std::string& name) const;

  // The same, with ListLock taken for the moment of the lookup; the reference keeps the drive
  // alive after the lock is released.
  std::shared_ptr<TCustomDevice> Find(const std::string& name);
  // The list's own reference to `device` (by address), null when it is not an item (any more);
  // ListLock is taken for the moment of the lookup.
  std::shared_ptr<TCustomDevice> Hold(const TCustomDevice& device);
  // The drives in list order, with ListLock taken for the moment of the copy.
  std::vector<std::shared_ptr<TCustomDevice>> Drives();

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
  struct TItem {
    std::shared_ptr<TCustomDevice> Device;
    std::string Name;
  };

  void ReportInitializeFailure(const std::string& instanceId, TCustomDevice* device,
                               const std::exception& error);
  // Marks a drive the list has let go; its destruction, when this was the last reference,
  // happens here too, outside ListLock.
  static void LetGo(std::shared_ptr<TCustomDevice> device);

  const TDeviceFactory FDeviceClass;
  const TDeviceInterfaceClasses FInterfaceClasses;
  const uint8_t FEnumPresentOnly;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FUpdated{false};
  TMutex FListLock;
  std::vector<TItem> FItems;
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
