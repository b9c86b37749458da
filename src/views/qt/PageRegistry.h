// What the main window can show for a drive, registered by the views that provide it.
//
// A device page is identified by the message that shows it (WM_SHOW_OVERVIEW, WM_SHOW_SMART,
// WM_SHOW_SELF_TEST, ...). Its entry says
//   - CaptionKey: the key of its device bar button in "DEVICE BAR FRAME" (empty: no button;
//     the overview opens with a click on the drive's title);
//   - Offered: whether a drive offers the page. The device bar asks once, when a drive's item
//     opens, with the device list and the drive locked; an empty condition offers it always;
//   - Create: makes the page frame for a drive inside the page panel.
// The device bar shows the buttons of the registered pages in one fixed order: identify,
// S.M.A.R.T., NVMe health log, self-test, ATA features, Log Sense, SCSI caching, then pages it does
// not know in the order they were registered, and the surface test last.
//
// The surface test is a window of its own per drive (RegisterSurfaceTestWindow); the settings
// dialog is run through RegisterSettingsDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/KDDeviceForm.h"
#include "gui/KDDeviceFrame.h"

namespace kd {

class TKDDevice;

// Makes the page frame for a drive inside `parent`, owned by `owner` (the main window).
using TPageFactory =
    std::function<TKDDeviceFrame*(QWidget* parent, const std::string& deviceName, QWidget* owner)>;
using TPageCondition = std::function<bool(TKDDevice& drive)>;

struct TDevicePage {
  uint32_t Id = 0;
  std::string CaptionKey;
  TPageCondition Offered;
  TPageFactory Create;
};

// Adds the page, or replaces the entry with the same Id. An entry without Create removes it.
void RegisterDevicePage(TDevicePage page);

// The usual factory: a frame of class TFrame made with CreateForDevice.
template <class TFrame>
TPageFactory PageFactory() {
  return [](QWidget* parent, const std::string& name, QWidget* owner) -> TKDDeviceFrame* {
    return TKDDeviceFrame::CreateForDevice<TFrame>(parent, name, owner);
  };
}

// The entry of a page, or null.
const TDevicePage* FindDevicePage(uint32_t id);
// Every page that has a device bar button, in the bar's order (the surface test not included).
std::vector<const TDevicePage*> DeviceBarPages();

// When each page of the program is offered (the drive locked):
// S.M.A.R.T.: the attributes were read.
bool SmartPageOffered(TKDDevice& drive);
// Self-test: the attributes were read and IDENTIFY reports the S.M.A.R.T. self-test; for an
// NVMe drive, the controller runs device self-tests.
bool SelfTestPageOffered(TKDDevice& drive);
// NVMe health log: the drive is an NVMe drive whose health log was read.
bool NVMeHealthPageOffered(TKDDevice& drive);
// ATA features: the IDENTIFY data was read.
bool FeaturesPageOffered(TKDDevice& drive);
// Log Sense: at least one log parameter was read.
bool LogSensePageOffered(TKDDevice& drive);
// SCSI caching: log parameters were read and the tray controller is in the SCSI advanced mode.
bool CachingPageOffered(TKDDevice& drive);

// The surface test window (WM_SHOW_SURFACE_TEST): how to make one for a drive and how to tell
// one among the program's windows. Its button is offered for every drive that is found.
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

// The settings dialog, run modally with the given owner and applied when confirmed.
using TSettingsOpener = std::function<void(QWidget* owner)>;
void RegisterSettingsDialog(TSettingsOpener opener);
const TSettingsOpener& SettingsDialog();

}  // namespace kd
