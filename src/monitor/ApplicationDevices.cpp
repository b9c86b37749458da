/*
 * Holds the registered device list in an atomic pointer that any thread may read or set; it never
 * owns the list.
 */
#include "monitor/ApplicationDevices.h"

#include <atomic>

namespace kd {
namespace {
std::atomic<TDeviceList*> gDeviceList{nullptr};
}

TDeviceList* ApplicationDeviceList() {
  return gDeviceList.load();
}

void SetApplicationDeviceList(TDeviceList* list) {
  gDeviceList.store(list);
}

}  // namespace kd
