/*
 * Shows four warning switches as check boxes and keeps them in step with the settings store. One
 * table pairs each box with its setting key, default and caption key, so the constructor,
 * UpdateView and SaveSettings all walk the same four entries in the same order. The constructor
 * creates the boxes, lays them out, wires each toggle to mark the page modified, and then fills
 * them through UpdateView. SaveSettings writes every box's state back.
 */
#include "settings/qt/WarningSettings.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"

namespace kd {
namespace {

struct TWarningSwitch {
  // A pointer to member, so one static table serves any frame; it is reached through this->*Box.
  QCheckBox* TfrmWarningSettings::*Box;
  TSettingsKey Key;
  bool Default;
  std::string_view TextKey;
};

const std::array<TWarningSwitch, 4>& Switches() {
  // Built once on the first call and shared by every frame after that.
  static const std::array<TWarningSwitch, 4> switches = {{
      {&TfrmWarningSettings::schbSMARTBadWarning, Settings::BadRodarWarningEnable,
       Settings::BadRodarWarningEnableDefault,
       lng::Key(lng::kWarningSettingsFrame, "LNG_SMART_BAD_WARNING_ENABLE")},
      {&TfrmWarningSettings::schbTemperatureWarning, Settings::TemperatureWarningEnable,
       Settings::TemperatureWarningEnableDefault,
       lng::Key(lng::kWarningSettingsFrame, "LNG_TEMPERATURE_WARNING_ENABLE")},
      {&TfrmWarningSettings::schbParameterMonitorWarning,
       Settings::ParameterMonitoringWarningEnable,
       Settings::ParameterMonitoringWarningEnableDefault,
       lng::Key(lng::kWarningSettingsFrame, "LNG_PARAM_MONITOR_WARNING_ENABLE")},
      {&TfrmWarningSettings::schbDesktopNotifications, Settings::DesktopNotificationsEnable,
       Settings::DesktopNotificationsEnableDefault,
       lng::Key(lng::kWarningSettingsFrame, "LNG_DESKTOP_NOTIFICATIONS_ENABLE")},
  }};
  return switches;
}

}  // namespace

TfrmWarningSettings::TfrmWarningSettings(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  schbSMARTBadWarning = new QCheckBox(sPanel1);
  schbSMARTBadWarning->setObjectName(QStringLiteral("schbSMARTBadWarning"));
  schbTemperatureWarning = new QCheckBox(sPanel1);
  schbTemperatureWarning->setObjectName(QStringLiteral("schbTemperatureWarning"));
  schbParameterMonitorWarning = new QCheckBox(sPanel1);
  schbParameterMonitorWarning->setObjectName(QStringLiteral("schbParameterMonitorWarning"));
  schbDesktopNotifications = new QCheckBox(sPanel1);
  schbDesktopNotifications->setObjectName(QStringLiteral("schbDesktopNotifications"));

  // A column as wide as its widest box, centred: the boxes share its left edge.
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  // The row becomes sPanel1's layout, and the equal stretches on either side keep the column
  // centred.
  auto* row = new QHBoxLayout(sPanel1);
  row->setContentsMargins(0, 12, 0, 0);
  row->addStretch(1);
  row->addLayout(column);
  row->addStretch(1);
  for (const TWarningSwitch& s : Switches()) {
    column->addWidget(this->*s.Box);
    // toggled also fires when setChecked changes a box from code, as in UpdateView, so
    // actCheckBoxClick goes through Quiet() before marking the page modified.
    connect(this->*s.Box, &QCheckBox::toggled, this, [this] { actCheckBoxClick(); });
  }
  column->addStretch(1);

  // Runs while Initializing is still true, so the captions and the stored states are in place
  // before the page is used.
  UpdateView();
  Initializing = false;
}

void TfrmWarningSettings::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  const TLoading loading(this);
  slblPageCaption->setText(QString::fromStdString(
      LangString(*Language, lng::kWarningSettingsFrame, "LNG_WARNING_SETTINGS_CAPTION")));
  for (const TWarningSwitch& s : Switches()) {
    (this->*s.Box)
        ->setText(
            QString::fromStdString(LangString(*Language, lng::kWarningSettingsFrame, s.TextKey)));
    // Switches the user has changed but not yet applied stay as they are.
    if (!Modified()) {
      (this->*s.Box)->setChecked(Settings->ReadBool(s.Key.Section, s.Key.Key, s.Default));
    }
  }
}

void TfrmWarningSettings::actCheckBoxClick() {
  // A toggle made while Quiet() is true leaves the modified flag as it is.
  if (!Quiet()) SetModified(true);
}

void TfrmWarningSettings::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  for (const TWarningSwitch& s : Switches()) {
    // Every box is written, whether or not it was changed.
    Settings->WriteBool(s.Key.Section, s.Key.Key, (this->*s.Box)->isChecked());
  }
}

}  // namespace kd
