/*
 * Builds the update interval page: a seconds edit, a slider over the UPDATE_TRACK positions and a
 * read-in-standby box, inserted into PageLayout below the caption. The edit and the slider follow
 * each other. Moving the slider writes UpdateTrackSeconds(position) into the edit, and typing
 * moves the slider to UpdateTrackPosition of the typed seconds; each update blocks the other
 * control's signals so the pair does not loop. UpdateView loads both values from the settings file
 * unless the page holds unapplied changes. SaveSettings writes the interval through
 * SavedUpdateSeconds, along with the standby flag.
 */
#include "settings/qt/UpdateTimeSettings.h"

#include <QGridLayout>
#include <QRegularExpressionValidator>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"
#include "settings/UpdateInterval.h"

namespace kd {

TfrmUpdateTimeSettings::TfrmUpdateTimeSettings(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  // The controls stand centred under the caption; the panel stays empty.
  sPanel1->hide();

  rceTime = new QLineEdit(this);
  rceTime->setObjectName(QStringLiteral("rceTime"));
  // Ten digits hold every 32-bit number of seconds; more is cut on saving anyway.
  rceTime->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), rceTime));
  rceTime->setAlignment(Qt::AlignRight);
  rceTime->setFixedWidth(110);
  slblSec = new QLabel(this);
  slblSec->setObjectName(QStringLiteral("slblSec"));

  stbTimeTaskBar = new QSlider(Qt::Horizontal, this);
  stbTimeTaskBar->setObjectName(QStringLiteral("stbTimeTaskBar"));
  stbTimeTaskBar->setRange(UPDATE_TRACK_MIN_POSITION, UPDATE_TRACK_MAX_POSITION);
  stbTimeTaskBar->setPageStep(1);
  stbTimeTaskBar->setTickPosition(QSlider::TicksBelow);
  stbTimeTaskBar->setTickInterval(1);
  stbTimeTaskBar->setFixedWidth(360);

  // The edit is what stands centred; the label hangs 5 pixels to its right.
  auto* editRow = new QGridLayout;
  editRow->setHorizontalSpacing(5);
  // Equal stretch in columns 0 and 2 centres column 1, which holds the edit, so the label in
  // column 2 does not move it.
  editRow->setColumnStretch(0, 1);
  editRow->setColumnStretch(2, 1);
  editRow->addWidget(rceTime, 0, 1);
  editRow->addWidget(slblSec, 0, 2, Qt::AlignLeft | Qt::AlignVCenter);
  // Each insert shifts the items after it, so the inserts run in ascending order: spacing at 1,
  // the edit row at 2, the slider at 3, spacing at 4 and the check box at 5.
  PageLayout->insertSpacing(1, 12);
  PageLayout->insertLayout(2, editRow);
  PageLayout->insertWidget(3, stbTimeTaskBar, 0, Qt::AlignHCenter);
  schbReadInStandby = new QCheckBox(this);
  schbReadInStandby->setObjectName(QStringLiteral("schbReadInStandby"));
  PageLayout->insertSpacing(4, 12);
  PageLayout->insertWidget(5, schbReadInStandby, 0, Qt::AlignHCenter);
  PageLayout->addStretch(1);
  connect(schbReadInStandby, &QCheckBox::toggled, this, [this] {
    if (!Quiet()) SetModified(true);
  });

  connect(stbTimeTaskBar, &QSlider::valueChanged, this, [this](int position) {
    if (Quiet()) return;
    {
      // Blocked so that setting the text does not run the edit's handler, which would set the
      // slider again from those seconds.
      const QSignalBlocker quiet(rceTime);
      rceTime->setText(QString::number(UpdateTrackSeconds(position)));
    }
    SetModified(true);
  });
  connect(rceTime, &QLineEdit::textChanged, this, [this] {
    if (Quiet()) return;
    {
      const QSignalBlocker quiet(stbTimeTaskBar);
      // Blocked in the same way; the edit keeps exactly the number that was typed, and only the
      // slider follows.
      stbTimeTaskBar->setValue(UpdateTrackPosition(EditSeconds()));
    }
    SetModified(true);
  });

  UpdateView();
  Initializing = false;
}

void TfrmUpdateTimeSettings::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  const TLoading loading(this);
  slblPageCaption->setText(QString::fromStdString(LangString(
      *Language, lng::kUpdateTimeSettingsFrame, "LNG_UPDATE_TIME_SETTINGS_FRAME_CAPTION")));
  slblSec->setText(
      QString::fromStdString(LangString(*Language, lng::kUpdateTimeSettingsFrame, "LNG_SECOND")));
  schbReadInStandby->setText(QString::fromStdString(
      LangString(*Language, lng::kUpdateTimeSettingsFrame, "LNG_READ_IN_STANDBY")));
  // An interval the user has changed but not yet applied stays as it is.
  if (Modified()) return;
  schbReadInStandby->setChecked(Settings->ReadBool(Settings::ReadInStandby.Section,
                                                   Settings::ReadInStandby.Key,
                                                   Settings::ReadInStandbyDefault));
  const int32_t seconds = Settings->ReadInteger(
      Settings::TimeValue.Section, Settings::TimeValue.Key, Settings::TimeValueDefault);
  // Both controls are set inside the TLoading scope, and both handlers return early while Quiet()
  // is true.
  rceTime->setText(QString::number(seconds));
  stbTimeTaskBar->setValue(UpdateTrackPosition(seconds));
}

int64_t TfrmUpdateTimeSettings::EditSeconds() const {
  // An empty edit gives 0, since toLongLong returns 0 when it fails. Ten digits can exceed 32
  // bits, so the value stays 64-bit until saving passes it to SavedUpdateSeconds.
  return rceTime->text().toLongLong();
}

void TfrmUpdateTimeSettings::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  Settings->WriteInteger(Settings::TimeValue.Section, Settings::TimeValue.Key,
                         SavedUpdateSeconds(EditSeconds()));
  Settings->WriteBool(Settings::ReadInStandby.Section, Settings::ReadInStandby.Key,
                      schbReadInStandby->isChecked());
}

}  // namespace kd
