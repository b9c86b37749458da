// TUpdateDevicesThread: the worker that refreshes the monitored device list. Each run updates
// the list (enumerate the disks, refresh the known ones, drop the vanished ones, add the new
// ones) and then, unless the thread is being stopped, runs the refresh broadcast in the main
// thread and waits for it, so that every view shows the new state.
//
// An error of the update as a whole (the list lock, the enumeration) is written to standard
// error and the thread stays ready for the next request; errors of single drives never reach it
// (the list handles them).
#pragma once

#include <atomic>

#include <functional>

#include "monitor/KDLongThreadExt.h"

namespace kd {

// What the thread needs of the device list.
class IDeviceListUpdate {
 public:
  virtual ~IDeviceListUpdate() = default;
  // Brings the list in step with the drives present; may take long.
  virtual void Update() = 0;
  // Makes a running Update return at its next check, and every later one at once. Any thread.
  virtual void Terminate() = 0;
};

// Adapts any list with Update() and Terminate() to IDeviceListUpdate.
template <class TList>
class TDeviceListUpdate final : public IDeviceListUpdate {
 public:
  explicit TDeviceListUpdate(TList& list) : List(list) {}
  void Update() override { List.Update(); }
  void Terminate() override { List.Terminate(); }

 private:
  TList& List;
};

class TUpdateDevicesThread : public TKDLongThreadExt {
 public:
  // `broadcast` is the refresh broadcast (BroadcastReload of the user interface); it runs in
  // the main thread. Neither the list nor the broadcast is owned.
  TUpdateDevicesThread(IDeviceListUpdate& deviceList, std::function<void()> broadcast);
  ~TUpdateDevicesThread() override;

  // Also terminates the list, so that an update in progress returns early.
  void Stop() override;

  // Asks for an update that starts after this call: unlike StartThread, a request that comes
  // while an update runs is not dropped but makes one more update follow it (a disk that
  // arrives during an update must not wait for the next timer tick). Any thread.
  void RequestUpdate();

 protected:
  void Run() override;
  void AfterRun() override;

 private:
  IDeviceListUpdate& DeviceList;
  std::function<void()> Broadcast;
  std::atomic<bool> Pending{false};
};

}  // namespace kd
