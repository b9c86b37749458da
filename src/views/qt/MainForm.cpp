/*
 * Builds the main window: a row of five picture buttons, the device bar on the left, a panel for
 * the current page, and a status bar that shows the caption of the button under the pointer. The
 * window starts with a wait page, and SyncDeviceBar removes it once the device list has been
 * updated. SyncDeviceBar keeps the bar's items matching the device names and selects the first
 * device when none is marked. Page messages go through HandleMessage to ShowPage, which swaps the
 * single current page. The window position is read from the settings at construction and written
 * back at destruction.
 */
#include "views/qt/MainForm.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "device_model/DeviceList.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"
#include "gui/About.h"
#include "gui/Messages.h"
#include "gui/PageReports.h"
#include "gui/Wait.h"
#include "monitor/KDDevice.h"
#include "monitor/qt/HideForm.h"
#include "views/qt/IdentifyFrame.h"
#include "views/qt/LogSenseFrame.h"
#include "views/qt/MainDeviceFrame.h"
#include "views/qt/PageRegistry.h"
#include "views/qt/SmartFrame.h"

namespace kd {

namespace {

// The sizes are in pixels. Buttons are vertically centred in the panel, (57 - 33) / 2 = 12 from
// its top.
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 33;
constexpr int kButtonPanelHeight = 57;
constexpr int kDeviceBarWidth = 177;

// Button tags: the picture of a button is its tag, and tag + 1 under the pointer.
constexpr int kTagSettings = 0;
// The tags are even because each button uses two pictures, its tag and the next odd number.
constexpr int kTagAbout = 2;
constexpr int kTagMinimize = 4;
constexpr int kTagShowHelp = 6;
constexpr int kTagShowReport = 8;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// An odd index is the highlighted (orange) picture. index - index % 2 picks the button, so 5 draws
// the Minimize arrow in orange.
QPixmap DrawButtonImage(int index) {
  constexpr int kSize = 25;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const bool hot = index % 2 == 1;
  const QColor ink = hot ? QColor(255, 150, 20) : QColor(70, 110, 170);
  const QColor dark = hot ? QColor(150, 70, 0) : QColor(30, 50, 90);
  p.setPen(QPen(dark, 1.2));
  p.setBrush(ink);
  const auto symbolInCircle = [&](const QString& symbol) {
    p.drawEllipse(QRectF(2, 2, 21, 21));
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 21, 21), Qt::AlignCenter, symbol);
  };
  switch (index - index % 2) {
    case kTagSettings: {
      // A cog: eight teeth around a wheel with a hole.
      p.save();
      // save and restore undo the translation and the eight 45-degree turns, so the wheel is drawn
      // without them.
      p.translate(12.5, 12.5);
      for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-2.5, -11, 5, 6), 1, 1);
        p.rotate(45);
      }
      p.restore();
      p.drawEllipse(QPointF(12.5, 12.5), 7.5, 7.5);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
      break;
    }
    case kTagAbout:
      symbolInCircle(QStringLiteral("i"));
      break;
    case kTagShowHelp:
      symbolInCircle(QStringLiteral("?"));
      break;
    case kTagMinimize: {
      // Down into the notification area.
      QPainterPath arrow;
      arrow.moveTo(9, 3);
      arrow.lineTo(16, 3);
      arrow.lineTo(16, 11);
      arrow.lineTo(20, 11);
      arrow.lineTo(12.5, 18);
      arrow.lineTo(5, 11);
      arrow.lineTo(9, 11);
      arrow.closeSubpath();
      p.drawPath(arrow);
      p.drawRoundedRect(QRectF(3, 19.5, 19, 3.5), 1, 1);
      break;
    }
    case kTagShowReport: {
      // A page of text.
      QPainterPath page;
      page.moveTo(5, 2);
      page.lineTo(15, 2);
      page.lineTo(20, 7);
      page.lineTo(20, 23);
      page.lineTo(5, 23);
      page.closeSubpath();
      p.setBrush(Qt::white);
      p.drawPath(page);
      p.setPen(QPen(ink, 1.6));
      // Four text lines, at y 9, 12, 15 and 18.
      for (int y = 9; y <= 20; y += 3) p.drawLine(QPointF(8, y), QPointF(17, y));
      break;
    }
    default:
      break;
  }
  return pixmap;
}

}  // namespace

QIcon MainButtonImage(int index) {
  // All ten icons are drawn on the first call and kept. at() throws std::out_of_range for an index
  // outside 0 to 9.
  static std::vector<QIcon> images;
  if (images.empty()) {
    for (int i = 0; i < 10; ++i) images.emplace_back(DrawButtonImage(i));
  }
  return images.at(static_cast<size_t>(index));
}

