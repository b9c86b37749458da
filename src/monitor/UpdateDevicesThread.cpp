#include "monitor/UpdateDevicesThread.h"

#include <cstdio>
#include <exception>

#include "monitor/MainThreadSync.h"

namespace kd {

TUpdateDevicesThread::TUpdateDevicesThread(IDeviceListUpdate& deviceList,
                                           std::function<void()> broadcast)
    : DeviceList(deviceList), Broadcast(std::move(broadcast)) {}

TUpdateDevicesThread::~TUpdateDevicesThread() {
  StopAndWait();
}

void TUpdateDevicesThread::Stop() {
  // The flag first: an update that the list ends early must already see it, or it would still
  // broadcast.
  Terminate();
  DeviceList.Terminate();
  TKDLongThreadExt::Stop();
}

void TUpdateDevicesThread::RequestUpdate() {
  // The flag before the request: either this request starts a run, or the run in progress
  // sees the flag when it ends.
  Pending.store(true);
  StartThread();
}

void TUpdateDevicesThread::AfterRun() {
  TKDLongThreadExt::AfterRun();
  if (Pending.load() && !Terminated()) StartThread();
}

void TUpdateDevicesThread::Run() {
  Pending.store(false);
  try {
    DeviceList.Update();
  } catch (const std::exception& e) {
    // The next request tries again; the views keep what they show.
    std::fprintf(stderr, "RODAR: device list update failed: %s\n", e.what());
    return;
  } catch (...) {
    std::fprintf(stderr, "RODAR: device list update failed\n");
    return;
  }
  if (Terminated() || !Broadcast) return;
  Synchronize(Broadcast);
}

}  // namespace kd
