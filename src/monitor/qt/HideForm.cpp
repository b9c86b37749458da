/*
 * A hidden top-level form that owns the program's notification-area presence: the summary tray
 * icon and its menu, per-drive temperature icons, the hot key, the periodic update timer and the
 * device-list update thread. The timer, disk-change news and WM_UPDATE_DEVICE_LIST all lead to
 * RequestUpdate; the update thread refreshes the list and broadcasts a reload, which calls
 * UpdateView. UpdateView takes a single snapshot of all drives and passes it to the tray summary,
 * the temperature icons and the health notifications in turn. The destructor takes these parts
 * down in an order that keeps callbacks from reaching destroyed objects.
 */
#include "monitor/qt/HideForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"
#include "gui/About.h"
#include "gui/BroadcastReload.h"
#include "gui/MainWindowHook.h"
#include "gui/Messages.h"
#include "gui/DesktopNotifications.h"
#include "gui/QtTranslations.h"
#include "gui/SkinManager.h"
#include "monitor/ApplicationDevices.h"

namespace kd {
namespace {

// The title, and whether the drives are simulated.
QString BaseTrayHint() {
  QString hint = QString::fromStdString(TApplicationAbout().GetTitle());
  // Any non-empty value of the variable marks the hint; an empty value counts as unset.
  if (const char* simulation = std::getenv("RODAR_SIMULATION"); simulation && *simulation) {
    hint += QStringLiteral(" (simulated drives)");
  }
  return hint;
}

// Set by the constructor and cleared only by the destructor of that same instance.
TfrmHideForm* gInstance = nullptr;

// Seconds between updates: a hand-edited settings file may hold anything, but neither a busy
// loop nor an overflow of the timer's milliseconds may come of it.
int UpdateIntervalMs(int seconds) {
  // The largest second count whose product with 1000 still fits in an int.
  constexpr int kLongest = std::numeric_limits<int>::max() / 1000;
  // For example 0 or -5 gives 1000 ms, and a huge value gives kLongest * 1000 instead of
  // overflowing.
  return std::clamp(seconds, 1, kLongest) * 1000;
}

}  // namespace

TfrmHideForm::TfrmHideForm(std::unique_ptr<IDriveMonitor> monitor) : TKDBaseForm(nullptr) {
  gInstance = this;
  setWindowTitle(QString::fromLatin1(HIDE_FORM_CAPTION));
  setObjectName(QStringLiteral("TfrmHideForm"));
  // No task bar entry: the program lives in the notification area.
  setWindowFlag(Qt::Tool);

  AdvancedMode = false;
  HotKey = std::make_unique<THotKey>([this] { HotKeyPressed(); }, this);

  pmMainMenu = new QMenu(this);
  miShowMainForm = pmMainMenu->addAction(QStringLiteral("Show"));
  // The hot key's twin, for desktops where no key reaches the program (Wayland, a key taken by
  // another program).
  miAdvancedMode = pmMainMenu->addAction(QStringLiteral("SCSI advanced mode"));
  miAdvancedMode->setCheckable(true);
  pmMainMenu->addSeparator();
  miClose = pmMainMenu->addAction(QStringLiteral("Close"));
  connect(miShowMainForm, &QAction::triggered, this,
          [this] { Guarded([this] { ShowMainWindow(AlarmDeviceName); }); });
  connect(miAdvancedMode, &QAction::triggered, this,
          [this](bool on) { Guarded([this, on] { SetAdvancedMode(on); }); });
  // The only way out of the program: closeEvent ignores a window close.
  connect(miClose, &QAction::triggered, this, [] { QCoreApplication::quit(); });

  rtiTrayIcon = std::make_unique<TSummaryTrayIcon>(this);
  rtiTrayIcon->Icon().setToolTip(BaseTrayHint());
  rtiTrayIcon->Icon().setContextMenu(pmMainMenu);
  connect(&rtiTrayIcon->Icon(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Any button; the right one also opens the menu.
            if (reason == QSystemTrayIcon::Context) return;
            Guarded([this] { ShowMainWindow(AlarmDeviceName); });
          });

  const std::string skin = Settings->ReadString(
      Settings::CurrentSkin.Section, Settings::CurrentSkin.Key, Settings::CurrentSkinDefault);
  SkinManager().SetSkinDirectory(QString::fromStdString(ProgramDirectory()) + "Skins");
  // The second argument is true for every skin except the classic one.
  SkinManager().Set(QString::fromStdString(skin), skin != Settings::ClassicSkin);

  // Must come before the list is published and before the temperature icons and tray state are
  // built, since both use it.
  DeviceList = std::move(monitor);
  SetApplicationDeviceList(DeviceList->List());
  AlarmDeviceName.clear();
  TemperatureIcons = std::make_unique<TTemperatureTrayIcons>(
      this, pmMainMenu, [this](const std::string& name) { ShowMainWindow(name); });
  // An empty list gives the "none" summary and no alarm drive until the first snapshot.
  UpdateTrayState({});
  rtiTrayIcon->Icon().show();

  tmrUpdateDeviceList = new QTimer(this);
  // The first interval only; UpdateView replaces it with the interval from the settings.
  tmrUpdateDeviceList->setInterval(FirstUpdateInterval);
  connect(tmrUpdateDeviceList, &QTimer::timeout, this,
          [this] { Guarded([this] { RequestUpdate(); }); });
  tmrUpdateDeviceList->start();

  UpdateThread =
      std::make_unique<TUpdateDevicesThread>(DeviceList->Updater(), [] { BroadcastReload(); });
  // Start brings up the worker; StartThread then asks for a first run at once instead of waiting
  // for the timer.
  UpdateThread->Start();
  UpdateThread->StartThread();
  // Disks coming and going: the news arrives on the monitor's thread and is handed on.
  DeviceList->WatchChanges([this] {
    // The change callback arrives on the monitor's thread, so the request is queued to run on the
    // form's thread.
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { RequestUpdate(); }); }, Qt::QueuedConnection);
  });

  // On the first run of the program the main window opens once, and the flag is cleared so later
  // starts stay in the tray.
  if (Settings->ReadBool(Settings::FirstRun.Section, Settings::FirstRun.Key,
                         Settings::FirstRunDefault)) {
    ShowMainWindow({});
    Settings->WriteBool(Settings::FirstRun.Section, Settings::FirstRun.Key, false);
  }
}

