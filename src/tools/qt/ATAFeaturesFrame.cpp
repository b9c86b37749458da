#include "tools/qt/ATAFeaturesFrame.h"

#include <QVariant>

#include "foundation/LanguageTables.h"
#include "gui/Messages.h"

namespace kd {

namespace {

constexpr const char* kSection = "ATA FEATURES FRAME";
constexpr int kMargin = 16;
constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 128;

QPushButton* MakeButton(QWidget* parent, int x, int y, int w, int tag = -1) {
  auto* button = new QPushButton(parent);
  button->setGeometry(x, y, w, 28);
  if (tag >= 0) button->setProperty("Tag", tag);
  return button;
}

QSlider* MakeTrackBar(QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setGeometry(10, 24, kBoxWidth - 20, 26);
  bar->setTickPosition(QSlider::NoTicks);
  return bar;
}

QLabel* MakeLabel(QWidget* parent, int x, int y, int w) {
  auto* label = new QLabel(parent);
  label->setGeometry(x, y, w, 20);
  return label;
}

// Runs `work` with `button` disabled, enabling it again afterwards whatever happens.
void WithButtonDisabled(QPushButton* button, const std::function<void()>& work) {
  button->setEnabled(false);
  Guarded(work);
  button->setEnabled(true);
}

}  // namespace

TfrmATAFeaturesFrame::TfrmATAFeaturesFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  gbAAMSettings = new QGroupBox(this);
  gbAAMSettings->setGeometry(kMargin, kMargin, kBoxWidth, kBoxHeight);
  trkbAAMValue = MakeTrackBar(gbAAMSettings);
  lblAAMCurrent = MakeLabel(gbAAMSettings, 12, 56, 140);
  lblAAMVendor = MakeLabel(gbAAMSettings, 150, 56, 140);
  btnSaveAAMSettings = MakeButton(gbAAMSettings, 12, 88, 100);
  btnEnableAAMSettings = MakeButton(gbAAMSettings, kBoxWidth - 112, 88, 100);

  gbAPMSettings = new QGroupBox(this);
  gbAPMSettings->setGeometry(kMargin + kBoxWidth + kMargin, kMargin, kBoxWidth, kBoxHeight);
  trkbAPMValue = MakeTrackBar(gbAPMSettings);
  lblAPMCurrent = MakeLabel(gbAPMSettings, 12, 56, 200);
  btnSaveAPMSettings = MakeButton(gbAPMSettings, 12, 88, 100);
  btnEnableAPMSettings = MakeButton(gbAPMSettings, kBoxWidth - 112, 88, 100);

  gbStartStopSpindle = new QGroupBox(this);
  gbStartStopSpindle->setGeometry(kMargin, kMargin + kBoxHeight + kMargin, kBoxWidth, kBoxHeight);
  btnSpinUp = MakeButton(gbStartStopSpindle, 12, 30, 134, stSpinUp);
  btnSpinDownByStandby = MakeButton(gbStartStopSpindle, 154, 30, 134, stStandby);
  btnSpinDownByIdle = MakeButton(gbStartStopSpindle, 12, 76, 134, stIdle);
  btnSpinDownBySleep = MakeButton(gbStartStopSpindle, 154, 76, 134, stSleep);

  gbStandbySettings = new QGroupBox(this);
  gbStandbySettings->setGeometry(kMargin + kBoxWidth + kMargin, kMargin + kBoxHeight + kMargin,
                                 kBoxWidth, kBoxHeight);
  trkbStandbyTimerValue = MakeTrackBar(gbStandbySettings);
  lblStandbyTimerCurrent = MakeLabel(gbStandbySettings, 12, 56, kBoxWidth - 24);
  btnSaveStandbyTimerSettings = MakeButton(gbStandbySettings, 12, 88, 100);
  btnDisableStandbyTimer = MakeButton(gbStandbySettings, kBoxWidth - 112, 88, 100);

  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }

  connect(trkbAAMValue, &QSlider::valueChanged, this, [this] { trkbAAMValueChange(); });
  connect(trkbAPMValue, &QSlider::valueChanged, this, [this] { trkbAPMValueChange(); });
  connect(trkbStandbyTimerValue, &QSlider::valueChanged, this,
          [this] { trkbStandbyTimerValueChange(); });
  connect(btnEnableAAMSettings, &QPushButton::clicked, this,
          [this] { btnEnableAAMSettingsClick(); });
  connect(btnSaveAAMSettings, &QPushButton::clicked, this, [this] { btnSaveAAMSettingsClick(); });
  connect(btnEnableAPMSettings, &QPushButton::clicked, this,
          [this] { btnEnableAPMSettingsClick(); });
  connect(btnSaveAPMSettings, &QPushButton::clicked, this, [this] { btnSaveAPMSettingsClick(); });
  for (QPushButton* b : {btnSpinUp, btnSpinDownByStandby, btnSpinDownByIdle, btnSpinDownBySleep}) {
    connect(b, &QPushButton::clicked, this, [this, b] { btnSpindleClick(b); });
  }
  connect(btnSaveStandbyTimerSettings, &QPushButton::clicked, this,
          [this] { btnSaveStandbyTimerSettingsClick(); });
  connect(btnDisableStandbyTimer, &QPushButton::clicked, this,
          [this] { btnDisableStandbyTimerClick(); });

  Initializing = true;
  Guarded([this] { UpdateView(); });
  Initializing = false;
  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->show();
  }
}

