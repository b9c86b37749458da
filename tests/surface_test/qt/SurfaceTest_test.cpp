// The surface test window and its options dialog, offscreen, on simulated drives.
#include "surface_test/qt/SurfaceTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../ScanTestDrives.h"
#include "foundation/ProgramFiles.h"
#include "gui/MainThreadWake.h"
#include "gui/Messages.h"
#include "monitor/ApplicationDevices.h"
#include "surface_test/qt/FixedMap.h"
#include "surface_test/qt/QtTestApp.h"
#include "surface_test/qt/RunMapView.h"
#include "surface_test/qt/SurfTestOptions.h"

namespace kd {
namespace {

namespace fs = std::filesystem;
using scantest::kDriveName;
using scantest::TScanDrives;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A program folder with the English language file, the simulated drives as the program's device
// list, the worker calls connected to the event loop and the error display captured.
class SurfaceTestWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::QtTestApp();
    QApplication::setQuitOnLastWindowClosed(false);
    std::string pattern = (fs::temp_directory_path() / "rodar-surface-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    fs::create_directories(Folder / "Language" / "English");
    fs::copy_file(fs::path(RODAR_SOURCE_DIR) / "data/Language/English/English.lng",
                  Folder / "Language/English/English.lng");
    SetProgramDirectoryForTesting(Folder.string());
    SetErrorDisplay([this](const std::string& message) { Errors.push_back(message); });
    InstallMainThreadWake();
  }
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->inherits("kd::TKDBaseForm")) delete widget;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    SetApplicationDeviceList(nullptr);
    Drives.reset();
    RemoveMainThreadWake();
    SetErrorDisplay(nullptr);
    SetProgramDirectoryForTesting({});
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  void UseDrive(uint64_t sectors, const std::string& medium = "") {
    Drives = std::make_unique<TScanDrives>(sectors, 512, medium);
    SetApplicationDeviceList(Drives->List.get());
  }

  // The drive's window with the options dialog replaced by a fixed choice.
  TfrmSurfaceTest* OpenWindow(int64_t start, int64_t end, TScanDestination order = sdDirect,
                              TScanOperation operation = soRead) {
    TfrmSurfaceTest* window = TfrmSurfaceTest::ShowForDevice(kDriveName);
    window->RunOptionsDialog = [this, start, end, order, operation](QWidget*,
                                                                    TSurfScanOptions& options) {
      ++Dialogs;
      options.StartLBA = start;
      options.EndLBA = end;
      options.ScanDestination = order;
      options.OperationType = operation;
      options.OperationName = operation == soRead ? "Read" : "Verify";
      options.ScanDestinationName = order == sdDirect ? "Forward" : "Other";
      return true;
    };
    return window;
  }

  static std::vector<bool> Buttons(const TfrmSurfaceTest& window) {
    return {window.sbitbtnStart->isEnabled(), window.sbitbtnPause->isEnabled(),
            window.sbitbtnStop->isEnabled()};
  }
  static bool Idle(const TfrmSurfaceTest& window) {
    return Buttons(window) == std::vector<bool>{true, false, false};
  }
  static QString Counter(const TfrmSurfaceTest& window, TTimingClass c) {
    return window.Counters[c]->text();
  }

  fs::path Folder;
  std::vector<std::string> Errors;
  std::unique_ptr<TScanDrives> Drives;
  int Dialogs = 0;
};

