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
#include "gui/SkinManager.h"
#include "monitor/ApplicationDevices.h"

namespace kd {
namespace {

TfrmHideForm* gInstance = nullptr;

// Seconds between updates: a hand-edited settings file may hold anything, but neither a busy
// loop nor an overflow of the timer's milliseconds may come of it.
int UpdateIntervalMs(int seconds) {
  constexpr int kLongest = std::numeric_limits<int>::max() / 1000;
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
  pmMainMenu->addSeparator();
  miClose = pmMainMenu->addAction(QStringLiteral("Close"));
  connect(miShowMainForm, &QAction::triggered, this,
          [this] { Guarded([this] { ShowMainWindow(AlarmDeviceName); }); });
  connect(miClose, &QAction::triggered, this, [] { QCoreApplication::quit(); });

  rtiTrayIcon = std::make_unique<TSummaryTrayIcon>(this);
  QString hint = QString::fromStdString(TApplicationAbout().GetTitle());
  if (const char* simulation = std::getenv("RODAR_SIMULATION"); simulation && *simulation) {
    hint += QStringLiteral(" (simulated drives)");
  }
  rtiTrayIcon->Icon().setToolTip(hint);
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
  SkinManager().Set(QString::fromStdString(skin), skin != Settings::ClassicSkin);

  DeviceList = std::move(monitor);
  SetApplicationDeviceList(DeviceList->List());
  AlarmDeviceName.clear();
  TemperatureIcons = std::make_unique<TTemperatureTrayIcons>(
      this, pmMainMenu, [this](const std::string& name) { ShowMainWindow(name); });
  UpdateTrayState({});
  rtiTrayIcon->Icon().show();

  tmrUpdateDeviceList = new QTimer(this);
  tmrUpdateDeviceList->setInterval(FirstUpdateInterval);
  connect(tmrUpdateDeviceList, &QTimer::timeout, this,
          [this] { Guarded([this] { RequestUpdate(); }); });
  tmrUpdateDeviceList->start();

  UpdateThread =
      std::make_unique<TUpdateDevicesThread>(DeviceList->Updater(), [] { BroadcastReload(); });
  UpdateThread->Start();
  UpdateThread->StartThread();
  // Disks coming and going: the news arrives on the monitor's thread and is handed on.
  DeviceList->WatchChanges([this] {
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { RequestUpdate(); }); }, Qt::QueuedConnection);
  });

  if (Settings->ReadBool(Settings::FirstRun.Section, Settings::FirstRun.Key,
                         Settings::FirstRunDefault)) {
    ShowMainWindow({});
    Settings->WriteBool(Settings::FirstRun.Section, Settings::FirstRun.Key, false);
  }
}

TfrmHideForm::~TfrmHideForm() {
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
  tmrUpdateDeviceList->setInterval(UpdateIntervalMs(Settings->ReadInteger(
      Settings::TimeValue.Section, Settings::TimeValue.Key, Settings::TimeValueDefault)));
  miShowMainForm->setText(
      QString::fromStdString(LangString(*Language, lng::kHideForm, "LNG_SHOW_MAIN_FORM")));
  miClose->setText(QString::fromStdString(LangString(*Language, lng::kHideForm, "LNG_CLOSE")));
  const std::vector<TDriveSnapshot> drives = DeviceList->Snapshot(*Settings);
  UpdateTrayState(drives);
  UpdateTemperatureIcons(drives);
}

void TfrmHideForm::UpdateTrayState(const std::vector<TDriveSnapshot>& drives) {
  std::vector<uint8_t> states;
  states.reserve(drives.size());
  for (const auto& drive : drives) states.push_back(drive.State);
  const TTraySummary summary = SummarizeDriveStates(states);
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
  TKDBaseForm* window = FindMainWindow();
  if (!window) return;
  ShowMainWindow(dynamic_cast<IMainWindow*>(window)->SelectedDevice());
  AdvancedMode = !AdvancedMode;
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
  event->ignore();
}

}  // namespace kd
