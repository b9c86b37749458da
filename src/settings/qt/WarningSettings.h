// TfrmWarningSettings: which judgements count in a drive's health state ("WARNING SETTINGS":
// the drive's own status, high temperature, changed watched attributes; each on by default).
// The three boxes share one left edge, and the widest of them stands centred.
#pragma once

#include <QCheckBox>

#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmWarningSettings : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  explicit TfrmWarningSettings(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  QCheckBox* schbSMARTBadWarning;
  QCheckBox* schbTemperatureWarning;
  QCheckBox* schbParameterMonitorWarning;
  // Desktop notifications of health changes (on by default).
  QCheckBox* schbDesktopNotifications;

 private:
  void actCheckBoxClick();
};

}  // namespace kd
