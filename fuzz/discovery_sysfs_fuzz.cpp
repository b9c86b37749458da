// Text the kernel serves through sysfs and procfs: the mount table, uevent files, VPD page 80h,
// device paths and the names compared while sorting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/LinuxDiscovery.h"
#include "platform/linux/LinuxVolumes.h"
#include "platform/linux/Sysfs.h"
#include "platform/linux/UdevMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace kd;

  for (const auto& entry : ParseMountInfo(text)) {
    if (entry.MountPoint.size() > size) __builtin_trap();
  }
  sysfs::ParseUevent(text);
  ParseUnitSerialPage(text);
  UnescapeUdevValue(text);
  sysfs::ParseUnsigned(text, 16);
  const bool devicePath = sysfs::IsDevicePath(text);
  if (devicePath && text.find("/../") != std::string_view::npos) __builtin_trap();
  ClassifyUevent("add", "disk", text);

  // The sort order is a strict weak order: never both a < b and b < a.
  const size_t half = size / 2;
  const auto a = text.substr(0, half), b = text.substr(half);
  if (sysfs::NaturalLess(a, b) && sysfs::NaturalLess(b, a)) __builtin_trap();
  if (sysfs::NaturalLess(a, a)) __builtin_trap();
  return 0;
}