int TfrmATAFeaturesFrame::Tag(const QWidget* control) {
  return control->property("Tag").toInt();
}

QString TfrmATAFeaturesFrame::Word(const char* key) const {
  return QString::fromStdString(LangString(*Language, kSection, key));
}

void TfrmATAFeaturesFrame::PlaceBoxes() {
  // The AAM box's margins mirrored: APM on the right, the spindle box at the bottom, the standby
  // box in the bottom right corner.
  const int right = width() - gbAAMSettings->x() - gbAAMSettings->width();
  const int bottom = height() - gbAAMSettings->y() - gbAAMSettings->height();
  gbAPMSettings->move(right, gbAPMSettings->y());
  gbStartStopSpindle->move(gbStartStopSpindle->x(), bottom);
  gbStandbySettings->move(right, bottom);
}

void TfrmATAFeaturesFrame::ArrangeControls() {
  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->hide();
  }
  PlaceBoxes();
  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->show();
  }
}

void TfrmATAFeaturesFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  // A drive that is gone or whose IDENTIFY data is not valid leaves texts and states alone.
  if (const std::optional<TATAFeaturesState> state = ReadATAFeatures(Devices, DeviceName)) {
    ShowState(*state);
  }
}

void TfrmATAFeaturesFrame::ShowState(const TATAFeaturesState& s) {
  // AAM
  gbAAMSettings->setTitle(Word(s.SupportsAAM ? "LNG_AAM_SUPPORTED" : "LNG_AAM_NOT_SUPPORTED"));
  trkbAAMValue->setEnabled(s.AAMActive);
  if (Initializing) {
    trkbAAMValue->setRange(kAAMMinLevel, kMaxFeatureLevel);
    trkbAAMValue->setValue(s.AAMLevel);
    trkbAAMValueChange();
  }
  lblAAMVendor->setText(Word("LNG_AAM_DEFAULT_VALUE") + ": " + QString::number(s.AAMRecommended));
  lblAAMVendor->adjustSize();
  const QRect enable = btnEnableAAMSettings->geometry();
  lblAAMVendor->move(enable.x() + enable.width() - lblAAMVendor->width(), lblAAMVendor->y());
  lblAAMVendor->setEnabled(s.AAMActive);
  lblAAMCurrent->setEnabled(s.AAMActive);
  btnSaveAAMSettings->setText(Word("LNG_SET"));
  if (Initializing || !s.SupportsAAM) btnSaveAAMSettings->setEnabled(false);
  btnEnableAAMSettings->setText(Word(s.AAMActive ? "LNG_DISABLE" : "LNG_ENABLE"));
  btnEnableAAMSettings->setProperty("Tag", s.AAMActive ? 1 : 0);
  btnEnableAAMSettings->setEnabled(s.SupportsAAM);

  // APM
  gbAPMSettings->setTitle(Word(s.SupportsAPM ? "LNG_APM_SUPPORTED" : "LNG_APM_NOT_SUPPORTED"));
  trkbAPMValue->setEnabled(s.APMActive);
  if (Initializing) {
    trkbAPMValue->setRange(kAPMMinLevel, kMaxFeatureLevel);
    trkbAPMValue->setValue(s.APMLevel);
    trkbAPMValueChange();
  }
  lblAPMCurrent->setEnabled(s.APMActive);
  btnEnableAPMSettings->setText(Word(s.APMActive ? "LNG_DISABLE" : "LNG_ENABLE"));
  btnEnableAPMSettings->setProperty("Tag", s.APMActive ? 1 : 0);
  btnEnableAPMSettings->setEnabled(s.SupportsAPM);
  btnSaveAPMSettings->setText(Word("LNG_SET"));
  if (!s.SupportsAPM || Initializing) btnSaveAPMSettings->setEnabled(false);

  // Spindle
  gbStartStopSpindle->setTitle(Word("LNG_START_STOP_SPINDLE"));
  btnSpinUp->setText(Word("LNG_SPIN_UP"));
  btnSpinDownByStandby->setText(Word("LNG_SPIN_DOWN_BY_STANDBY_IMMEDIATE"));
  btnSpinDownByIdle->setText(Word("LNG_SPIN_DOWN_BY_IDLE_IMMEDIATE"));
  btnSpinDownBySleep->setText(Word("LNG_SPIN_DOWN_BY_SLEEP"));
  for (QPushButton* b : {btnSpinUp, btnSpinDownByStandby, btnSpinDownByIdle, btnSpinDownBySleep}) {
    b->setEnabled(s.SupportsPowerManagement);
  }

  // Standby timer: the drive does not report its timer, so the position is the user's.
  gbStandbySettings->setTitle(Word(s.SupportsPowerManagement ? "LNG_STANDBY_MODE_SUPPORTED"
                                                             : "LNG_STANDBY_MODE_NOT_SUPPORTED"));
  if (Initializing) {
    trkbStandbyTimerValue->setRange(kStandbyMinValue, kStandbyMaxValue);
    trkbStandbyTimerValueChange();
  }
  lblStandbyTimerCurrent->setEnabled(s.SupportsPowerManagement);
  btnSaveStandbyTimerSettings->setText(Word("LNG_SET"));
  if (Initializing) btnSaveStandbyTimerSettings->setEnabled(false);
  btnDisableStandbyTimer->setText(Word("LNG_RESET"));
  if (Initializing) btnDisableStandbyTimer->setEnabled(s.SupportsPowerManagement);
}

