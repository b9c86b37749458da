/*
 * Builds the ATA features page and ties its controls to the calls in tools/ATAFeatures.h. The
 * constructor creates four group boxes in a two-by-two grid and connects every slider and button.
 * It then runs the first UpdateView with Initializing set, so ShowState also loads the slider
 * ranges and positions from the drive. Later UpdateView calls refresh texts and enabled states but
 * leave the positions to the user. An AAM or APM change goes through ChangeFeature, which shows
 * the state returned by ChangeATAFeature, again under Initializing. Spindle and standby commands
 * only send and do not reload.
 */
#include "tools/qt/ATAFeaturesFrame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariant>

#include <initializer_list>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"

namespace kd {

namespace {

constexpr int kFeaturesMargin = 16;

// With the default tag of -1 no "Tag" property is set; Tag() then reads an invalid QVariant and
// returns 0.
QPushButton* MakeButton(QWidget* parent, int tag = -1) {
  auto* button = new QPushButton(parent);
  button->setMinimumSize(100, 28);
  if (tag >= 0) button->setProperty("Tag", tag);
  return button;
}

QSlider* MakeTrackBar(QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setMinimumHeight(26);
  bar->setTickPosition(QSlider::NoTicks);
  return bar;
}

QLabel* MakeLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setMinimumHeight(20);
  return label;
}

// A level box: the track bar, its labels one under the other, and the two buttons at the
// bottom corners.
void LayOutLevelBox(QGroupBox* box, QSlider* bar, std::initializer_list<QLabel*> labels,
                    QPushButton* left, QPushButton* right) {
  auto* column = new QVBoxLayout(box);
  column->setSpacing(4);
  column->addWidget(bar);
  for (QLabel* label : labels) column->addWidget(label);
  column->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(left);
  buttons->addStretch(1);
  buttons->addWidget(right);
  column->addLayout(buttons);
}

// Runs `work` with `button` disabled, enabling it again afterwards whatever happens.
void WithButtonDisabled(QPushButton* button, const std::function<void()>& work) {
  button->setEnabled(false);
  Guarded(work);
  // The button ends enabled whatever its state was before the call.
  button->setEnabled(true);
}

}  // namespace

TfrmATAFeaturesFrame::TfrmATAFeaturesFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  // Four boxes in two rows and two columns that share the page; every size comes from the
  // texts and the skin.
  gbAAMSettings = new QGroupBox(this);
  trkbAAMValue = MakeTrackBar(gbAAMSettings);
  lblAAMCurrent = MakeLabel(gbAAMSettings);
  lblAAMVendor = MakeLabel(gbAAMSettings);
  btnSaveAAMSettings = MakeButton(gbAAMSettings);
  btnEnableAAMSettings = MakeButton(gbAAMSettings);
  LayOutLevelBox(gbAAMSettings, trkbAAMValue, {lblAAMCurrent, lblAAMVendor}, btnSaveAAMSettings,
                 btnEnableAAMSettings);

  gbAPMSettings = new QGroupBox(this);
  trkbAPMValue = MakeTrackBar(gbAPMSettings);
  lblAPMCurrent = MakeLabel(gbAPMSettings);
  btnSaveAPMSettings = MakeButton(gbAPMSettings);
  btnEnableAPMSettings = MakeButton(gbAPMSettings);
  LayOutLevelBox(gbAPMSettings, trkbAPMValue, {lblAPMCurrent}, btnSaveAPMSettings,
                 btnEnableAPMSettings);

  gbStartStopSpindle = new QGroupBox(this);
  // The spindle buttons carry their command in "Tag"; btnSpindleClick passes Tag(sender) straight
  // to RunSpindleCommand.
  btnSpinUp = MakeButton(gbStartStopSpindle, stSpinUp);
  btnSpinDownByStandby = MakeButton(gbStartStopSpindle, stStandby);
  btnSpinDownByIdle = MakeButton(gbStartStopSpindle, stIdle);
  btnSpinDownBySleep = MakeButton(gbStartStopSpindle, stSleep);
  auto* spindle = new QVBoxLayout(gbStartStopSpindle);
  spindle->setSpacing(4);
  for (QPushButton* b : {btnSpinUp, btnSpinDownByStandby, btnSpinDownByIdle, btnSpinDownBySleep}) {
    spindle->addWidget(b);
  }
  spindle->addStretch(1);

  gbStandbySettings = new QGroupBox(this);
  trkbStandbyTimerValue = MakeTrackBar(gbStandbySettings);
  lblStandbyTimerCurrent = MakeLabel(gbStandbySettings);
  lblStandbyTimerCurrent->setWordWrap(true);
  btnSaveStandbyTimerSettings = MakeButton(gbStandbySettings);
  btnDisableStandbyTimer = MakeButton(gbStandbySettings);
  LayOutLevelBox(gbStandbySettings, trkbStandbyTimerValue, {lblStandbyTimerCurrent},
                 btnSaveStandbyTimerSettings, btnDisableStandbyTimer);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(kFeaturesMargin, kFeaturesMargin, kFeaturesMargin, kFeaturesMargin);
  grid->setSpacing(kFeaturesMargin);
  grid->addWidget(gbAAMSettings, 0, 0);
  grid->addWidget(gbAPMSettings, 0, 1);
  grid->addWidget(gbStartStopSpindle, 1, 0);
  grid->addWidget(gbStandbySettings, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);

  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }

  // These are connected before the first UpdateView, so the setValue calls in ShowState already
  // run these handlers and enable the Set buttons; ShowState disables them again afterwards.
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
    // Each lambda captures its own button, so one handler serves all four.
    connect(b, &QPushButton::clicked, this, [this, b] { btnSpindleClick(b); });
  }
  connect(btnSaveStandbyTimerSettings, &QPushButton::clicked, this,
          [this] { btnSaveStandbyTimerSettingsClick(); });
  connect(btnDisableStandbyTimer, &QPushButton::clicked, this,
          [this] { btnDisableStandbyTimerClick(); });

  // Initializing makes ShowState load the slider ranges and positions and leave the Set buttons
  // disabled. It is cleared right after, so later updates keep the user's positions.
  Initializing = true;
  Guarded([this] { UpdateView(); });
  Initializing = false;
  // The boxes are shown only after the first update has filled their texts.
  for (QGroupBox* box : {gbAAMSettings, gbAPMSettings, gbStartStopSpindle, gbStandbySettings}) {
    box->show();
  }
}

