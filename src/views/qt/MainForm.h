// TfrmMainForm: the window the user opens from the notification area. On the left the device
// bar lists every drive; on the right the page panel shows one page of one drive; a row of five
// image buttons on top saves the report of all drives, opens the settings, the help page and the
// about box, and closes the window; the status bar names the button under the pointer.
//
// The page panel shows the wait frame until the device list has completed its first update,
// then the overview of the selected drive, then whatever page the user picks. Pages are made
// through the page registry (PageRegistry.h) by the message that shows them.
//
// The window keeps its position in "MAIN FORM SETTINGS" and is freed when closed; the program
// goes on in the notification area.
#pragma once

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QToolButton>

#include <string>

#include "gui/KDBaseForm.h"
#include "gui/KDBaseFrame.h"
#include "gui/MainWindowHook.h"
#include "views/qt/DeviceBar.h"

namespace kd {

class TfrmMainForm : public TKDBaseForm, public IMainWindow {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 800;
  static constexpr int DesignHeight = 500;

  explicit TfrmMainForm(QWidget* owner = nullptr);
  ~TfrmMainForm() override;

  void UpdateView() override;
  // The device bar in step with the device list (runs inside UpdateView).
  void SyncDeviceBar();
  void ApplyTexts();

  // IMainWindow: shows the drive's overview, puts the marker on its item and closes every item.
  void SelectDevice(const std::string& deviceName) override;
  std::string SelectedDevice() const override { return SelectedDevice_; }

  // Shows the page of `message` for the drive, unless that very page is already shown.
  void ShowPage(uint32_t message, const std::string& deviceName);
  // Opens the drive's surface test window, or brings its open one forward.
  void ShowSurfaceTest(const std::string& deviceName);

  // The position the window opens at: the saved one (or centred), pulled back onto the screen.
  static QPoint ClampedPosition(int left, int top, const QSize& window, const QRect& screen);

  // Actions of the top buttons and the bar's menu.
  void actSaveReportExecute();
  void actSettingsClickExecute();
  void actShowHelpExecute();
  void actAboutClickExecute();
  void actMinimizeExecute();
  void miUpdateDeviceListClick();
  // The help page of the current language.
  static std::string HelpFileName();

  // The shown page and the message that made it (0 for the wait frame).
  QPointer<TKDBaseFrame> CurrentPage;
  uint32_t CurrentPageMessage = 0;

  QFrame* spnlButtons;
  QToolButton* ssbtnShowReport;
  QToolButton* ssbtnSettings;
  QToolButton* ssbtnShowHelp;
  QToolButton* ssbtnAbout;
  QToolButton* ssbtnMinimize;
  TKDDeviceBar* sfbDevices;
  QMenu* ppmDeviceBarMenu;
  QAction* miUpdateDeviceList;
  QFrame* spnlMainDevicePanel;
  QStatusBar* ssbCaptions;

 protected:
  bool HandleMessage(TKDMessageEvent& message) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TitleClick(TDeviceBarItem& item);
  QToolButton* MakeButton(int tag, int left);
  void PlaceButtons();
  std::string SelectedDevice_;
};

// The ten pictures of the top buttons (25 x 25): image tag normally, tag + 1 under the pointer.
QIcon MainButtonImage(int index);

}  // namespace kd
