// What the main window's page messages open. Each page of a drive (the overview, identify,
// S.M.A.R.T., Log Sense, and the maintenance pages) registers itself under the message that
// shows it; the surface test registers its window; the settings dialog its opener. The device
// bar offers a page button only for a message that something is registered for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "views/qt/KDDeviceForm.h"
#include "views/qt/KDDeviceFrame.h"

namespace kd {

// Makes the page frame for a drive inside `parent`, owned by `owner`.
using TPageFactory = std::function<TKDDeviceFrame*(QWidget* parent, const std::string& deviceName,
                                                   QWidget* owner)>;

void RegisterDevicePage(uint32_t message, TPageFactory factory);
template <class TFrame>
void RegisterDevicePage(uint32_t message) {
  RegisterDevicePage(message, [](QWidget* parent, const std::string& name, QWidget* owner) {
    return TKDDeviceFrame::CreateForDevice<TFrame>(parent, name, owner);
  });
}
// The factory of a message, or an empty one.
TPageFactory DevicePageFactory(uint32_t message);

// The surface test window (WM_SHOW_SURFACE_TEST): how to make one for a drive and how to tell
// one among the program's windows.
struct TDeviceWindowKind {
  std::function<TKDDeviceForm*(const std::string& deviceName)> Create;
  std::function<bool(const QWidget*)> IsOne;
};
void RegisterSurfaceTestWindow(TDeviceWindowKind kind);
template <class TForm>
void RegisterSurfaceTestWindow() {
  RegisterSurfaceTestWindow(TDeviceWindowKind{
      [](const std::string& name) { return TKDDeviceForm::CreateForDevice<TForm>(name); },
      [](const QWidget* w) { return dynamic_cast<const TForm*>(w) != nullptr; }});
}
const TDeviceWindowKind& SurfaceTestWindow();

// True when the message opens something: a registered page or, for WM_SHOW_SURFACE_TEST, the
// registered window.
bool PageMessageRegistered(uint32_t message);

// The settings dialog, run modally with the given owner and applied when confirmed.
using TSettingsOpener = std::function<void(QWidget* owner)>;
void RegisterSettingsDialog(TSettingsOpener opener);
const TSettingsOpener& SettingsDialog();

}  // namespace kd