TfrmHideForm::~TfrmHideForm() {
  // Teardown order matters: watching stops first so no queued change asks a dying thread for an
  // update, and the update thread is destroyed before the list it updates is unpublished and
  // freed.
  BeginDestroy();
  rtiTrayIcon->StopAnimation();
  DeviceList->StopWatching();
  UpdateThread.reset();
  SetApplicationDeviceList(nullptr);
  DeviceList.reset();
  TemperatureIcons.reset();
  rtiTrayIcon.reset();
  HotKey.reset();
  if (gInstance == this) gInstance = nullptr;
}

TfrmHideForm* TfrmHideForm::Instance() {
  return gInstance;
}

void TfrmHideForm::UpdateView() {
  TKDBaseForm::UpdateView();
  // Qt's standard dialogs speak the program's language (a change of language included).
  LoadQtTranslations();
  // Re-read at each view update, so a changed interval in the settings takes effect without a
  // restart.
  tmrUpdateDeviceList->setInterval(UpdateIntervalMs(Settings->ReadInteger(
      Settings::TimeValue.Section, Settings::TimeValue.Key, Settings::TimeValueDefault)));
  miShowMainForm->setText(
      QString::fromStdString(LangString(*Language, lng::kHideForm, "LNG_SHOW_MAIN_FORM")));
  miClose->setText(QString::fromStdString(LangString(*Language, lng::kHideForm, "LNG_CLOSE")));
  miAdvancedMode->setText(QString::fromStdString(Language->ReadString(
      lng::kHideForm, "LNG_ADVANCED_MODE", LanguageDefault::AdvancedModeMenu)));
  // A single snapshot feeds all three consumers below, so the tray, the icons and the
  // notifications agree on each drive's state.
  const std::vector<TDriveSnapshot> drives = DeviceList->Snapshot(*Settings);
  UpdateTrayState(drives);
  UpdateTemperatureIcons(drives);
  NotifyHealthChanges(drives);
}