TfrmMainForm::TfrmMainForm(QWidget* owner) : TKDBaseForm(owner) {
  // The program's main object is the hidden tray controller: this window is a top-level window
  // of its own, with its own task-bar entry.
  setWindowFlag(Qt::Window, true);
  CenterOnOwner = false;
  setMinimumSize(DesignWidth, DesignHeight);
  resize(DesignWidth, DesignHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  spnlButtons = new QFrame(this);
  spnlButtons->setObjectName(QStringLiteral("PANEL"));
  spnlButtons->setFixedHeight(kButtonPanelHeight);
  // The second argument is the left edge. PlaceButtons later shifts the last three buttons on a
  // wider window.
  ssbtnShowReport = MakeButton(kTagShowReport, 16);
  ssbtnSettings = MakeButton(kTagSettings, 136);
  ssbtnShowHelp = MakeButton(kTagShowHelp, 440);
  ssbtnAbout = MakeButton(kTagAbout, 560);
  ssbtnMinimize = MakeButton(kTagMinimize, 680);
  connect(ssbtnShowReport, &QToolButton::clicked, this,
          [this] { Guarded([this] { actSaveReportExecute(); }); });
  connect(ssbtnSettings, &QToolButton::clicked, this,
          [this] { Guarded([this] { actSettingsClickExecute(); }); });
  connect(ssbtnShowHelp, &QToolButton::clicked, this,
          [this] { Guarded([this] { actShowHelpExecute(); }); });
  connect(ssbtnAbout, &QToolButton::clicked, this,
          [this] { Guarded([this] { actAboutClickExecute(); }); });
  // Minimize is the only button not wrapped in Guarded.
  connect(ssbtnMinimize, &QToolButton::clicked, this, [this] { actMinimizeExecute(); });
  layout->addWidget(spnlButtons);

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  sfbDevices = new TKDDeviceBar(this);
  sfbDevices->setFixedWidth(kDeviceBarWidth);
  sfbDevices->TitleClick = [this](TDeviceBarItem& item) { TitleClick(item); };
  sfbDevices->CreateItemFrame = [this](TDeviceBarItem& item) {
    // Each bar item gets a frame named by the item's caption, which is the device name.
    return new TfrmDeviceBarFrame(this, item.Caption());
  };
  ppmDeviceBarMenu = new QMenu(this);
  miUpdateDeviceList = ppmDeviceBarMenu->addAction(QString());
  connect(miUpdateDeviceList, &QAction::triggered, this, [this] { miUpdateDeviceListClick(); });
  sfbDevices->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sfbDevices, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ppmDeviceBarMenu->popup(sfbDevices->mapToGlobal(at)); });
  middle->addWidget(sfbDevices);
  spnlMainDevicePanel = new QFrame(this);
  spnlMainDevicePanel->setObjectName(QStringLiteral("PANEL"));
  middle->addWidget(spnlMainDevicePanel, 1);
  layout->addLayout(middle, 1);

  ssbCaptions = new QStatusBar(this);
  ssbCaptions->setObjectName(QStringLiteral("STATUSBAR"));
  ssbCaptions->setSizeGripEnabled(false);
  layout->addWidget(ssbCaptions);

  // Position: the saved one, else centred; always wholly on the primary screen.
  const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                     : QRect(0, 0, DesignWidth, DesignHeight);
  // The default is the centred position for the design size.
  const int left = Settings->ReadInteger(Settings::MainFormLeft.Section, Settings::MainFormLeft.Key,
                                         Settings::CentredPosition(screen.width(), width()));
  const int top = Settings->ReadInteger(Settings::MainFormTop.Section, Settings::MainFormTop.Key,
                                        Settings::CentredPosition(screen.height(), height()));
  // ClampedPosition pulls a saved position back onto the screen after a screen change.
  move(ClampedPosition(left, top, size(), screen));

  // The panel is given its design size by hand before the wait page is created, because the layout
  // has not sized it yet.
  spnlMainDevicePanel->resize(DesignWidth - kDeviceBarWidth, DesignHeight - kButtonPanelHeight);
  CurrentPage = TKDBaseFrame::CreateInParent<TfrmWait>(spnlMainDevicePanel, this);
  CurrentPageMessage = 0;
  setWindowTitle(Q(TApplicationAbout().GetTitle()));
  // Nothing is selected until SyncDeviceBar or SelectDevice picks a device.
  SelectedDevice_.clear();
  UpdateView();
}

TfrmMainForm::~TfrmMainForm() {
  // The position is saved before the bar and page are torn down.
  BeginDestroy();
  Settings->WriteInteger(Settings::MainFormLeft.Section, Settings::MainFormLeft.Key, x());
  Settings->WriteInteger(Settings::MainFormTop.Section, Settings::MainFormTop.Key, y());
  // Pages and bar frames go first, while the window they belong to is whole.
  sfbDevices->CollapseAll();
  delete CurrentPage.data();
}

