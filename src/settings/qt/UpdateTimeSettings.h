// TfrmUpdateTimeSettings: the interval between two device-list updates ("UPDATE TIME
// SETTINGS" / "TIME_VALUE", seconds, default 60).
//
// The seconds are typed into rceTime (digits only) or chosen with the track bar
// stbTimeTaskBar, whose positions 1 to 50 stand for 30 to 1500 seconds (UpdateInterval.h).
// Moving the track bar writes its value into the edit; typing moves the track bar to the step
// at or below the typed value without changing what was typed. Saving writes at least 30.
// schbReadInStandby: "UPDATE TIME SETTINGS" / "READ IN STANDBY" (default off), whether the
// update reads drives in standby, which wakes them.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmUpdateTimeSettings : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  explicit TfrmUpdateTimeSettings(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  // The edit's value in seconds (0 when it is empty).
  int64_t EditSeconds() const;

  QLineEdit* rceTime;
  QLabel* slblSec;
  QSlider* stbTimeTaskBar;
  QCheckBox* schbReadInStandby;
};

}  // namespace kd