// The buttons and the next Start's meaning follow each notification, whatever came before.
TEST_F(SurfaceTestWindow, ButtonsFollowTheThreadsNotifications) {
  UseDrive(1000);
  TfrmSurfaceTest* window = OpenWindow(0, 100);
  EXPECT_THAT(Buttons(*window), ElementsAre(true, false, false));
  window->spbProgressBar->setValue(4000);

  struct Step {
    uint32_t Message;
    bool Start, Pause, Stop, NextStartIsNew;
  };
  for (const Step step : {Step{WM_THREAD_STARTED, false, true, true, true},
                          Step{WM_THREAD_PAUSED, true, false, true, false},
                          Step{WM_THREAD_STARTED, false, true, true, true},
                          Step{WM_THREAD_STOPPED, true, false, false, true},
                          Step{WM_THREAD_PAUSED, true, false, true, false},
                          Step{WM_THREAD_STOPPED, true, false, false, true}}) {
    window->ThreadNotify(step.Message, nullptr);
    EXPECT_THAT(Buttons(*window), ElementsAre(step.Start, step.Pause, step.Stop))
        << "after message " << std::hex << step.Message;
    EXPECT_EQ(window->NextStartIsNew(), step.NextStartIsNew) << std::hex << step.Message;
  }
  EXPECT_EQ(window->spbProgressBar->value(), 0) << "a stop resets the progress";

  // An error: the thread is paused, the buttons are idle, the message is shown once the event
  // loop runs again.
  window->ThreadNotify(WM_THREAD_STARTED, nullptr);
  const EKDError error("Device lock error, wait time limit exceeded");
  window->ThreadNotify(WM_THREAD_ERROR, &error);
  EXPECT_TRUE(Idle(*window));
  EXPECT_EQ(window->ScanThread()->State(), TLongThreadState::tsPaused);
  EXPECT_TRUE(Errors.empty());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Errors.empty(); }));
  EXPECT_EQ(Errors, std::vector<std::string>{"Device lock error, wait time limit exceeded"});
}

// A whole scan over a medium with two unreadable sectors and a slow zone: the counters, the
// speeds, the map, the chart and the progress bar show it, and the window ends idle.
TEST_F(SurfaceTestWindow, AScanWithErrorsFillsCountersMapAndChart) {
  UseDrive(100 * 128, "BAD=1300-1300,5000-5001\nSLOW=2560-2815:30\n");
  TfrmSurfaceTest* window = OpenWindow(0, 64 * 128);
  ASSERT_TRUE(window->ScanThread());
  window->actStartButtonClick();
  EXPECT_THAT(Buttons(*window), ElementsAre(false, false, false)) << "until the run has begun";
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return Idle(*window) && window->rceCurrLBA->text() != "0"; }));

  // Exact for the failures; the slow zone's two blocks take 30 ms or more, the others whatever
  // the machine gives.
  const auto& counts = window->Statistics().BucketCounts;
  EXPECT_EQ(Counter(*window, tcError), "2");
  int total = 0;
  for (int c = 0; c < kTimingClassCount; ++c) {
    total += counts[c];
    EXPECT_EQ(window->Counters[c]->text(), QString::number(counts[c]));
  }
  EXPECT_EQ(total, 64);
  for (int slow : {20, 21}) {
    EXPECT_GE(
        static_cast<const TTimingMapMapItem*>(window->TimingMap->Queue()->Items(slow))->TimeMs, 30);
  }
  EXPECT_EQ(window->TimingMap->Queue()->Count(), 64);
  auto* failed = static_cast<const TTimingMapMapItem*>(window->TimingMap->Queue()->Items(10));
  EXPECT_TRUE(failed->Error);
  EXPECT_EQ(failed->LBA, 1280);
  EXPECT_EQ(failed->GetColor(), QColor(0, 0, 255));

  ASSERT_EQ(window->Chart->SeriesCount(), 2);
  EXPECT_EQ(window->Chart->CurrentSeries().Title, "Read ( Forward )");
  int zeroPoints = 0;
  for (const auto& p : window->Chart->CurrentSeries().Points()) zeroPoints += p.Y == 0;
  EXPECT_EQ(zeroPoints, 2) << "one zero-speed point per failed block";
  EXPECT_EQ(window->Chart->BottomAxis().Maximum, 64 * 128);

  // The last batch began after the second failure; the speeds are shown as SpeedText gives
  // them (a slow batch's minimum keeps its digits).
  EXPECT_EQ(window->rceCurrLBA->text(), "5120");
  const auto& s = window->Statistics();
  EXPECT_EQ(window->rceMax->text(), TfrmSurfaceTest::SpeedText(s.MaxSpeed));
  EXPECT_EQ(window->rceMin->text(), TfrmSurfaceTest::SpeedText(s.MinSpeed));
  EXPECT_NE(window->rceMin->text(), "0");
  EXPECT_EQ(window->rceAverage->text(), TfrmSurfaceTest::SpeedText(s.AverageSpeed));
  EXPECT_GT(s.MaxSpeed, s.MinSpeed);
  EXPECT_EQ(window->spbProgressBar->value(), 0);
  EXPECT_TRUE(Errors.empty());

  // The failed blocks' first LBAs, in the list and in the whole-run map.
  ASSERT_EQ(window->lstFailed->count(), 2);
  EXPECT_EQ(window->lstFailed->item(0)->text(), "1280");
  EXPECT_EQ(window->lstFailed->item(1)->text(), "4992");
  EXPECT_EQ(window->RunMap().Cell(window->RunMap().CellOf(4992)), tcError);
}

