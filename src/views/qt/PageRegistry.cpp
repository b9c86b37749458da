#include "views/qt/PageRegistry.h"

#include <map>

#include "views/qt/Messages.h"

namespace kd {

namespace {

std::map<uint32_t, TPageFactory>& Pages() {
  static std::map<uint32_t, TPageFactory> pages;
  return pages;
}

TDeviceWindowKind& SurfaceWindow() {
  static TDeviceWindowKind kind;
  return kind;
}

TSettingsOpener& Settings() {
  static TSettingsOpener opener;
  return opener;
}

}  // namespace

void RegisterDevicePage(uint32_t message, TPageFactory factory) {
  if (factory) {
    Pages()[message] = std::move(factory);
  } else {
    Pages().erase(message);
  }
}

TPageFactory DevicePageFactory(uint32_t message) {
  const auto found = Pages().find(message);
  return found == Pages().end() ? TPageFactory() : found->second;
}

void RegisterSurfaceTestWindow(TDeviceWindowKind kind) {
  SurfaceWindow() = std::move(kind);
}

const TDeviceWindowKind& SurfaceTestWindow() {
  return SurfaceWindow();
}

bool PageMessageRegistered(uint32_t message) {
  if (message == WM_SHOW_SURFACE_TEST) return static_cast<bool>(SurfaceWindow().Create);
  return Pages().count(message) != 0;
}

void RegisterSettingsDialog(TSettingsOpener opener) {
  Settings() = std::move(opener);
}

const TSettingsOpener& SettingsDialog() {
  return Settings();
}

}  // namespace kd
