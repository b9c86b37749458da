/*
 * The surface test window for one drive. Its first tab holds the speed chart and the run's speed
 * figures, and its second tab holds the timing map, the whole-run map, the class counters and the
 * failed-block list. The constructor reads the drive's size and block size under the drive's lock,
 * then creates the scan thread. A Start click that begins a new run shows the options dialog,
 * resets the run map, statistics, chart series and fields, and then restarts the thread with the
 * chosen options. The thread reports through messages handled by HandleMessage. Those messages
 * switch the buttons and FNextStartIsNew, and each batch of records goes to ShowScanData. FColors
 * holds the class colours and is shared by both maps.
 */
#include "surface_test/qt/SurfaceTest.h"

#include <QApplication>
#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "surface_test/qt/FixedMap.h"
#include "surface_test/qt/RunMapView.h"
#include "surface_test/qt/SurfTestOptions.h"

namespace kd {

namespace {

// The progress bar runs from 0 to this value; ProgressPosition scales the run's progress into that
// range, giving steps of one ten-thousandth.
constexpr int kProgressMax = 10000;

// A 16x12 swatch of the colour with a one-pixel grey border, used as the picker button's icon.
QIcon ColorSwatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(QColor(80, 80, 80));
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

QLineEdit* ReadOnlyNumber(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit("0", parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// The series kind of an order: a line for the two sequential orders, a line with a gap between
// the butterfly's halves, points for the random order.
uint8_t SeriesKindOf(TScanDestination order) {
  switch (order) {
    case sdButterfly:
      return skLineWithGap;
    case sdRandom:
      return skPoints;
    default:
      return skLine;
  }
}

}  // namespace

// Formats by the current locale with no group separators and up to 15 significant digits.
QString NumberText(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'g', 15);
}

QString TfrmSurfaceTest::SpeedText(double speed) {
  // Two decimals, except for a positive speed that they would show as 0 (a bad block's batch):
  // then three significant digits.
  if (speed > 0 && RoundTo2(speed) < 0.1) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(speed, 'g', 3);
  }
  return NumberText(RoundTo2(speed));
}

// Controls are built first, so the axis titles, SetButtons and UpdateView below always have
// widgets to work on. If the drive is missing or removed, or a lookup throws, FScanThread stays
// null and every button stays disabled.
TfrmSurfaceTest::TfrmSurfaceTest(std::string deviceName) : TKDDeviceForm(std::move(deviceName)) {
  setObjectName("frmSurfaceTest");
  setWindowTitle(QString::fromStdString(DeviceName));
  resize(800, 445);
  setMinimumWidth(800);
  BuildControls();

  try {
    // The scan thread shares the drive with the list; it is made after the drive's lock is
    // released, since it looks the drive up in the list (whose lock is never taken under a
    // drive's).
    const std::shared_ptr<TCustomDevice> device = Devices ? Devices->Find(DeviceName) : nullptr;
    int64_t lastLBA = 0;
    bool found = false;
    if (device) {
      TDeviceLockGuard lock(*device);
      found = !device->Removed();
      if (found) {
        // A drive that reports 0 sectors gives a last LBA of -1.
        lastLBA = static_cast<int64_t>(device->GetSectorCount()) - 1;
        try {
          FSectorsPerBlock = SectorsPerBlockFor(device->GetBlockSize());
        } catch (const std::exception&) {
          FSectorsPerBlock = 0;  // the run itself reports the unusable size
        }
      }
    }
    if (found) {
      FScanThread = std::make_unique<TKDSurfScanThread>(*device, this, Devices);
      FScanThread->Start();
      // Options are reset to their defaults for this drive. The end is set to the last LBA, so the
      // first dialog offers the range up to the end of the drive.
      Options = TSurfScanOptions();
      Options.MaxLBA = Options.EndLBA = lastLBA;
    }
  } catch (const std::exception&) {
    FScanThread.reset();  // a drive that cannot say its size cannot be scanned
  }

  Chart->LeftAxis().Title = "Mb/s";
  Chart->BottomAxis().Title = "LBA";
  // Only Start can be enabled at first, and only when a thread exists.
  SetButtons(FScanThread != nullptr, false, false);
  UpdateView();
}

TfrmSurfaceTest::~TfrmSurfaceTest() {
  // BeginDestroy marks the window as Destroying, so FindForDevice no longer returns it while it is
  // being torn down.
  BeginDestroy();
  // The thread ends first: a notification or batch it is sending now is still handled by a
  // whole window.
  FScanThread.reset();
}

TfrmSurfaceTest* TfrmSurfaceTest::FindForDevice(const std::string& deviceName) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<TfrmSurfaceTest*>(widget);
    if (window && !window->Destroying() && window->DeviceName == deviceName) return window;
  }
  return nullptr;
}

