/*
 * Drives TfrmHideForm through a fake monitor and a fake main window. Each test sets drive
 * snapshots, then either calls UpdateView directly or lets the form's timer and update thread run.
 * It then checks the summary tray icon's tag and blinking, the temperature icons bound to each
 * drive, the advanced-mode hot key and menu entry, the main window at first run, and the hint and
 * notification texts in the user's language. The fixture collects notices in a list and installs
 * the main-thread wake around each form's life.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LanguageTables.h"
#include "gui/GuiTestSupport.h"
#include "gui/MainThreadWake.h"
#include "gui/MainWindowHook.h"
#include "gui/Messages.h"
#include "monitor/qt/HideForm.h"

namespace kd {

// The drives as the test wants them, and a device list whose updates are only counted.
class TFakeMonitor : public IDriveMonitor, public IDeviceListUpdate {
 public:
  // The fake serves as its own updater, so Updates counts every update the form triggers, from any
  // source.
  IDeviceListUpdate& Updater() override { return *this; }
  std::vector<TDriveSnapshot> Snapshot(TKDIniFile&) override {
    // Lock pairs with Set, so a snapshot never copies Drives while the test is replacing it.
    std::lock_guard<std::mutex> lock(Lock);
    return Drives;
  }
  // No real device list exists here; the form gets null.
  TDeviceList* List() override { return nullptr; }
  // Changed keeps the form's hot-plug callback, which the update test later fires from another
  // thread.
  void WatchChanges(std::function<void()> changed) override { Changed = std::move(changed); }
  void StopWatching() override { Changed = nullptr; }
  // Updates are only counted; what a refresh shows always comes from Set.
  void Update() override { ++Updates; }
  void Terminate() override {}

  void Set(std::vector<TDriveSnapshot> drives) {
    std::lock_guard<std::mutex> lock(Lock);
    Drives = std::move(drives);
  }

  std::mutex Lock;
  std::vector<TDriveSnapshot> Drives;
  std::function<void()> Changed;
  std::atomic<int> Updates{0};
};

// Made by the registered factory; it records every SelectDevice call so tests can see which drive
// the form asked it to select.
class TFakeMainWindow : public TKDBaseForm, public IMainWindow {
 public:
  void SelectDevice(const std::string& name) override {
    Selected = name;
    Selections.push_back(name);
  }
  std::string SelectedDevice() const override { return Selected; }
  std::string Selected;
  std::vector<std::string> Selections;
};

namespace {

using guitest::ProcessEventsUntil;

// Drive objects only need distinct addresses.
const int kDrives[3] = {};
// References into one zeroed array give three distinct addresses that serve as drive bindings;
// only their identity matters.
const int& kDriveA = kDrives[0];
const int& kDriveB = kDrives[1];
const int& kDriveC = kDrives[2];

// A temperature of 0 means the drive reports none, so it gets no temperature icon (drive B in the
// icon test).
TDriveSnapshot Drive(const int& object, const char* name, uint8_t state, int temperature = 0,
                     bool show = false, int32_t color = 0) {
  TDriveSnapshot drive;
  drive.Binding = &object;
  drive.DeviceName = name;
  drive.State = state;
  drive.Temperature = temperature;
  drive.ShowTemperatureIcon = show;
  drive.TemperatureIconColor = color;
  return drive;
}

class HideForm : public guitest::TGuiTest {
 protected:
  void SetUp() override {
    guitest::TGuiTest::SetUp();
    // Notices land in Messages instead of being shown, so tests can compare their texts.
    SetMessageDisplay([this](const std::string& text) { Messages.push_back(text); });
    InstallMainThreadWake();
  }
  void TearDown() override {
    // The form is freed first, while the factory and the main-thread wake it may use are still
    // installed.
    Form.reset();
    RegisterMainWindowFactory(nullptr);
    RemoveMainThreadWake();
    SetMessageDisplay(nullptr);
    guitest::TGuiTest::TearDown();
  }
  // Monitor keeps a raw pointer taken before ownership moves into the form; it is valid only while
  // Form lives.
  TfrmHideForm& Create() {
    auto monitor = std::make_unique<TFakeMonitor>();
    Monitor = monitor.get();
    Form = std::make_unique<TfrmHideForm>(std::move(monitor));
    return *Form;
  }
  void RegisterMainWindow() {
    // Every window the factory makes is stored in MainWindow; it stays null until the form asks
    // for one.
    RegisterMainWindowFactory([this] {
      MainWindow = new TFakeMainWindow();
      return MainWindow;
    });
  }
  // Refreshes synchronously through UpdateView, bypassing the timer and the update thread.
  void Refresh(std::vector<TDriveSnapshot> drives) {
    Monitor->Set(std::move(drives));
    Form->UpdateView();
  }

  std::unique_ptr<TfrmHideForm> Form;
  TFakeMonitor* Monitor = nullptr;
  TFakeMainWindow* MainWindow = nullptr;
  std::vector<std::string> Messages;
};

TEST_F(HideForm, SummaryIconFollowsTheWorstDrive) {
  TfrmHideForm& form = Create();
  // Before any update the icon already shows tag 3, the same as the "no drives" case.
  EXPECT_EQ(form.rtiTrayIcon->Tag(), 3);  // the list is empty until the first update
  // Read from the cases: danger gives tag 2 blinking every 250 ms, a warning gives tag 1 every 500
  // ms, good gives a steady tag 0, and no drives a steady tag 3.
  struct TCase {
    const char* Title;
    std::vector<TDriveSnapshot> Drives;
    int Tag;
    int Interval;  // 0: steady
    const char* Alarm;
  } cases[] = {
      {"no drives", {}, 3, 0, ""},
      {"warning then danger",
       {Drive(kDriveA, "WARN 1", 2), Drive(kDriveB, "DANGER 2", 3)},
       2,
       250,
       "DANGER 2"},
      {"danger then warning: still danger",
       {Drive(kDriveA, "DANGER 2", 3), Drive(kDriveB, "WARN 1", 2)},
       2,
       250,
       "DANGER 2"},
      {"not judged beside good",
       {Drive(kDriveA, "SCSI 1", 0), Drive(kDriveB, "ATA 2", 1)},
       0,
       0,
       ""},
      {"too hot", {Drive(kDriveA, "ATA 2", 1), Drive(kDriveB, "HOT 3", 4)}, 1, 500, "HOT 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    Refresh(c.Drives);
    EXPECT_EQ(form.rtiTrayIcon->Tag(), c.Tag);
    EXPECT_EQ(form.rtiTrayIcon->Animating(), c.Interval != 0);
    if (c.Interval) {
      EXPECT_EQ(form.rtiTrayIcon->AnimationInterval(), c.Interval);
    }
    // AlarmDeviceName is the first drive in the worst state, as with AlarmIndex; it is empty when
    // nothing is alarming.
    EXPECT_EQ(form.AlarmDeviceName, c.Alarm);
  }
}

TEST_F(HideForm, AnUnchangedStateDoesNotRestartTheBlinking) {
  TfrmHideForm& form = Create();
  Refresh({Drive(kDriveA, "WARN 1", 2)});
  // Advancing one frame makes a restart of the blinking visible as a return to frame 0.
  form.rtiTrayIcon->NextFrame();
  ASSERT_EQ(form.rtiTrayIcon->Frame(), 1);
  // State 5 is also a warning, so the summary and the running animation stay untouched.
  Refresh({Drive(kDriveA, "WARN 1", 5)});  // another reason, same summary
  EXPECT_EQ(form.rtiTrayIcon->Frame(), 1);
  EXPECT_TRUE(form.rtiTrayIcon->Animating());
  // Danger changes the summary: blinking restarts at frame 0 with the faster danger period.
  Refresh({Drive(kDriveA, "WARN 1", 3)});
  EXPECT_EQ(form.rtiTrayIcon->Frame(), 0);
  EXPECT_EQ(form.rtiTrayIcon->AnimationInterval(), 250);
}

TEST_F(HideForm, TemperatureIconsStayBoundToTheirDrivesAndSurplusOnesGo) {
  TfrmHideForm& form = Create();
  auto entries = [&] { return form.TemperatureIcons->Entries(); };
  Refresh({Drive(kDriveA, "A", 1, 41, true, 0x0000FF), Drive(kDriveB, "B", 1, 0, true),
           Drive(kDriveC, "C", 1, 35, false)});
  // Only drives that report a temperature get an entry; C's entry exists but stays hidden because
  // its switch is off.
  ASSERT_EQ(entries().size(), 2u);  // B reports no temperature
  EXPECT_EQ(entries()[0].Binding, &kDriveA);
  EXPECT_EQ(entries()[0].Icon->toolTip(), "A");
  EXPECT_TRUE(entries()[0].Icon->isVisible());
  EXPECT_EQ(entries()[1].Binding, &kDriveC);
  EXPECT_FALSE(entries()[1].Icon->isVisible());

  // Switched off: hidden, still bound.
  QSystemTrayIcon* iconOfA = entries()[0].Icon;
  // Switching the icon off hides A's icon but keeps the same QSystemTrayIcon object, still bound
  // to A.
  Refresh({Drive(kDriveA, "A", 1, 42, false), Drive(kDriveC, "C", 1, 35, false)});
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[0].Icon, iconOfA);
  EXPECT_EQ(entries()[0].Binding, &kDriveA);
  EXPECT_FALSE(entries()[0].Icon->isVisible());

  // A gone: the first icon now belongs to C, the surplus one is freed.
  Refresh({Drive(kDriveC, "C", 1, 36, true)});
  // Entries are reused in order: with A gone, the first icon is rebound to C, retitled and shown,
  // and the second is freed.
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].Binding, &kDriveC);
  EXPECT_EQ(entries()[0].Icon->toolTip(), "C");
  EXPECT_TRUE(entries()[0].Icon->isVisible());

  // An empty drive list frees every temperature icon.
  Refresh({});
  EXPECT_TRUE(entries().empty());
}

TEST_F(HideForm, HotKeyWithoutMainWindowDoesNothing) {
  TfrmHideForm& form = Create();
  RegisterMainWindow();
  // With no main window open, the hot key is ignored: no toggle, no notice, and the factory is
  // never called.
  form.HotKeyPressed();
  EXPECT_FALSE(form.AdvancedMode);
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(MainWindow, nullptr);
}

TEST_F(HideForm, HotKeyWithMainWindowTogglesTheAdvancedModeAndSaysSo) {
  TfrmHideForm& form = Create();
  RegisterMainWindow();
  form.ShowMainWindow("ST3000 Z1F");
  ASSERT_NE(MainWindow, nullptr);
  // Selected is set after the window opens, so the check below proves the toggle reselects what
  // the window currently shows.
  MainWindow->Selected = "WDC WD10 123";

  // The key reaches the program through any of its windows.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier);
  // Ctrl+Alt+F12 sent to the main window still reaches the form.
  QApplication::sendEvent(MainWindow, &press);
  EXPECT_TRUE(form.AdvancedMode);
  // After toggling, the form reselects the window's current device.
  EXPECT_EQ(MainWindow->Selections.back(), "WDC WD10 123");
  form.HotKeyPressed();
  EXPECT_FALSE(form.AdvancedMode);
  // Without a language file the notices keep their English texts.
  EXPECT_EQ(Messages,
            (std::vector<std::string>{"SCSI advanced mode on", "SCSI advanced mode off"}));
  // Ctrl+F12 alone is not the hot key.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_F12, Qt::ControlModifier);
  QApplication::sendEvent(MainWindow, &other);
  EXPECT_FALSE(form.AdvancedMode);
}

TEST_F(HideForm, TrayMenuEntrySwitchesTheAdvancedModeLikeTheHotKey) {
  TfrmHideForm& form = Create();
  RegisterMainWindow();
  // The menu entry is checkable, and its check mark follows AdvancedMode in both directions.
  ASSERT_TRUE(form.miAdvancedMode->isCheckable());
  EXPECT_FALSE(form.miAdvancedMode->isChecked());
  // Reachable without a main window (no key may reach the program at all).
  form.miAdvancedMode->trigger();
  EXPECT_TRUE(form.AdvancedMode);
  EXPECT_TRUE(form.miAdvancedMode->isChecked());
  form.ShowMainWindow("ST3000 Z1F");
  ASSERT_NE(MainWindow, nullptr);
  form.HotKeyPressed();
  EXPECT_FALSE(form.AdvancedMode);
  EXPECT_FALSE(form.miAdvancedMode->isChecked());
  EXPECT_EQ(Messages,
            (std::vector<std::string>{"SCSI advanced mode on", "SCSI advanced mode off"}));
}

TEST_F(HideForm, MainWindowOpensOnceAtTheFirstRunAndOnASecondStart) {
  RegisterMainWindow();
  Create();
  ASSERT_NE(MainWindow, nullptr);
  EXPECT_TRUE(MainWindow->isVisible());
  EXPECT_EQ(MainWindow->Selections, std::vector<std::string>{""});
  // The test frees the window itself before the form, so no stale pointer survives into the second
  // start.
  delete MainWindow;
  MainWindow = nullptr;
  Form.reset();

  // The next start remembers that the first run is over.
  TfrmHideForm& form = Create();
  // The second form opens no window at creation, because the first run is remembered as over.
  EXPECT_EQ(MainWindow, nullptr);
  Refresh({Drive(kDriveA, "DANGER 2", 3)});
  // Posted through the event queue; the window then opens on the alarm drive.
  PostKDMessage(&form, WM_SHOW_MAIN_WINDOW);
  ASSERT_TRUE(ProcessEventsUntil([&] { return MainWindow != nullptr; }));
  EXPECT_EQ(MainWindow->Selections, std::vector<std::string>{"DANGER 2"});
}

TEST_F(HideForm, UpdatesComeFromTheTimerHotPlugAndTheMainWindowAndRefreshTheIcons) {
  TfrmHideForm& form = Create();
  // The timer starts at FirstUpdateInterval and, after the first refresh, switches to the interval
  // from the settings (60000 ms here).
  EXPECT_EQ(form.tmrUpdateDeviceList->interval(), TfrmHideForm::FirstUpdateInterval);
  // The first update runs at once, and its broadcast refreshes the controller.
  Monitor->Set({Drive(kDriveA, "DANGER 2", 3)});
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.rtiTrayIcon->Tag() == 2; }));
  EXPECT_EQ(Monitor->Updates.load(), 1);
  EXPECT_EQ(form.tmrUpdateDeviceList->interval(), 60000);

  // A new interval counts from the next refresh on.
  guitest::WriteText(Folder / "Keldor.ini", "[UPDATE TIME SETTINGS]\nTIME_VALUE=120\n");
  // Writing TIME_VALUE=120 leaves the running timer alone; only the next refresh applies it, as
  // 120000 ms.
  EXPECT_EQ(form.tmrUpdateDeviceList->interval(), 60000);

  // A disk arriving (reported on the monitor's thread) and the main window's command.
  std::thread([&] { Monitor->Changed(); }).join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return Monitor->Updates.load() == 2; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.tmrUpdateDeviceList->interval() == 120000; }));
  // Waiting for the thread to stop makes the third update a new run, not a request made while the
  // second is running.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.UpdateThread->IsStopped(); }));
  PostKDMessage(&form, WM_UPDATE_DEVICE_LIST);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Monitor->Updates.load() == 3; }));
}

// A drive that gives its reason in the user's language (an NVMe drive) has it in the tray hint
// and in the desktop notification, under the language's text of its state; a drive without one
// keeps the judgement's reason.
TEST_F(HideForm, TheReasonInTheUsersLanguageGoesToTheHintAndTheNotification) {
  // The language file gives texts only for states 1, 3 and 4 in the HIDE FORM section.
  guitest::WriteText(DefaultLanguageFileName(),
                     "[HIDE FORM]\nLNG_NOTICE_STATE_1=здоров\nLNG_NOTICE_STATE_3=опасность\n"
                     "LNG_NOTICE_STATE_4=перегрет\n");
  TfrmHideForm& form = Create();
  TDriveSnapshot nvme = Drive(kDriveA, "NVMe A", 3);
  // Reason holds the English judgement and LocalReason the same in the user's language; only the
  // ATA drive lacks a local reason.
  nvme.Reason = "in danger: the spare is used up";
  nvme.LocalReason = "резерв исчерпан";
  TDriveSnapshot hot = Drive(kDriveB, "NVMe B", 4);
  hot.Reason = "too hot: 72 C";
  hot.LocalReason = "порог 70 °C";
  TDriveSnapshot ata = Drive(kDriveC, "ATA C", 3);
  ata.Reason = "in danger: the drive reports that it is failing";
  Refresh({nvme, hot, ata});
  // Each drive adds a line "name: state text: local reason", or "name: Reason" when it has no
  // local reason.
  const std::string hint = form.rtiTrayIcon->Icon().toolTip().toStdString();
  EXPECT_NE(hint.find("\nNVMe A: опасность: резерв исчерпан"), std::string::npos) << hint;
  EXPECT_NE(hint.find("\nNVMe B: перегрет: порог 70 °C"), std::string::npos) << hint;
  EXPECT_NE(hint.find("\nATA C: in danger: the drive reports that it is failing"),
            std::string::npos)
      << hint;
  // A drive's English reason never appears in the hint when a local one replaces it.
  EXPECT_EQ(hint.find("spare is used up"), std::string::npos) << hint;

  // The body is "name: state text", followed by a new line and the local reason when one is given,
  // except for a recovered drive.
  const struct {
    THealthNotice Notice;
    std::string LocalReason;
    std::string Body;
  } cases[] = {
      {{THealthNoticeKind::hnWorse, "NVMe A", 3},
       "резерв исчерпан",
       "NVMe A: опасность\nрезерв исчерпан"},
      {{THealthNoticeKind::hnArrivedBad, "NVMe B", 4},
       "порог 70 °C",
       "NVMe B: перегрет\nпорог 70 °C"},
      {{THealthNoticeKind::hnWorse, "ATA C", 3}, "", "ATA C: опасность"},
      // A recovered drive has nothing left to explain.
      {{THealthNoticeKind::hnRecovered, "NVMe A", 1}, "резерв исчерпан", "NVMe A: здоров"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.HealthNoticeBody(c.Notice, c.LocalReason), c.Body) << c.Notice.DeviceName;
  }
}

}  // namespace
}  // namespace kd