// A run longer than the live map holds: its first blocks scroll out of the live map, but the
// whole-run map still shows the failed one where it lies, the list names it, and its hint
// gives its LBAs.
TEST_F(SurfaceTestWindow, AFailedBlockStaysInSightAfterTheLiveMapMovesOn) {
  // The live map holds one screenful of 8 x 11 cells; 200 blocks more than that.
  QSize screen(0, 0);
  for (const QScreen* s : QGuiApplication::screens()) screen = screen.expandedTo(s->size());
  const int64_t blocks = int64_t{screen.width() / 8} * (screen.height() / 11) + 200;
  UseDrive((blocks + 10) * 128, "BAD=300-300\n");
  TfrmSurfaceTest* window = OpenWindow(0, blocks * 128, sdDirect, soVerify);
  window->spcPages->setCurrentIndex(1);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Idle(*window) && window->ScanThread()->IsFinished(); }, 120000));
  EXPECT_EQ(Counter(*window, tcError), "1");

  // The fault this guards against: the live map has let the failed block go.
  const TMapQueue& live = *window->TimingMap->Queue();
  ASSERT_LT(live.Count(), blocks);
  for (int i = 0; i < live.Count(); ++i) {
    ASSERT_FALSE(static_cast<const TTimingMapMapItem*>(live.Items(i))->Error) << i;
  }

  ASSERT_EQ(window->lstFailed->count(), 1);
  EXPECT_EQ(window->lstFailed->item(0)->text(), "256");
  QCoreApplication::processEvents();
  const TRunMapView& view = *window->RunMapView;
  ASSERT_GT(view.ShownCount(), 0);
  const int64_t index = view.IndexOfLBA(256);
  ASSERT_GE(index, 0);
  const QPoint centre(int(index % view.ColCount()) * view.CellWidth() + view.CellWidth() / 2,
                      int(index / view.ColCount()) * view.CellHeight() + view.CellHeight() / 2);
  const QImage picture = const_cast<TRunMapView&>(view).grab().toImage();
  EXPECT_EQ(picture.pixelColor(centre), QColor(0, 0, 255));
  // "LBA <from> - <to>: Error", a range that holds the failed block.
  const std::string hint = view.HintAt(centre).toStdString();
  long long from = -1, to = -1;
  ASSERT_EQ(std::sscanf(hint.c_str(), "LBA %lld - %lld", &from, &to), 2) << hint;
  EXPECT_LE(from, 256);
  EXPECT_GE(to, 256 + 127);
  EXPECT_THAT(hint, HasSubstr(": Error"));
  // Every block was scanned: no cell is left empty, and only the failed block's cell is in the
  // error colour.
  const QColor empty = view.palette().color(view.backgroundRole());
  int errorCells = 0;
  for (int64_t i = 0; i < view.ShownCount(); ++i) {
    const QPoint p(int(i % view.ColCount()) * view.CellWidth() + view.CellWidth() / 2,
                   int(i / view.ColCount()) * view.CellHeight() + view.CellHeight() / 2);
    EXPECT_NE(picture.pixelColor(p), empty) << i;
    errorCells += picture.pixelColor(p) == QColor(0, 0, 255);
  }
  EXPECT_EQ(errorCells, 1);
}

