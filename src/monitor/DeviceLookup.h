// The drive lookup of every device view. A view keeps only its drive's display name and finds
// the drive again at each use:
//   1. find the drive by name (the list's lock is held for the moment of the lookup only); it
//      must be of the view's drive class; the reference found keeps it alive;
//   2. lock the drive; a drive the list let go meanwhile (Removed) counts as gone;
//   3. do the work, unlock the drive, also when the work raised.
// A drive that is gone is skipped silently: the work does not run and the caller keeps what it
// shows. No drive lock is ever awaited under the list's lock (see DeviceList.h).
//
// WithLockedDevice waits for the drive's lock without a time limit: for actions and threads.
// WithShownDevice is the main thread's display read: it waits at most kShownDeviceWaitMs, since
// another thread may hold the drive across a slow command (a surface scan block, a refresh),
// and says Busy then; the page keeps what it shows and reads again a moment later.
//
// TList needs Find(name) returning a shared_ptr to a polymorphic drive (or null); TDevice
// needs Lock(), Unlock(), TryLock(ms) and Removed().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace kd {

inline constexpr uint32_t kShownDeviceWaitMs = 10;

enum class TShownDevice { Done, Gone, Busy };

namespace lookup_detail {

template <class TDevice, class TList>
std::shared_ptr<TDevice> FindDevice(TList* list, const std::string& deviceName) {
  if (!list) return nullptr;
  return std::dynamic_pointer_cast<TDevice>(list->Find(deviceName));
}

template <class TDevice>
struct TDeviceUnlock {
  TDevice* Device;
  ~TDeviceUnlock() { Device->Unlock(); }
};

}  // namespace lookup_detail

template <class TDevice, class TList, class TWork>
bool WithLockedDevice(TList* list, const std::string& deviceName, TWork&& work) {
  const auto device = lookup_detail::FindDevice<TDevice>(list, deviceName);
  if (!device) return false;
  device->Lock();
  lookup_detail::TDeviceUnlock<TDevice> unlock{device.get()};
  if (device->Removed()) return false;
  std::forward<TWork>(work)(*device);
  return true;
}

template <class TDevice, class TList, class TWork>
TShownDevice WithShownDevice(TList* list, const std::string& deviceName, TWork&& work) {
  const auto device = lookup_detail::FindDevice<TDevice>(list, deviceName);
  if (!device) return TShownDevice::Gone;
  if (!device->TryLock(kShownDeviceWaitMs)) return TShownDevice::Busy;
  lookup_detail::TDeviceUnlock<TDevice> unlock{device.get()};
  if (device->Removed()) return TShownDevice::Gone;
  std::forward<TWork>(work)(*device);
  return TShownDevice::Done;
}

}  // namespace kd
