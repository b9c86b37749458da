/*
 * Tests the udev change monitor in two parts. ClassifyUevent maps an action, a devtype and a
 * device path to an arrival, a removal or nothing. A live monitor is checked for its start, stop
 * and restart order.
 */
#include "platform/linux/UdevMonitor.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/KDError.h"
#include "platform/linux/LinuxDiscovery.h"

namespace kd {
namespace {

struct TUeventCase {
  const char* Action;
  const char* Devtype;
  std::string DevicePath;
  std::optional<TDeviceChange> Expected;
};

// Only "add" and "remove" of a whole disk count. Partitions and virtual block devices such as
// loop, dm and zd are ignored, but NVMe namespaces under /devices/virtual/nvme-subsystem are still
// drives.
TEST(UdevMonitorTest, OnlyWholeDisksComingAndGoingCount) {
  const std::string sda =
      "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda";
  const TUeventCase cases[] = {
      {"add", "disk", sda, TDeviceChange::dcArrival},
      {"remove", "disk", sda, TDeviceChange::dcRemoval},
      {"change", "disk", sda, std::nullopt},
      {"bind", "disk", sda, std::nullopt},
      {"add", "partition", sda + "/sda1", std::nullopt},
      {"add", "disk", "/devices/virtual/block/loop3", std::nullopt},
      {"add", "disk", "/devices/virtual/block/dm-2", std::nullopt},
      {"remove", "disk", "/devices/virtual/block/zd0", std::nullopt},
      // NVMe namespaces of a multipath subsystem live under /devices/virtual but are drives.
      {"add", "disk", "/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1",
       TDeviceChange::dcArrival},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyUevent(c.Action, c.Devtype, c.DevicePath), c.Expected)
        << c.Action << " " << c.Devtype << " " << c.DevicePath;
  }
}

// Starting needs a netlink socket, which some environments refuse, so a failed first start skips
// the test instead of failing it. A second Start while running must throw, Stop may repeat, and
// Start works again after Stop. The call counter is never checked because no events are expected.
TEST(UdevMonitorTest, StartsStopsAndRestarts) {
  auto monitor = TLinuxDeviceSystem().CreateChangeMonitor();
  ASSERT_NE(monitor, nullptr);
  std::atomic<int> calls{0};
  try {
    monitor->Start([&](TDeviceChange, const std::string&) { ++calls; });
  } catch (const EKDError& e) {
    GTEST_SKIP() << "no netlink here: " << e.what();
  }
  EXPECT_THROW(monitor->Start([](TDeviceChange, const std::string&) {}), EKDError);
  monitor->Stop();
  monitor->Stop();  // idempotent
  monitor->Start([&](TDeviceChange, const std::string&) { ++calls; });
  // Destruction stops the running monitor and joins its thread.
}

}  // namespace
}  // namespace kd