// Pause shows the paused state at once; the next Start resumes without the dialog and keeps
// the counts; a later Start from idle asks again, resets the counters and adds a series.
TEST_F(SurfaceTestWindow, PauseResumeAndANewRun) {
  UseDrive(400 * 128, "MS_PER_BLOCK=20\n");
  TfrmSurfaceTest* window = OpenWindow(0, 40 * 128);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->rceCurrLBA->text() != "0"; }));
  window->actPauseButtonClick();
  EXPECT_THAT(Buttons(*window), ElementsAre(true, false, true));
  EXPECT_FALSE(window->NextStartIsNew());
  window->actStartButtonClick();
  EXPECT_EQ(Dialogs, 1) << "a resume asks nothing";
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return Idle(*window) && window->ScanThread()->IsFinished(); }));
  EXPECT_EQ(window->ScanThread()->ProcessedSectors(), 40 * 128);
  EXPECT_EQ(window->Chart->SeriesCount(), 2);

  window->actStartButtonClick();
  EXPECT_EQ(Dialogs, 2);
  EXPECT_EQ(window->Counters[tc20ms]->text(), "0");
  EXPECT_EQ(window->Chart->SeriesCount(), 3);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return !window->sbitbtnStart->isEnabled() && window->sbitbtnStop->isEnabled(); }));
  window->actStopButtonClick();
  EXPECT_TRUE(Idle(*window));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return window->ScanThread()->State() == TLongThreadState::tsStopped; }));
}

// A drive that leaves the list under a running scan ends it with an error; once the drive is
// back (a new object for the same drive) the next Start is a fresh run over the new range.
TEST_F(SurfaceTestWindow, AfterAnErrorTheNextStartIsAFreshRun) {
  UseDrive(400 * 128, "MS_PER_BLOCK=100\n");
  TfrmSurfaceTest* window = OpenWindow(0, 40 * 128);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->rceCurrLBA->text() != "0"; }));
  Drives->List->Delete(0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Errors.empty(); }));
  EXPECT_THAT(Errors[0], HasSubstr("Device not found: SEAGATE ST336753LW 3HX0SCAN"));
  EXPECT_TRUE(Idle(*window));
  EXPECT_TRUE(window->NextStartIsNew());
  const size_t before = Drives->Io->TakeCommands().size();

  Drives->List->Update();
  window->RunOptionsDialog = [](QWidget*, TSurfScanOptions& options) {
    options.StartLBA = 128;
    options.EndLBA = 3 * 128;
    return true;
  };
  window->actStartButtonClick();
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return Idle(*window) && window->rceCurrLBA->text() == "128"; }));
  const auto commands = Drives->Io->TakeCommands();
  ASSERT_EQ(commands.size(), before + 2);
  EXPECT_EQ(commands[before].LBA, 128);
  EXPECT_EQ(window->ScanThread()->ProcessedSectors(), 2 * 128);
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(SurfaceTestWindow, OneWindowPerDriveAndNoScanWithoutADrive) {
  UseDrive(1000);
  TfrmSurfaceTest* first = TfrmSurfaceTest::ShowForDevice(kDriveName);
  first->showMinimized();
  EXPECT_EQ(TfrmSurfaceTest::ShowForDevice(kDriveName), first);
  EXPECT_FALSE(first->isMinimized());
  EXPECT_EQ(first->windowTitle(), kDriveName);
  EXPECT_EQ(first->Options.EndLBA, 999);
  EXPECT_EQ(first->Options.MaxLBA, 999);
  EXPECT_EQ(first->spcPages->tabText(0), "Speed chart");
  EXPECT_EQ(first->slblAverage->text(), "Average:");

  TfrmSurfaceTest* other = TfrmSurfaceTest::ShowForDevice("NO SUCH DRIVE");
  EXPECT_NE(other, first);
  EXPECT_EQ(other->ScanThread(), nullptr);
  EXPECT_FALSE(other->sbitbtnStart->isEnabled());
  other->actStartButtonClick();  // harmless

  // A closed window goes; the next request opens a new one.
  QPointer<TfrmSurfaceTest> closed(first);
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
  EXPECT_NE(TfrmSurfaceTest::FindForDevice(kDriveName), first);
}

// Closing the window while a scan runs ends the scan and frees everything.
TEST_F(SurfaceTestWindow, ClosingDuringAScanEndsIt) {
  UseDrive(4000 * 128, "MS_PER_BLOCK=5\n");
  TfrmSurfaceTest* window = OpenWindow(0, 4000 * 128);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->rceCurrLBA->text() != "0"; }));
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TfrmSurfaceTest::FindForDevice(kDriveName), nullptr);
  EXPECT_LT(Drives->Io->TakeCommands().size(), 4000u);
  EXPECT_EQ(Drives->Device().OpenCount(), 0);
}