void TfrmHideForm::NotifyHealthChanges(const std::vector<TDriveSnapshot>& drives) {
  // Before the first update every drive reads "no judgement", which says nothing.
  if (!HealthNotices) {
    // The states reported in the last run are not reported again.
    std::map<std::string, uint8_t> known;
    const std::string section(Settings::NotifiedStatesSection);
    for (const std::string& name : Settings->ReadSection(section)) {
      const int state = Settings->ReadInteger(section, name, 0);
      // Values outside 1..255 are ignored; for example 0 or 300 never enter the known map.
      if (state > 0 && state < 256) known[name] = static_cast<uint8_t>(state);
    }
    HealthNotices = std::make_unique<THealthNotices>(std::move(known));
  }
  std::vector<std::pair<std::string, uint8_t>> states;
  states.reserve(drives.size());
  for (const TDriveSnapshot& drive : drives) states.emplace_back(drive.DeviceName, drive.State);
  // Copied before Update so that the persisted states can be compared with the new ones.
  const std::map<std::string, uint8_t> before = HealthNotices->Known();
  const std::vector<THealthNotice> notices = HealthNotices->Update(states);
  if (HealthNotices->Known() != before) {
    const std::string section(Settings::NotifiedStatesSection);
    for (const auto& [name, state] : HealthNotices->Known()) {
      const auto old = before.find(name);
      // Writes only names whose state is new or changed; entries absent from the known map are
      // left in the file untouched.
      if (old == before.end() || old->second != state) Settings->WriteInteger(section, name, state);
    }
  }
  // States are persisted even when desktop notifications are off, so turning them on later does
  // not replay old changes.
  if (notices.empty() || !Settings->ReadBool(Settings::DesktopNotificationsEnable.Section,
                                             Settings::DesktopNotificationsEnable.Key,
                                             Settings::DesktopNotificationsEnableDefault)) {
    return;
  }
  const auto text = [this](const std::string& key) {
    return QString::fromStdString(LangString(*Language, lng::kHideForm, key));
  };
  for (const THealthNotice& notice : notices) {
    const char* summaryKey = notice.Kind == THealthNoticeKind::hnWorse ? "LNG_NOTICE_WORSE"
                             : notice.Kind == THealthNoticeKind::hnArrivedBad
                                 ? "LNG_NOTICE_ARRIVED"
                                 : "LNG_NOTICE_RECOVERED";
    // The reason is looked up by name; a drive missing from the snapshot gets an empty reason.
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const TDriveSnapshot& d) {
      return d.DeviceName == notice.DeviceName;
    });
    const std::string body =
        HealthNoticeBody(notice, drive != drives.end() ? drive->LocalReason : std::string());
    // The last argument is true for states whose severity is 3 or more.
    SendDesktopNotification(text(summaryKey), QString::fromStdString(body),
                            THealthNotices::Severity(notice.State) >= 3);
  }
}

std::string TfrmHideForm::HealthNoticeBody(const THealthNotice& notice,
                                           const std::string& localReason) const {
  std::string body =
      notice.DeviceName + ": " +
      LangString(*Language, lng::kHideForm, "LNG_NOTICE_STATE_" + std::to_string(notice.State));
  // A recovered drive has nothing left to explain.
  if (!localReason.empty() && THealthNotices::Severity(notice.State) > 0) {
    body += "\n" + localReason;
  }
  return body;
}