void TfrmATAFeaturesFrame::trkbAAMValueChange() {
  lblAAMCurrent->setText(Word("LNG_AAM_CURRENT_VALUE") + ": " +
                         QString::number(trkbAAMValue->value()));
  btnSaveAAMSettings->setEnabled(true);
}

void TfrmATAFeaturesFrame::trkbAPMValueChange() {
  lblAPMCurrent->setText(Word("LNG_APM_CURRENT_VALUE") + ": " +
                         QString::number(trkbAPMValue->value()));
  btnSaveAPMSettings->setEnabled(true);
}

void TfrmATAFeaturesFrame::trkbStandbyTimerValueChange() {
  btnSaveStandbyTimerSettings->setEnabled(true);
  const TLanguageText lang = [this](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    return Language->ReadString(section, key, fallback);
  };
  lblStandbyTimerCurrent->setText(Word("LNG_SET_TIMER_TO") + " " +
                                  QString::fromStdString(StandbyTimerText(
                                      static_cast<uint8_t>(trkbStandbyTimerValue->value()), lang)));
}

void TfrmATAFeaturesFrame::ChangeFeature(QPushButton* button, TFeatureChange change, int level) {
  button->setEnabled(false);
  Guarded([&] {
    const std::optional<TATAFeaturesState> state =
        ChangeATAFeature(Devices, DeviceName, change, level);
    // The reload, from the IDENTIFY data read right after the change.
    Initializing = true;
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{Initializing};
    TKDDeviceFrame::UpdateView();
    if (state) ShowState(*state);
  });
}

void TfrmATAFeaturesFrame::btnEnableAAMSettingsClick() {
  if (Tag(btnEnableAAMSettings) == 1) {
    ChangeFeature(btnEnableAAMSettings, TFeatureChange::fcDisableAAM, 0);
  } else {
    ChangeFeature(btnEnableAAMSettings, TFeatureChange::fcSetAAM, kMaxFeatureLevel);
  }
}

void TfrmATAFeaturesFrame::btnSaveAAMSettingsClick() {
  ChangeFeature(btnSaveAAMSettings, TFeatureChange::fcSetAAM, trkbAAMValue->value());
}

void TfrmATAFeaturesFrame::btnEnableAPMSettingsClick() {
  if (Tag(btnEnableAPMSettings) == 1) {
    ChangeFeature(btnEnableAPMSettings, TFeatureChange::fcDisableAPM, 0);
  } else {
    ChangeFeature(btnEnableAPMSettings, TFeatureChange::fcSetAPM, kMaxFeatureLevel);
  }
}

void TfrmATAFeaturesFrame::btnSaveAPMSettingsClick() {
  ChangeFeature(btnSaveAPMSettings, TFeatureChange::fcSetAPM, trkbAPMValue->value());
}

void TfrmATAFeaturesFrame::btnSpindleClick(QPushButton* sender) {
  WithButtonDisabled(sender, [&] { RunSpindleCommand(Devices, DeviceName, Tag(sender)); });
}

void TfrmATAFeaturesFrame::btnSaveStandbyTimerSettingsClick() {
  // Stays disabled until the track bar moves again.
  btnSaveStandbyTimerSettings->setEnabled(false);
  Guarded([this] {
    SetStandbyTimer(Devices, DeviceName, static_cast<uint8_t>(trkbStandbyTimerValue->value()));
  });
}

void TfrmATAFeaturesFrame::btnDisableStandbyTimerClick() {
  WithButtonDisabled(btnDisableStandbyTimer, [this] {
    SetStandbyTimer(Devices, DeviceName, 0);
    trkbStandbyTimerValue->setValue(kStandbyMinValue);
    btnSaveStandbyTimerSettings->setEnabled(false);
  });
}

}  // namespace kd