// A colour picked for a class is what the map's cells of that class are painted with.
TEST_F(SurfaceTestWindow, PickedColoursApplyToTheMap) {
  UseDrive(1000);
  TfrmSurfaceTest* window = OpenWindow(0, 100);
  TTimingMapMapItem item;
  item.TimeMs = 15;
  item.Window = window;
  EXPECT_EQ(item.GetColor(), QColor(163, 163, 163));
  window->SetTimingClassColor(tc20ms, QColor(1, 2, 3));
  EXPECT_EQ(item.GetColor(), QColor(1, 2, 3));
}

// ---- the options dialog

TEST(SurfaceTestSpeed, ASlowBatchIsNotShownAsZero) {
  test::QtTestApp();
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  const struct {
    double Speed;
    const char* Text;
  } cases[] = {
      {0, "0"},          {123.456, "123.46"}, {0.5, "0.5"},
      {0.004213, "0.00421"}, {0.0949, "0.0949"}, {0.000071, "7.1e-05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TfrmSurfaceTest::SpeedText(c.Speed).toStdString(), c.Text) << c.Speed;
  }
  QLocale::setDefault(saved);
}

TEST(SurfTestOptions, TheRangeIsClampedToTheDriveAndRounded) {
  struct Case {
    double Start, End;
    int64_t StartLBA, EndLBA;
  };
  for (Case c : {Case{-5, 500, 0, 500}, Case{10, 5000, 10, 999}, Case{2.5, 3.5, 2, 4},
                 Case{700, 300, 700, 300}, Case{-1e20, 1e20, 0, 999}}) {
    TSurfScanOptions options;
    options.MaxLBA = 999;
    SetScanRange(options, c.Start, c.End);
    EXPECT_EQ(options.StartLBA, c.StartLBA) << c.Start;
    EXPECT_EQ(options.EndLBA, c.EndLBA) << c.End;
  }
}

TEST_F(SurfaceTestWindow, OptionsDialogReturnsTheChoiceOnOkAndNothingOnCancel) {
  TSurfScanOptions options;
  options.MaxLBA = 999;
  options.EndLBA = 999;
  auto answer = [](std::function<void(TfrmSurfTestOptions&)> fill) {
    QTimer::singleShot(0, [fill] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<TfrmSurfTestOptions*>(widget);
            dialog && dialog->isVisible()) {
          fill(*dialog);
          return;
        }
      }
      ADD_FAILURE() << "no options dialog shown";
    });
  };

  answer([](TfrmSurfTestOptions& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Scan options");
    EXPECT_TRUE(dialog.OperationItems[0]->isChecked());
    EXPECT_TRUE(dialog.DestinationItems[0]->isChecked());
    EXPECT_EQ(dialog.nieEndLBA->value(), 999);
    dialog.nieStartLBA->setValue(-20);
    dialog.nieEndLBA->setValue(5);
    dialog.sbtnMAX->click();
    dialog.OperationItems[1]->setChecked(true);
    dialog.DestinationItems[2]->setChecked(true);
    dialog.sbtnOk->click();
  });
  ASSERT_TRUE(ExecuteSurfTestOptions(nullptr, options));
  EXPECT_EQ(options.StartLBA, 0);
  EXPECT_EQ(options.EndLBA, 999);
  EXPECT_EQ(options.OperationType, soVerify);
  EXPECT_EQ(options.OperationName, "Verify");
  EXPECT_EQ(options.ScanDestination, sdButterfly);
  EXPECT_EQ(options.ScanDestinationName, "Butterfly");

  // The dialog opens with the last choice; Cancel keeps it.
  answer([](TfrmSurfTestOptions& dialog) {
    EXPECT_TRUE(dialog.OperationItems[1]->isChecked());
    EXPECT_TRUE(dialog.DestinationItems[2]->isChecked());
    dialog.nieStartLBA->setValue(50);
    dialog.sbtnCancel->click();
  });
  const TSurfScanOptions before = options;
  EXPECT_FALSE(ExecuteSurfTestOptions(nullptr, options));
  EXPECT_EQ(options.StartLBA, before.StartLBA);
  EXPECT_EQ(options.OperationName, before.OperationName);
}