QPoint TfrmMainForm::ClampedPosition(int left, int top, const QSize& window, const QRect& screen) {
  // Negative coordinates are raised to 0 first, then the right and bottom edges are pulled back.
  // For example, left 1500 with an 800-wide window on a 1920-wide screen becomes 1120.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (left + window.width() > screen.width()) left = screen.width() - window.width();
  if (top + window.height() > screen.height()) top = screen.height() - window.height();
  return {left, top};
}

QToolButton* TfrmMainForm::MakeButton(int tag, int left) {
  auto* button = new QToolButton(spnlButtons);
  button->setObjectName(QStringLiteral("BUTTON"));
  // eventFilter reads the tag to swap in the highlighted picture.
  button->setProperty("tag", tag);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setIcon(MainButtonImage(tag));
  button->setIconSize(QSize(25, 25));
  button->setGeometry(left, (kButtonPanelHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  button->setFocusPolicy(Qt::NoFocus);
  // The window watches each button for Enter and Leave events.
  button->installEventFilter(this);
  return button;
}

void TfrmMainForm::PlaceButtons() {
  // The last three buttons keep their distance to the right edge.
  const int shift = spnlButtons->width() - DesignWidth;
  ssbtnShowHelp->move(440 + shift, ssbtnShowHelp->y());
  ssbtnAbout->move(560 + shift, ssbtnAbout->y());
  ssbtnMinimize->move(680 + shift, ssbtnMinimize->y());
}

void TfrmMainForm::resizeEvent(QResizeEvent* event) {
  TKDBaseForm::resizeEvent(event);
  PlaceButtons();
}

bool TfrmMainForm::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button && button->parent() == spnlButtons) {
    const int tag = button->property("tag").toInt();
    if (event->type() == QEvent::Enter) {
      button->setIcon(MainButtonImage(tag + 1));
      // The caption property is set in ApplyTexts.
      ssbCaptions->showMessage(button->property("caption").toString());
    } else if (event->type() == QEvent::Leave) {
      button->setIcon(MainButtonImage(tag));
      ssbCaptions->clearMessage();
    }
  }
  // The event is always passed on, so the buttons still get their own Enter and Leave handling.
  return TKDBaseForm::eventFilter(watched, event);
}

void TfrmMainForm::UpdateView() {
  TKDBaseForm::UpdateView();
  SyncDeviceBar();
  ApplyTexts();
}

void TfrmMainForm::ApplyTexts() {
  const auto text = [this](const char* key) {
    return Q(LangString(*Language, lng::kMainForm, key));
  };
  const std::pair<QToolButton*, const char*> captions[] = {
      {ssbtnSettings, "LNG_SETTINGS"},      {ssbtnAbout, "LNG_ABOUT"},
      {ssbtnMinimize, "LNG_MINIMIZE"},      {ssbtnShowHelp, "LNG_SHOW_HELP"},
      {ssbtnShowReport, "LNG_SAVE_REPORT"},
  };
  for (const auto& [button, key] : captions) {
    // The same text is used for the status bar caption and the tooltip.
    button->setProperty("caption", text(key));
    button->setToolTip(text(key));
  }
  miUpdateDeviceList->setText(text("LNG_UPDATE_DEVICE_LIST"));
}

void TfrmMainForm::SyncDeviceBar() {
  // Without a device list, nothing changes, not even the wait page.
  if (!Devices) return;
  TDeviceListLockGuard listLock(*Devices);
  // The wait page stays until the list reports that it has been updated. After that the panel is
  // empty until a page is shown.
  if (CurrentPage && qobject_cast<TfrmWait*>(CurrentPage.data()) && Devices->Updated()) {
    delete CurrentPage.data();
    CurrentPage = nullptr;
    CurrentPageMessage = 0;
  }
  std::vector<std::string> names;
  for (int i = 0; i < Devices->Count(); ++i) {
    TCustomDevice& drive = Devices->Items(i);
    // Each drive is locked only while its name is read.
    TDeviceLockGuard driveLock(drive);
    names.push_back(drive.GetDeviceName());
  }
  for (const std::string& name : names) {
    bool present = false;
    for (int i = 0; i < sfbDevices->Count() && !present; ++i) {
      present = sfbDevices->Item(i).Caption() == name;
    }
    if (!present) sfbDevices->Add(name);
  }
  // The index moves on only when nothing is deleted, because a deletion shifts the next item into
  // place i.
  for (int i = 0; i < sfbDevices->Count();) {
    if (std::find(names.begin(), names.end(), sfbDevices->Item(i).Caption()) == names.end()) {
      sfbDevices->Delete(i);
    } else {
      ++i;
    }
  }
  bool marked = false;
  // An image index of 0 or more marks the selected item (set in TitleClick). When no item is
  // marked, for example at the first sync, the first device is selected and its overview is shown.
  for (int i = 0; i < sfbDevices->Count(); ++i) marked |= sfbDevices->Item(i).ImageIndex() >= 0;
  if (!marked && !names.empty()) SelectDevice(names.front());
}

