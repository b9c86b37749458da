/*
 * Watches block-disk uevents through a libudev netlink monitor and passes arrivals and removals of
 * real disks to a callback. Start picks the netlink source, builds the context and the filtered
 * monitor, opens the stop event and only then starts the Run thread. Stop signals that event,
 * joins the thread and releases every handle, which leaves the object ready for another Start.
 * Each received event goes through ClassifyUevent before the callback sees it.
 */
#include "platform/linux/UdevMonitor.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/KDError.h"

namespace kd {

namespace {

bool IsVirtualDevicePath(std::string_view path) {
  // "/devices/virtual/block/" is exactly 23 characters, so the substr compares the whole prefix; a
  // shorter path yields a shorter piece and never matches.
  if (path.substr(0, 23) == "/devices/virtual/block/") return true;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Plain prefix matches on the last component, e.g. "loop0" or "dm-1"; "md" matches any name that
  // starts with those two letters.
  for (std::string_view prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

std::optional<TDeviceChange> ClassifyUevent(std::string_view action, std::string_view devtype,
                                            std::string_view devicePath) {
  // Partitions, whose devtype is not "disk", are dropped here; "change" and other actions fall
  // through to nullopt.
  if (devtype != "disk" || IsVirtualDevicePath(devicePath)) return std::nullopt;
  if (action == "add") return TDeviceChange::dcArrival;
  if (action == "remove") return TDeviceChange::dcRemoval;
  return std::nullopt;
}

TUdevMonitor::TUdevMonitor(std::string source) : FSource(std::move(source)) {}

TUdevMonitor::~TUdevMonitor() {
  Stop();
}

void TUdevMonitor::Start(TDeviceChangeCallback callback) {
  // A live thread means Start already ran without a Stop since.
  if (FThread.joinable()) throw EKDError("The device monitor is already running");
  if (FSource.empty()) FSource = UdevDaemonRunning() ? "udev" : "kernel";
  FUdev = NewUdev();
  FMonitor.reset(udev_monitor_new_from_netlink(FUdev.get(), FSource.c_str()));
  if (!FMonitor) RaiseSystemError(errno ? errno : EPERM);
  int rc = udev_monitor_filter_add_match_subsystem_devtype(FMonitor.get(), "block", "disk");
  if (rc >= 0) rc = udev_monitor_enable_receiving(FMonitor.get());
  if (rc < 0) {
    // The monitor is released before raising, so a failed Start leaves no half-made monitor
    // behind; FUdev is replaced by the next Start or released by Stop.
    FMonitor.reset();
    RaiseSystemError(-rc);
  }
  if (!FStopEvent.Open()) {
    const int error = errno;
    FMonitor.reset();
    RaiseSystemError(error);
  }
  FCallback = std::move(callback);
  // The thread starts last, after FCallback is set, so Run never calls an empty callback.
  FThread = std::thread([this] { Run(); });
}

void TUdevMonitor::Stop() noexcept {
  if (FThread.joinable()) {
    FStopEvent.Signal();
    FThread.join();
  }
  FMonitor.reset();
  FUdev.reset();
  FStopEvent.Close();
  FCallback = nullptr;
}

void TUdevMonitor::Run() {
  while (FStopEvent.WaitReadable(udev_monitor_get_fd(FMonitor.get()))) {
    TUdevDevicePtr device(udev_monitor_receive_device(FMonitor.get()));
    if (!device) continue;
    const char* action = udev_device_get_action(device.get());
    const char* devtype = udev_device_get_devtype(device.get());
    const char* devpath = udev_device_get_devpath(device.get());
    // libudev may return null for any of the three, and those become "" so that ClassifyUevent can
    // compare them.
    const auto change =
        ClassifyUevent(action ? action : "", devtype ? devtype : "", devpath ? devpath : "");
    if (!change) continue;
    try {
      FCallback(*change, devpath);
    } catch (...) {
      // A failing receiver must not end the watch; the next event calls it again.
    }
  }
}

}  // namespace kd