int TfrmATAFeaturesFrame::Tag(const QWidget* control) {
  // An absent property yields 0, the same value as a feature that is off.
  return control->property("Tag").toInt();
}

QString TfrmATAFeaturesFrame::Word(const char* key) const {
  return QString::fromStdString(LangString(*Language, lng::kAtaFeaturesFrame, key));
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
  // The slider follows whether AAM is on, not whether it is supported: a supported but
  // switched-off feature shows a disabled slider next to an enabled switch button.
  trkbAAMValue->setEnabled(s.AAMActive);
  if (Initializing) {
    trkbAAMValue->setRange(kAAMMinLevel, kMaxFeatureLevel);
    // setValue emits valueChanged only when the position changes; the explicit call after it makes
    // sure the current-value label is written while loading.
    trkbAAMValue->setValue(s.AAMLevel);
    trkbAAMValueChange();
  }
  lblAAMVendor->setText(Word("LNG_AAM_DEFAULT_VALUE") + ": " + QString::number(s.AAMRecommended));
  lblAAMVendor->setEnabled(s.AAMActive);
  lblAAMCurrent->setEnabled(s.AAMActive);
  btnSaveAAMSettings->setText(Word("LNG_SET"));
  // This must come after trkbAAMValueChange above, which enables the button. Outside loading, the
  // button keeps whatever the slider last set, unless AAM is unsupported.
  if (Initializing || !s.SupportsAAM) btnSaveAAMSettings->setEnabled(false);
  btnEnableAAMSettings->setText(Word(s.AAMActive ? "LNG_DISABLE" : "LNG_ENABLE"));
  // With 1, the next click disables AAM; with 0, it sets AAM to kMaxFeatureLevel (see
  // btnEnableAAMSettingsClick).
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
  // Same order rule as for AAM: this runs after trkbAPMValueChange has enabled the button.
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
    // setRange can clamp the position and emit valueChanged; the position itself is not taken from
    // the drive.
    trkbStandbyTimerValue->setRange(kStandbyMinValue, kStandbyMaxValue);
    trkbStandbyTimerValueChange();
  }
  lblStandbyTimerCurrent->setEnabled(s.SupportsPowerManagement);
  btnSaveStandbyTimerSettings->setText(Word("LNG_SET"));
  if (Initializing) btnSaveStandbyTimerSettings->setEnabled(false);
  btnDisableStandbyTimer->setText(Word("LNG_RESET"));
  // Enabled only during loading; afterwards the reset button's state is left to
  // WithButtonDisabled.
  if (Initializing) btnDisableStandbyTimer->setEnabled(s.SupportsPowerManagement);
}