void TfrmMainForm::TitleClick(TDeviceBarItem& item) {
  if (item.Opened()) {
    sfbDevices->CloseItem(item);
  } else {
    sfbDevices->OpenItem(item);
  }
  // Only the clicked item keeps the selected mark.
  for (int i = 0; i < sfbDevices->Count(); ++i) sfbDevices->Item(i).SetImageIndex(-1);
  item.SetImageIndex(0);
  SendKDMessage(this, WM_SHOW_OVERVIEW, Q(item.Caption()));
}

void TfrmMainForm::SelectDevice(const std::string& deviceName) {
  if (!Devices) {
    // Only the name is remembered. It is also kept when the device is not in the list.
    SelectedDevice_ = deviceName;
    return;
  }
  TDeviceListLockGuard listLock(*Devices);
  SelectedDevice_ = deviceName;
  TCustomDevice* drive = Devices->FindByName(deviceName);
  if (!drive) return;
  TDeviceLockGuard driveLock(*drive);
  for (int i = 0; i < sfbDevices->Count(); ++i) {
    if (sfbDevices->Item(i).Caption() == deviceName) {
      TitleClick(sfbDevices->Item(i));
      // The overview is shown, but all items are left collapsed, undoing the OpenItem in
      // TitleClick.
      sfbDevices->CollapseAll();
    }
  }
}

void TfrmMainForm::ShowPage(uint32_t message, const std::string& deviceName) {
  // The same page for the same device is kept as it is. The wait page is not a device frame, so it
  // is always replaced.
  if (CurrentPage && CurrentPageMessage == message) {
    const auto* page = qobject_cast<TKDDeviceFrame*>(CurrentPage.data());
    if (page && page->DeviceName == deviceName) return;
  }
  const TDevicePage* entry = FindDevicePage(message);
  // An unknown message, or a page with no creator, leaves the current page as it is.
  if (!entry || !entry->Create) return;
  TKDDeviceFrame* page = entry->Create(spnlMainDevicePanel, deviceName, this);
  // The new page is created before the old one is deleted. The old one may be the wait page.
  delete CurrentPage.data();
  CurrentPage = page;
  CurrentPageMessage = message;
}

void TfrmMainForm::ShowSurfaceTest(const std::string& deviceName) {
  const TDeviceWindowKind& kind = SurfaceTestWindow();
  if (deviceName.empty() || !kind.Create) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const auto* form = qobject_cast<const TKDDeviceForm*>(window);
    // An open, not closing surface-test window for the same device is brought forward instead of
    // opening a second one.
    if (form && !form->Destroying() && kind.IsOne(form) && form->DeviceName == deviceName) {
      RestoreAndActivate(window);
      return;
    }
  }
  // No window is shown when Create returns null.
  if (TKDDeviceForm* form = kind.Create(deviceName)) ShowAndActivate(form);
}

bool TfrmMainForm::HandleMessage(TKDMessageEvent& message) {
  const std::string name = message.DeviceName.toStdString();
  // The surface test is a separate window, not a page, so it is handled before the page lookup.
  if (message.Message() == WM_SHOW_SURFACE_TEST) {
    ShowSurfaceTest(name);
    return true;
  }
  // Every registered page: the overview, identify, S.M.A.R.T., Log Sense, the maintenance pages.
  if (FindDevicePage(message.Message())) {
    ShowPage(message.Message(), name);
    return true;
  }
  return TKDBaseForm::HandleMessage(message);
}

void TfrmMainForm::actSaveReportExecute() {
  SaveFullReport(Devices);
}

void TfrmMainForm::actSettingsClickExecute() {
  if (const TSettingsOpener& opener = SettingsDialog()) opener(this);
}

std::string TfrmMainForm::HelpFileName() {
  // The help page lives in the same folder as the current language file.
  return (std::filesystem::path(CurrentLanguageFileName()).parent_path() / "DozavOzir.html")
      .string();
}

void TfrmMainForm::actShowHelpExecute() {
  OpenLink(QUrl::fromLocalFile(Q(HelpFileName())));
}

void TfrmMainForm::actAboutClickExecute() {
  ExecuteModal<TAboutBox>(this);
}

void TfrmMainForm::actMinimizeExecute() {
  // The window closes. The tray controller is a separate object.
  close();
}

void TfrmMainForm::miUpdateDeviceListClick() {
  // The tray controller starts the update; its completion refreshes every view.
  if (TfrmHideForm* controller = TfrmHideForm::Instance()) {
    PostKDMessage(controller, WM_UPDATE_DEVICE_LIST);
  }
}

}  // namespace kd