void TfrmHideForm::UpdateTrayState(const std::vector<TDriveSnapshot>& drives) {
  std::vector<uint8_t> states;
  states.reserve(drives.size());
  for (const auto& drive : drives) states.push_back(drive.State);
  // The hint names each drive that is not good, and each drive left asleep.
  QString hint = BaseTrayHint();
  for (const auto& drive : drives) {
    // The reason in the user's language where the drive gives one, under the state's text.
    std::string line = drive.LocalReason.empty()
                           ? drive.Reason
                           : LangString(*Language, lng::kHideForm,
                                        "LNG_NOTICE_STATE_" + std::to_string(drive.State)) +
                                 ": " + drive.LocalReason;
    // An unread standby drive shows only that fact; a drive in known standby keeps its reason with
    // the standby text appended, for example "reason (standby)".
    if (drive.StandbyNotRead) {
      line = LangString(*Language, lng::kMainDeviceFrame, "LNG_DEVICE_STANDBY_NOT_READ");
    } else if (drive.Standby) {
      const std::string standby =
          LangString(*Language, lng::kMainDeviceFrame, "LNG_DEVICE_IN_STANDBY");
      line = line.empty() ? standby : line + " (" + standby + ")";
    }
    // Drives with nothing to report add no line to the hint.
    if (!line.empty()) hint += QString::fromStdString("\n" + drive.DeviceName + ": " + line);
  }
  rtiTrayIcon->Icon().setToolTip(hint);
  const TTraySummary summary = SummarizeDriveStates(states);
  // With no alarm drive (good or none) the name is empty, and later clicks pass that empty name to
  // ShowMainWindow.
  AlarmDeviceName = summary.AlarmIndex >= 0 ? drives[summary.AlarmIndex].DeviceName : std::string();
  rtiTrayIcon->SetState(summary.State);
}

void TfrmHideForm::UpdateTemperatureIcons(const std::vector<TDriveSnapshot>& drives) {
  TemperatureIcons->Update(drives);
}

void TfrmHideForm::RequestUpdate() {
  UpdateThread->RequestUpdate();
}

void TfrmHideForm::ShowMainWindow(const std::string& deviceName) {
  // An open main window is reused: it selects the drive and comes to the front.
  if (TKDBaseForm* window = FindMainWindow()) {
    dynamic_cast<IMainWindow*>(window)->SelectDevice(deviceName);
    RestoreAndActivate(window);
    return;
  }
  if (TKDBaseForm* window = CreateMainWindow()) {
    if (auto* main = dynamic_cast<IMainWindow*>(window)) main->SelectDevice(deviceName);
    ShowAndActivate(window);
  }
}

void TfrmHideForm::HotKeyPressed() {
  // The hot key is ignored while no main window is open.
  if (!FindMainWindow()) return;
  SetAdvancedMode(!AdvancedMode);
}

void TfrmHideForm::SetAdvancedMode(bool on) {
  AdvancedMode = on;
  miAdvancedMode->setChecked(on);
  // The device bar decides a drive's page buttons when it opens the drive: the main window
  // selects its drive again, so the caching page's button comes or goes at once.
  if (TKDBaseForm* window = FindMainWindow()) {
    // Selecting the current drive again makes the device bar rebuild its page buttons under the
    // new mode.
    ShowMainWindow(dynamic_cast<IMainWindow*>(window)->SelectedDevice());
  }
  const std::string_view key = AdvancedMode ? "LNG_ADVANCED_MODE_ON" : "LNG_ADVANCED_MODE_OFF";
  const std::string_view fallback =
      AdvancedMode ? LanguageDefault::AdvancedModeOn : LanguageDefault::AdvancedModeOff;
  ShowMessage(Language->ReadString(lng::kHideForm, key, fallback));
}

bool TfrmHideForm::HandleMessage(TKDMessageEvent& message) {
  switch (message.Message()) {
    case WM_SHOW_MAIN_WINDOW:
      ShowMainWindow(AlarmDeviceName);
      return true;
    case WM_UPDATE_DEVICE_LIST:
      RequestUpdate();
      return true;
    default:
      return TKDBaseForm::HandleMessage(message);
  }
}

void TfrmHideForm::closeEvent(QCloseEvent* event) {
  // Closing the hidden form is refused so the program stays in the tray; the Close menu action
  // quits instead.
  event->ignore();
}

}  // namespace kd