// Keeps one window per drive: an existing window is brought to the front, otherwise a new one is
// created and shown.
TfrmSurfaceTest* TfrmSurfaceTest::ShowForDevice(const std::string& deviceName) {
  if (TfrmSurfaceTest* window = FindForDevice(deviceName)) {
    RestoreAndActivate(window);
    return window;
  }
  TfrmSurfaceTest* window = CreateForDevice<TfrmSurfaceTest>(deviceName);
  ShowAndActivate(window);
  return window;
}

void TfrmSurfaceTest::BuildControls() {
  spcPages = new QTabWidget(this);
  spcPages->setObjectName("spcPages");

  // Tab 1: the chart, and the buttons and speeds beside it.
  sTabSheet1 = new QWidget;
  sTabSheet1->setObjectName("sTabSheet1");
  chrtChart = new QWidget(sTabSheet1);
  chrtChart->setObjectName("chrtChart");
  auto* chartLayout = new QVBoxLayout(chrtChart);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  Chart = new TKDPerfomanceChart(chrtChart);
  chartLayout->addWidget(Chart);

  sbitbtnStart = new QPushButton(">", sTabSheet1);
  sbitbtnStart->setObjectName("sbitbtnStart");
  sbitbtnPause = new QPushButton("II", sTabSheet1);
  sbitbtnPause->setObjectName("sbitbtnPause");
  sbitbtnStop = new QPushButton("_", sTabSheet1);
  sbitbtnStop->setObjectName("sbitbtnStop");
  for (QPushButton* button : {sbitbtnStart, sbitbtnPause, sbitbtnStop}) {
    button->setFixedSize(44, 30);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  connect(sbitbtnStart, &QPushButton::clicked, this,
          [this] { Guarded([&] { actStartButtonClick(); }); });
  connect(sbitbtnPause, &QPushButton::clicked, this,
          [this] { Guarded([&] { actPauseButtonClick(); }); });
  connect(sbitbtnStop, &QPushButton::clicked, this,
          [this] { Guarded([&] { actStopButtonClick(); }); });

  rceCurrLBA = ReadOnlyNumber(sTabSheet1, "rceCurrLBA");
  rceCurrSpeed = ReadOnlyNumber(sTabSheet1, "rceCurrSpeed");
  rceAverage = ReadOnlyNumber(sTabSheet1, "rceAverage");
  rceMax = ReadOnlyNumber(sTabSheet1, "rceMax");
  rceMin = ReadOnlyNumber(sTabSheet1, "rceMin");
  slblAverage = new QLabel(sTabSheet1);
  slblMax = new QLabel(sTabSheet1);
  slblMin = new QLabel(sTabSheet1);

  auto* side = new QVBoxLayout;
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(sbitbtnStart);
  buttons->addWidget(sbitbtnPause);
  buttons->addWidget(sbitbtnStop);
  buttons->addStretch();
  side->addLayout(buttons);
  side->addSpacing(8);
  auto* fields = new QGridLayout;
  int row = 0;
  // Each field takes two rows in column 0, with the label above its read-only edit.
  auto addField = [&](QLabel* label, QLineEdit* edit) {
    label->setParent(sTabSheet1);
    fields->addWidget(label, row++, 0);
    fields->addWidget(edit, row++, 0);
  };
  addField(new QLabel("LBA:"), rceCurrLBA);
  addField(new QLabel("Mb/s:"), rceCurrSpeed);
  // This spacer row separates the current LBA and speed from the run statistics.
  fields->setRowMinimumHeight(row++, 8);
  addField(slblAverage, rceAverage);
  addField(slblMax, rceMax);
  addField(slblMin, rceMin);
  side->addLayout(fields);
  side->addStretch();
  auto* sideWidget = new QWidget(sTabSheet1);
  sideWidget->setLayout(side);
  sideWidget->setFixedWidth(160);

  auto* tab1 = new QHBoxLayout(sTabSheet1);
  tab1->addWidget(chrtChart, 1);
  tab1->addWidget(sideWidget);

  // Tab 2: the timing map, and a colour picker, legend and counter per timing class.
  sTabSheet2 = new QWidget;
  sTabSheet2->setObjectName("sTabSheet2");
  auto* container = new QFrame(sTabSheet2);
  container->setFrameShape(QFrame::StyledPanel);
  spnlFixedMapContainer = container;
  spnlFixedMapContainer->setObjectName("spnlFixedMapContainer");
  auto* mapLayout = new QVBoxLayout(spnlFixedMapContainer);
  mapLayout->setContentsMargins(1, 1, 1, 1);
  TimingMap = new TFixedMap(spnlFixedMapContainer);
  TimingMap->setAutoFillBackground(true);
  TimingMap->setPalette(spnlFixedMapContainer->palette());
  // The 8x11 cells match the default cell size of TRunMapView.
  TimingMap->InitMap(8, 11, CreateMapItem<TTimingMapMapItem>);
  mapLayout->addWidget(TimingMap);

  auto* legend = new QGridLayout;
  // Both name tables are indexed by TTimingClass up to kTimingClassCount, so they need one entry
  // per class, in class order.
  static const char* const kPickerNames[] = {"scs10ms",  "scs20ms",      "scs50ms", "scs150ms",
                                             "scs500ms", "scsMore500ms", "scsError"};
  static const char* const kCounterNames[] = {"slbl10ms",  "slbl20ms",      "slbl50ms", "slbl150ms",
                                              "slbl500ms", "slblMore500ms", "slblError"};
  for (int i = 0; i < kTimingClassCount; ++i) {
    const auto timingClass = static_cast<TTimingClass>(i);
    ColorPickers[i] = new QPushButton(sTabSheet2);
    ColorPickers[i]->setObjectName(kPickerNames[i]);
    ColorPickers[i]->setFixedSize(30, 22);
    ColorPickers[i]->setIcon(ColorSwatch(FColors.TimingClassColor(timingClass)));
    connect(ColorPickers[i], &QPushButton::clicked, this,
            [this, timingClass] { ChooseColor(timingClass); });
    Legends[i] = new QLabel(TimingClassLegend(timingClass), sTabSheet2);
    Counters[i] = new QLabel("0", sTabSheet2);
    Counters[i]->setObjectName(kCounterNames[i]);
    Counters[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Counters[i]->setMinimumWidth(60);
    legend->addWidget(ColorPickers[i], i, 0);
    legend->addWidget(Legends[i], i, 1);
    legend->addWidget(Counters[i], i, 2);
  }
  auto* legendWidget = new QWidget(sTabSheet2);
  auto* legendColumn = new QVBoxLayout(legendWidget);
  legendColumn->setContentsMargins(0, 0, 0, 0);
  legendColumn->addLayout(legend);
  slblFailed = new QLabel(legendWidget);
  slblFailed->setObjectName("slblFailed");
  slblFailed->setWordWrap(true);
  lstFailed = new QListWidget(legendWidget);
  lstFailed->setObjectName("lstFailed");
  lstFailed->setUniformItemSizes(true);
  legendColumn->addWidget(slblFailed);
  legendColumn->addWidget(lstFailed, 1);
  legendWidget->setFixedWidth(190);

  slblWholeRun = new QLabel(sTabSheet2);
  slblWholeRun->setObjectName("slblWholeRun");
  auto* runContainer = new QFrame(sTabSheet2);
  runContainer->setObjectName("spnlRunMapContainer");
  runContainer->setFrameShape(QFrame::StyledPanel);
  auto* runLayout = new QVBoxLayout(runContainer);
  runLayout->setContentsMargins(1, 1, 1, 1);
  RunMapView = new TRunMapView(runContainer);
  RunMapView->setObjectName("RunMapView");
  RunMapView->setPalette(runContainer->palette());
  // Six rows, matching the height of the view's sizeHint.
  RunMapView->setFixedHeight(6 * RunMapView->CellHeight());
  // The window itself is the colour source, so the run map uses the same colours as the timing map
  // and follows SetTimingClassColor.
  RunMapView->SetMap(&FRunMap, this);
  runLayout->addWidget(RunMapView);

  auto* maps = new QVBoxLayout;
  maps->addWidget(spnlFixedMapContainer, 1);
  maps->addWidget(slblWholeRun);
  maps->addWidget(runContainer);

  auto* tab2 = new QHBoxLayout(sTabSheet2);
  tab2->addLayout(maps, 1);
  tab2->addWidget(legendWidget);

  spcPages->addTab(sTabSheet1, "1");
  spcPages->addTab(sTabSheet2, "2");

  spbProgressBar = new QProgressBar(this);
  spbProgressBar->setObjectName("spbProgressBar");
  spbProgressBar->setRange(0, kProgressMax);
  spbProgressBar->setValue(0);
  spbProgressBar->setTextVisible(false);
  spbProgressBar->setFixedHeight(16);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(spcPages, 1);
  layout->addWidget(spbProgressBar);
}

void TfrmSurfaceTest::UpdateView() {
  TKDDeviceForm::UpdateView();
  auto text = [this](const char* key) {
    return QString::fromStdString(LangString(*Language, lng::kSurfaceTestForm, key));
  };
  slblAverage->setText(text("LNG_AVERAGE"));
  slblMax->setText(text("LNG_MAXIMUM"));
  slblMin->setText(text("LNG_MINIMUM"));
  spcPages->setTabText(0, text("LNG_DIAGRAM"));
  spcPages->setTabText(1, text("LNG_TIMING_MAP"));
  slblWholeRun->setText(text("LNG_WHOLE_RUN"));
  // The failed-block caption contains translated text, so it is rebuilt on each refresh.
  ShowFailedCount();
}

void TfrmSurfaceTest::ShowFailedCount() {
  QString caption =
      QString::fromStdString(LangString(*Language, lng::kSurfaceTestForm, "LNG_FAILED_BLOCKS"));
  // Past the kept ones, the number of all.
  const int64_t kept = static_cast<int64_t>(FRunMap.FailedLBAs().size());
  // Example: with 1000 LBAs kept in the list and 1500 failures counted, the caption ends in " 1000
  // / 1500".
  if (FRunMap.FailedCount() > kept) {
    caption += QStringLiteral(" %1 / %2").arg(kept).arg(FRunMap.FailedCount());
  }
  slblFailed->setText(caption);
}

bool TfrmSurfaceTest::ExecuteOptions(QWidget* window, TSurfScanOptions& options) {
  return ExecuteSurfTestOptions(window, options);
}

void TfrmSurfaceTest::SetButtons(bool start, bool pause, bool stop) {
  // Each enable flag is combined with the thread's presence, so a window without a thread never
  // enables a button.
  sbitbtnStart->setEnabled(start && FScanThread);
  sbitbtnPause->setEnabled(pause && FScanThread);
  sbitbtnStop->setEnabled(stop && FScanThread);
}

void TfrmSurfaceTest::actStartButtonClick() {
  if (!FScanThread) return;
  // A new run starts here. Cancelling the dialog returns before anything has been reset. Otherwise
  // the map, list, chart, counters and fields are cleared before the thread starts sending data
  // for the run.
  if (FNextStartIsNew) {
    TSurfScanOptions chosen = Options;
    if (!RunOptionsDialog(this, chosen)) return;
    Options = chosen;
    FStatistics.Reset();
    FRunMap.Reset(Options.StartLBA, Options.EndLBA, FSectorsPerBlock);
    lstFailed->clear();
    ShowFailedCount();
    RunMapView->update();
    FChartPoints.Reset(Options.ScanDestination, Options.StartLBA, Options.EndLBA);
    // Each run adds a new series, and series from earlier runs stay on the chart.
    Chart->AddSeries(
        SeriesKindOf(Options.ScanDestination),
        QString::fromStdString(Options.OperationName + " ( " + Options.ScanDestinationName + " )"));
    Chart->SetRange(static_cast<double>(Options.StartLBA), static_cast<double>(Options.EndLBA));
    for (QLabel* counter : Counters) counter->setText("0");
    for (QLineEdit* edit : {rceCurrLBA, rceCurrSpeed, rceAverage, rceMax, rceMin}) {
      edit->setText("0");
    }
    spbProgressBar->setValue(0);
    // A new run from the dialog's choice, never the rest of a paused or failed one.
    FScanThread->StopThread();
    FScanThread->ScanOptions = Options;
    FScanThread->StartThread();
  } else {
    // Resumes the paused run with its current options.
    FScanThread->StartThread();
  }
  // Whichever path was taken, the next Start begins a new run unless a pause message sets this
  // back to false.
  FNextStartIsNew = true;
  // Until the thread says the run has begun (or could not), a second click must not ask again.
  SetButtons(false, false, false);
}

void TfrmSurfaceTest::actPauseButtonClick() {
  if (!FScanThread) return;
  // Start stays enabled so the paused run can resume, and FNextStartIsNew makes that click resume
  // rather than ask again.
  SetButtons(true, false, true);
  FNextStartIsNew = false;
  FScanThread->PauseThread();
}

void TfrmSurfaceTest::actStopButtonClick() {
  if (!FScanThread) return;
  SetButtons(true, false, false);
  FNextStartIsNew = true;
  FScanThread->StopThread();
}

void TfrmSurfaceTest::ThreadNotify(uint32_t message, const std::exception* error) {
  TKDDeviceForm::ThreadNotify(message, error);
}

void TfrmSurfaceTest::ScanDataArrived(const TSurfScanData& data) {
  // The batch is passed by address in the payload, so it must still be alive when HandleMessage
  // reads it.
  SendKDMessage(this, WM_SCAN_DATA, {}, &data);
}

bool TfrmSurfaceTest::HandleMessage(TKDMessageEvent& message) {
  switch (message.Message()) {
    case WM_SCAN_DATA:
      // The pointer form of any_cast returns null for a payload of any other type. That case, and
      // a null batch pointer, are both acknowledged without being shown.
      if (const auto* data = std::any_cast<const TSurfScanData*>(&message.Payload); data && *data) {
        ShowScanData(**data);
      }
      return true;
    case WM_THREAD_STARTED:
      SetButtons(false, true, true);
      FNextStartIsNew = true;
      return true;
    case WM_THREAD_PAUSED:
      SetButtons(true, false, true);
      FNextStartIsNew = false;
      return true;
    case WM_THREAD_STOPPED:
      SetButtons(true, false, false);
      FNextStartIsNew = true;
      spbProgressBar->setValue(0);
      return true;
    case WM_THREAD_ERROR: {
      // After an error the thread is paused, Start is offered again, and the next click begins a
      // new run through the dialog.
      if (FScanThread) FScanThread->PauseThread();
      SetButtons(true, false, false);
      FNextStartIsNew = true;
      // Shown once the thread has been let go: a message box here would hold the worker (and a
      // window closed meanwhile would wait for it).
      const auto* text = std::any_cast<std::string>(&message.Payload);
      const std::string error = text ? *text : std::string("Unknown error");
      // The text is captured by copy, and the timer is owned by qApp, so the box still appears
      // even if this window closes first.
      QTimer::singleShot(0, qApp, [error] { ShowError(error); });
      return true;
    }
    default:
      return TKDDeviceForm::HandleMessage(message);
  }
}

void TfrmSurfaceTest::ShowScanData(const TSurfScanData& data) {
  if (data.Count() == 0) return;
  // FChartPoints.Take uses the sectors per chart pixel to decide which records become chart
  // points.
  const double pixelsPerSector = PixelsPerSector(Chart->width(), Options.StartLBA, Options.EndLBA);
  TimingMap->BeginUpdate();
  // This guard calls EndUpdate whenever the function leaves after BeginUpdate, including by an
  // exception.
  struct TEndUpdate {
    TFixedMap* Map;
    ~TEndUpdate() { Map->EndUpdate(); }
  } endUpdate{TimingMap};
  bool runMapChanged = false;
  // These sizes from before the batch let the loop append only the newly failed LBAs, and let the
  // caption refresh only when the count changes.
  const size_t failedBefore = FRunMap.FailedLBAs().size();
  const int64_t failedCountBefore = FRunMap.FailedCount();
  for (int i = 0; i < data.Count(); ++i) {
    const TSurfScanRecord record = data.Records(i);
    // Add comes first in the expression, so it runs for every record. With the operands swapped,
    // short-circuit evaluation would skip it once anything had changed.
    runMapChanged = FRunMap.Add(record) || runMapChanged;
    auto* item = static_cast<TTimingMapMapItem*>(TimingMap->AddItem());
    item->LBA = record.LBA;
    item->TimeMs = record.TimeMs;
    item->Error = record.Error;
    item->Window = this;
    const TTimingClass timingClass = FStatistics.CountRecord(record);
    // A class number at or past kTimingClassCount has no counter label, so it is skipped.
    if (timingClass < kTimingClassCount) {
      Counters[timingClass]->setText(QString::number(FStatistics.BucketCounts[timingClass]));
    }
    if (FChartPoints.Take(record, pixelsPerSector)) {
      // Every record in a batch is plotted at the batch's speed, and a failed record is plotted at
      // 0.
      Chart->AddPoint(static_cast<double>(record.LBA), record.Error ? 0.0 : data.Speed);
    }
  }
  if (runMapChanged) RunMapView->update();
  for (size_t i = failedBefore; i < FRunMap.FailedLBAs().size(); ++i) {
    lstFailed->addItem(QString::number(FRunMap.FailedLBAs()[i]));
  }
  if (FRunMap.FailedCount() != failedCountBefore) ShowFailedCount();
  // The current LBA and the progress come from the batch's first record.
  const TSurfScanRecord first = data.Records(0);
  FStatistics.AddBatchSpeed(data.Speed);
  rceCurrLBA->setText(QString::number(first.LBA));
  rceCurrSpeed->setText(SpeedText(FStatistics.CurrentSpeed));
  rceAverage->setText(SpeedText(FStatistics.AverageSpeed));
  rceMax->setText(SpeedText(FStatistics.MaxSpeed));
  rceMin->setText(SpeedText(FStatistics.MinSpeed));
  spbProgressBar->setValue(ProgressPosition(first.Processed, Options.StartLBA, Options.EndLBA,
                                            spbProgressBar->maximum()));
}

QColor TfrmSurfaceTest::TimingClassColor(TTimingClass timingClass) const {
  return FColors.TimingClassColor(timingClass);
}

void TfrmSurfaceTest::SetTimingClassColor(TTimingClass timingClass, QColor color) {
  // Calls with an invalid colour or an unknown class change nothing. A valid change updates the
  // swatch and repaints both maps.
  if (timingClass >= kTimingClassCount || !color.isValid()) return;
  FColors.SetTimingClassColor(timingClass, color);
  ColorPickers[timingClass]->setIcon(ColorSwatch(color));
  TimingMap->update();
  RunMapView->update();
}

void TfrmSurfaceTest::ChooseColor(TTimingClass timingClass) {
  // getColor returns an invalid colour when the dialog is cancelled, and that leaves the colour
  // unchanged.
  const QColor color = QColorDialog::getColor(TimingClassColor(timingClass), this);
  if (color.isValid()) SetTimingClassColor(timingClass, color);
}

}  // namespace kd