void TfrmATAFeaturesFrame::trkbAAMValueChange() {
  lblAAMCurrent->setText(Word("LNG_AAM_CURRENT_VALUE") + ": " +
                         QString::number(trkbAAMValue->value()));
  // Any movement, including one made from code, enables Set; loading disables it again afterwards.
  btnSaveAAMSettings->setEnabled(true);
}

void TfrmATAFeaturesFrame::trkbAPMValueChange() {
  lblAPMCurrent->setText(Word("LNG_APM_CURRENT_VALUE") + ": " +
                         QString::number(trkbAPMValue->value()));
  btnSaveAPMSettings->setEnabled(true);
}

void TfrmATAFeaturesFrame::trkbStandbyTimerValueChange() {
  btnSaveStandbyTimerSettings->setEnabled(true);
  // StandbyTimerText reads its words through this adapter over the page's Language.
  const TLanguageText lang = [this](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    return Language->ReadString(section, key, fallback);
  };
  lblStandbyTimerCurrent->setText(Word("LNG_SET_TIMER_TO") + " " +
                                  QString::fromStdString(StandbyTimerText(
                                      static_cast<uint8_t>(trkbStandbyTimerValue->value()), lang)));
}

void TfrmATAFeaturesFrame::ChangeFeature(QPushButton* button, TFeatureChange change, int level) {
  // Not re-enabled here: ShowState sets the enable button's state and, under Initializing, leaves
  // the Set buttons disabled.
  button->setEnabled(false);
  Guarded([&] {
    const std::optional<TATAFeaturesState> state =
        ChangeATAFeature(Devices, DeviceName, change, level);
    // The reload, from the IDENTIFY data read right after the change.
    Initializing = true;
    // Clears Initializing when the lambda leaves, also when UpdateView or ShowState raises, since
    // the destructor runs during unwinding.
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{Initializing};
    // Only the base UpdateView runs here, not this class's: this class's version would read the
    // drive again, while ShowState below uses the state ChangeATAFeature returned.
    TKDDeviceFrame::UpdateView();
    // With no state, the page stays as it is.
    if (state) ShowState(*state);
  });
}

void TfrmATAFeaturesFrame::btnEnableAAMSettingsClick() {
  if (Tag(btnEnableAAMSettings) == 1) {
    // Tag 1 means AAM is on, so the disable request goes with level 0. Otherwise AAM is set
    // straight to kMaxFeatureLevel, not to the slider's position.
    ChangeFeature(btnEnableAAMSettings, TFeatureChange::fcDisableAAM, 0);
  } else {
    ChangeFeature(btnEnableAAMSettings, TFeatureChange::fcSetAAM, kMaxFeatureLevel);
  }
}

void TfrmATAFeaturesFrame::btnSaveAAMSettingsClick() {
  // The slider position is sent as it stands; the range set while loading keeps it between
  // kAAMMinLevel and kMaxFeatureLevel.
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
  // Tag(sender) is the command set in the constructor: stSpinUp, stStandby, stIdle or stSleep.
  WithButtonDisabled(sender, [&] { RunSpindleCommand(Devices, DeviceName, Tag(sender)); });
}

void TfrmATAFeaturesFrame::btnSaveStandbyTimerSettingsClick() {
  // Stays disabled until the track bar moves again.
  btnSaveStandbyTimerSettings->setEnabled(false);
  // Nothing is read back after sending; the label keeps the text the slider handler wrote.
  Guarded([this] {
    SetStandbyTimer(Devices, DeviceName, static_cast<uint8_t>(trkbStandbyTimerValue->value()));
  });
}

void TfrmATAFeaturesFrame::btnDisableStandbyTimerClick() {
  WithButtonDisabled(btnDisableStandbyTimer, [this] {
    // The reset sends 0 whatever kStandbyMinValue is.
    SetStandbyTimer(Devices, DeviceName, 0);
    trkbStandbyTimerValue->setValue(kStandbyMinValue);
    // Disabled after the setValue above, which may emit valueChanged and enable Set through
    // trkbStandbyTimerValueChange.
    btnSaveStandbyTimerSettings->setEnabled(false);
  });
}

}  // namespace kd
