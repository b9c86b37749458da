/*
 * Keeps one process-wide IIniService factory behind a mutex, set by SetIniServiceFactory and used
 * by CreateIniService.
 */
#include "foundation/IniService.h"

#include <mutex>

namespace kd {
namespace {
std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
TIniServiceFactory& Factory() {
  static TIniServiceFactory f;
  return f;
}
}  // namespace

void SetIniServiceFactory(TIniServiceFactory factory) {
  std::lock_guard lock(FactoryMutex());
  Factory() = std::move(factory);
}

std::unique_ptr<IIniService> CreateIniService() {
  TIniServiceFactory f;
  {
    std::lock_guard lock(FactoryMutex());
    // Copied, so the factory runs unlocked; nullptr while none is set.
    f = Factory();
  }
  return f ? f() : nullptr;
}

}  // namespace kd
