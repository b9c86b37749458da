// TfrmSurfaceTest: the surface test window of one drive. The user chooses a range, an operation
// and an order in the options dialog, starts, pauses, resumes and stops the scan, and follows it
// on two tabs: the speed chart with the current, average, maximum and minimum speed, and the
// timing map with the blocks per timing class, the whole range of the run below it (so that a
// failed block stays in sight after the live map has moved on) and the list of failed blocks
// beside it. One window per drive: ShowForDevice brings an
// open window forward instead of opening another.
//
// States follow the scan thread's notifications:
//   idle     Start on, Pause and Stop off   (at first, after WM_THREAD_STOPPED or an error)
//   running  Start off, Pause and Stop on   (WM_THREAD_STARTED)
//   paused   Start and Stop on, Pause off   (WM_THREAD_PAUSED; the Pause click shows it at once)
// Start from idle opens the options dialog and begins a new run with reset counters and a new
// chart series; Start from paused resumes the run without the dialog. The chart and the map keep
// the results of earlier runs.
//
// A window whose drive was not in the device list when it opened has no scan thread; its Start
// button stays disabled.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "gui/KDDeviceForm.h"
#include "surface_test/ScanRunMap.h"
#include "surface_test/SurfScanStatistics.h"
#include "surface_test/SurfScanThread.h"
#include "surface_test/qt/KDPerfomanceChart.h"
#include "surface_test/qt/TimingMapMapItem.h"

namespace kd {

class TFixedMap;
class TRunMapView;

class TfrmSurfaceTest : public TKDDeviceForm, public ISurfScanWindow, public ITimingMapColors {
  Q_OBJECT

 public:
  explicit TfrmSurfaceTest(std::string deviceName);

  // A speed in MB/s as the statistics show it: two decimals, or three significant digits for a
  // positive speed below 0.1.
  static QString SpeedText(double speed);
  ~TfrmSurfaceTest() override;

  // The drive's window: the open one restored and brought to the front, or a new one shown.
  static TfrmSurfaceTest* ShowForDevice(const std::string& deviceName);
  // The open window of a drive, or null.
  static TfrmSurfaceTest* FindForDevice(const std::string& deviceName);

  void UpdateView() override;

  void actStartButtonClick();
  void actPauseButtonClick();
  void actStopButtonClick();

  // ISurfScanWindow (main thread)
  void ThreadNotify(uint32_t message, const std::exception* error) override;
  void ScanDataArrived(const TSurfScanData& data) override;
  // ITimingMapColors: the colour pickers' colours.
  QColor TimingClassColor(TTimingClass timingClass) const override;
  void SetTimingClassColor(TTimingClass timingClass, QColor color);

  // The options dialog that Start from idle runs; tests put their own choice here.
  std::function<bool(QWidget*, TSurfScanOptions&)> RunOptionsDialog = ExecuteOptions;

  TKDSurfScanThread* ScanThread() const { return FScanThread.get(); }
  const TSurfScanStatistics& Statistics() const { return FStatistics; }
  // Every block of the current (or last) run, cell by cell, and its failed blocks.
  const TScanRunMap& RunMap() const { return FRunMap; }
  bool NextStartIsNew() const { return FNextStartIsNew; }

  // The window's options: kept between runs, so the dialog opens with the last choice.
  TSurfScanOptions Options;

  QTabWidget* spcPages = nullptr;
  QWidget* sTabSheet1 = nullptr;
  QWidget* sTabSheet2 = nullptr;
  QWidget* chrtChart = nullptr;
  QPushButton* sbitbtnStart = nullptr;
  QPushButton* sbitbtnPause = nullptr;
  QPushButton* sbitbtnStop = nullptr;
  QLineEdit* rceCurrLBA = nullptr;
  QLineEdit* rceCurrSpeed = nullptr;
  QLineEdit* rceAverage = nullptr;
  QLineEdit* rceMax = nullptr;
  QLineEdit* rceMin = nullptr;
  QLabel* slblAverage = nullptr;
  QLabel* slblMax = nullptr;
  QLabel* slblMin = nullptr;
  QWidget* spnlFixedMapContainer = nullptr;
  // Per timing class, in the order of TTimingClass: colour picker, legend, counter.
  std::array<QPushButton*, kTimingClassCount> ColorPickers{};
  std::array<QLabel*, kTimingClassCount> Legends{};
  std::array<QLabel*, kTimingClassCount> Counters{};
  QProgressBar* spbProgressBar = nullptr;

  TKDPerfomanceChart* Chart = nullptr;
  TFixedMap* TimingMap = nullptr;
  // Below the timing map: the whole range of the run; beside it, the failed blocks' LBAs.
  QLabel* slblWholeRun = nullptr;
  TRunMapView* RunMapView = nullptr;
  QLabel* slblFailed = nullptr;
  QListWidget* lstFailed = nullptr;

 protected:
  bool HandleMessage(TKDMessageEvent& message) override;

 private:
  static bool ExecuteOptions(QWidget* window, TSurfScanOptions& options);
  void BuildControls();
  void SetButtons(bool start, bool pause, bool stop);
  void ShowScanData(const TSurfScanData& data);
  void ChooseColor(TTimingClass timingClass);
  // The failed list's caption, with the number of all failed blocks once some are not listed.
  void ShowFailedCount();

  std::unique_ptr<TKDSurfScanThread> FScanThread;
  TTimingColors FColors;
  TSurfScanStatistics FStatistics;
  TScanRunMap FRunMap;
  uint32_t FSectorsPerBlock = 0;  // of the drive; 0 when its sector size is unknown
  TChartPointFilter FChartPoints;
  bool FNextStartIsNew = true;
};

// A number as the window shows it: the general form with up to 15 significant digits, in the
// user's locale without group separators.
QString NumberText(double value);

}  // namespace kd
