// The drive lookup of every device view. A view keeps only its drive's display name and finds
// the drive again at each use:
//   1. lock the list (waits without a time limit; a failure raises the list's error);
//   2. find the drive by name; it must be of the view's drive class;
//   3. if found: lock the drive, do the work, unlock the drive;
//   4. unlock the list, also when the work raised.
// A drive that is gone is skipped silently: the work does not run and the caller keeps what it
// shows. The list lock is always taken before the drive lock and released after it, the order
// the update thread relies on.
//
// TList needs Lock(), Unlock() and FindByName(name) returning a pointer to a polymorphic drive
// (or null); TDevice needs Lock() and Unlock().
#pragma once

#include <string>
#include <utility>

namespace kd {

template <class TDevice, class TList, class TWork>
bool WithLockedDevice(TList* list, const std::string& deviceName, TWork&& work) {
  if (!list) return false;
  list->Lock();
  struct TListUnlock {
    TList* List;
    ~TListUnlock() { List->Unlock(); }
  } listUnlock{list};
  auto* device = dynamic_cast<TDevice*>(list->FindByName(deviceName));
  if (!device) return false;
  device->Lock();
  struct TDeviceUnlock {
    TDevice* Device;
    ~TDeviceUnlock() { Device->Unlock(); }
  } deviceUnlock{device};
  std::forward<TWork>(work)(*device);
  return true;
}

}  // namespace kd
