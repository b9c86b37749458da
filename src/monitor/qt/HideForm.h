// TfrmHideForm: the hidden tray controller, the heart of the running program. It is never
// shown. It owns the device list (through its drive monitor) and the update thread, keeps the
// summary icon and the temperature icons in the notification area, decides when the drives are
// read again (at start, every "TIME_VALUE" seconds, when a disk arrives or goes, and when the
// main window asks), opens the main window, and holds the SCSI advanced mode that Ctrl+Alt+F12
// toggles.
//
// Every refresh (WM_REFRESH_VIEWS, after each update and each settings or language change)
// re-reads the interval and the menu texts and recomputes the icons from one snapshot of the
// drives, so the icons always show the state of the last complete update.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "gui/KDBaseForm.h"
#include "monitor/HealthNotices.h"
#include "monitor/TraySummary.h"
#include "monitor/UpdateDevicesThread.h"
#include "monitor/qt/HotKey.h"
#include "monitor/qt/TrayIcons.h"

namespace kd {

inline constexpr const char* HIDE_FORM_CAPTION = "Keldor Hide Form";

class TfrmHideForm : public TKDBaseForm {
  Q_OBJECT

 public:
  // Interval of the update timer until the first refresh sets it from the settings.
  static constexpr int FirstUpdateInterval = 10000;

  explicit TfrmHideForm(std::unique_ptr<IDriveMonitor> monitor);
  ~TfrmHideForm() override;

  // The running program's controller, or nullptr.
  static TfrmHideForm* Instance();

  void UpdateView() override;
  // Brings up the main window (creating it when none is open) with the drive selected.
  void ShowMainWindow(const std::string& deviceName);
  // Recomputes the summary icon and the temperature icons from the drives.
  void UpdateTrayState(const std::vector<TDriveSnapshot>& drives);
  void UpdateTemperatureIcons(const std::vector<TDriveSnapshot>& drives);
  // Desktop notifications of drives whose health got worse, arrived bad or recovered (when the
  // warnings page's switch is on); the reported states are kept in the settings file.
  void NotifyHealthChanges(const std::vector<TDriveSnapshot>& drives);
  // A notification's text: the drive, its new state and, where the drive gives one in the
  // user's language (`localReason`), why.
  std::string HealthNoticeBody(const THealthNotice& notice, const std::string& localReason) const;
  // Starts a device-list update now (dropped while one runs).
  void RequestUpdate();
  // Ctrl+Alt+F12: with a main window open, toggles the advanced mode and says so.
  void HotKeyPressed();
  // Switches the advanced mode on or off and says so.
  void SetAdvancedMode(bool on);

  std::string AlarmDeviceName;
  // Offers the SCSI caching page in the device bar; lives only for the process.
  bool AdvancedMode = false;

  QMenu* pmMainMenu;
  QAction* miShowMainForm;
  QAction* miAdvancedMode;
  QAction* miClose;
  QTimer* tmrUpdateDeviceList;
  std::unique_ptr<TSummaryTrayIcon> rtiTrayIcon;
  std::unique_ptr<TTemperatureTrayIcons> TemperatureIcons;
  std::unique_ptr<IDriveMonitor> DeviceList;
  std::unique_ptr<TUpdateDevicesThread> UpdateThread;

 protected:
  bool HandleMessage(TKDMessageEvent& message) override;
  // The controller lives until the program ends; closing it does nothing.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<THotKey> HotKey;
  std::unique_ptr<THealthNotices> HealthNotices;
};

}  // namespace kd