// ---- pictures for a person to look at (scripts/screenshots-surface.sh runs this under Xvfb)

// The window as the display shows it (the X server's pixels on xcb), else as Qt paints it.
QPixmap Shot(QWidget& widget) {
  const auto settle = [] {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  settle();
  if (QGuiApplication::platformName() == "xcb" && widget.screen()) {
    QPixmap pixmap = widget.screen()->grabWindow(widget.winId());
    if (!pixmap.isNull()) return pixmap;
  }
  return widget.grab();
}

// A 2400-block disk whose speed falls from the outer to the inner tracks (3 ms a block at the
// start, 7 at the end, neighbouring times mixed for a smooth slope), with a few slow blocks of
// every timing class and two unreadable places; a read over all of it with pictures during and
// after, then a verify in butterfly order.
TEST_F(SurfaceTestWindow, DISABLED_Pictures) {
  const int64_t blocks = 2400;
  std::string slow;
  auto addSlow = [&](int64_t firstBlock, int64_t lastBlock, int64_t ms) {
    slow += (slow.empty() ? "" : ",") + std::to_string(firstBlock * 128) + "-" +
            std::to_string(lastBlock * 128 + 127) + ":" + std::to_string(ms);
  };
  int64_t runStart = 0, runMs = 3;
  for (int64_t b = 0; b <= blocks; ++b) {
    const int64_t dither = int64_t(uint64_t(b) * 2654435761u % 100);
    const int64_t ms = b == blocks ? 0 : 3 + (400 * b / blocks + dither) / 100;
    if (ms == runMs) continue;
    if (runMs > 3) addSlow(runStart, b - 1, runMs);
    runStart = b;
    runMs = ms;
  }
  const int slowMs[] = {15, 15, 15, 35, 35, 90, 90, 260, 700};
  for (int64_t i = 0; i < 9; ++i) addSlow(200 + 241 * i, 200 + 241 * i, slowMs[i]);
  UseDrive(blocks * 128, "MS_PER_BLOCK=3\nBAD=180000-180300,271000-271000\nSLOW=" + slow + "\n");

  TfrmSurfaceTest* window = TfrmSurfaceTest::ShowForDevice(kDriveName);
  window->move(40, 40);
  ASSERT_TRUE(window->ScanThread());
  auto choose = [window](TScanOperation operation, TScanDestination order) {
    window->RunOptionsDialog = [operation, order](QWidget*, TSurfScanOptions& options) {
      options.OperationType = operation;
      options.OperationName = operation == soRead ? "Read" : "Verify";
      options.ScanDestination = order;
      options.ScanDestinationName = order == sdDirect ? "Forward" : "Butterfly";
      return true;
    };
  };
  const char* dir = std::getenv("RODAR_PICTURE_DIR");
  const QString out = QString::fromLocal8Bit(dir && *dir ? dir : ".");
  auto save = [&](int tab, const char* name) {
    window->spcPages->setCurrentIndex(tab);
    ASSERT_TRUE(Shot(*window).save(out + "/" + name)) << name;
  };

  // The options dialog as the first Start shows it.
  {
    TfrmSurfTestOptions dialog(window, window->Options);
    dialog.show();
    ASSERT_TRUE(Shot(dialog).save(out + "/surface-options.png"));
  }

  choose(soRead, sdDirect);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->spbProgressBar->value() >= 5500; }, 60000));
  save(0, "surface-running-chart.png");
  save(1, "surface-running-map.png");
  ASSERT_TRUE(ProcessEventsUntil([&] { return Idle(*window); }, 60000));
  save(0, "surface-done-chart.png");
  save(1, "surface-done-map.png");

  choose(soVerify, sdButterfly);
  window->actStartButtonClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window->sbitbtnStart->isEnabled(); }, 60000));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Idle(*window); }, 60000));
  save(0, "surface-two-runs-chart.png");
  EXPECT_EQ(Counter(*window, tcError), "4");
  std::printf("pictures in %s\n", qPrintable(out));
}

}  // namespace
}  // namespace kd
