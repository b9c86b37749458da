// TfrmATAFeaturesFrame: the page that changes an ATA drive's acoustic management (AAM) and
// advanced power management (APM) levels, switches either on or off, sets or turns off the
// standby timer and spins the drive down or up. What it shows comes from the drive's IDENTIFY
// data; after an AAM or APM change the page reloads from a fresh IDENTIFY read, so it shows
// what the drive accepted. The decisions live in tools/ATAFeatures.h.
//
// Buttons carry their meaning in the "Tag" property: the two enable buttons 1 while the feature
// is on (the button switches it off), 0 while it is off; the spindle buttons 0 spin up, 1
// standby, 2 idle, 3 sleep.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <string>

#include "gui/KDDeviceFrame.h"
#include "tools/ATAFeatures.h"

namespace kd {

class TfrmATAFeaturesFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  TfrmATAFeaturesFrame(QWidget* owner, std::string deviceName);

  // The texts; and, while Initializing, the track bars' ranges and positions from the drive with
  // every Set button disabled. A plain update keeps the user's positions.
  void UpdateView() override;
  void ArrangeControls() override;

  // The track bars' change handlers.
  void trkbAAMValueChange();
  void trkbAPMValueChange();
  void trkbStandbyTimerValueChange();
  // The buttons.
  void btnEnableAAMSettingsClick();
  void btnSaveAAMSettingsClick();
  void btnEnableAPMSettingsClick();
  void btnSaveAPMSettingsClick();
  void btnSpindleClick(QPushButton* sender);
  void btnSaveStandbyTimerSettingsClick();
  void btnDisableStandbyTimerClick();

  static int Tag(const QWidget* control);

  // True while the page loads for the first time and while it reloads after a change.
  bool Initializing = false;

  QGroupBox* gbAAMSettings;
  QSlider* trkbAAMValue;
  QLabel* lblAAMCurrent;
  QLabel* lblAAMVendor;
  QPushButton* btnSaveAAMSettings;
  QPushButton* btnEnableAAMSettings;
  QGroupBox* gbAPMSettings;
  QSlider* trkbAPMValue;
  QLabel* lblAPMCurrent;
  QPushButton* btnSaveAPMSettings;
  QPushButton* btnEnableAPMSettings;
  QGroupBox* gbStartStopSpindle;
  QPushButton* btnSpinUp;
  QPushButton* btnSpinDownByStandby;
  QPushButton* btnSpinDownByIdle;
  QPushButton* btnSpinDownBySleep;
  QGroupBox* gbStandbySettings;
  QSlider* trkbStandbyTimerValue;
  QLabel* lblStandbyTimerCurrent;
  QPushButton* btnSaveStandbyTimerSettings;
  QPushButton* btnDisableStandbyTimer;

 private:
  QString Word(const char* key) const;
  // The state of a drive shown, as UpdateView step by step.
  void ShowState(const TATAFeaturesState& state);
  // A change of AAM or APM from `button`, then the reload from the drive's answer.
  void ChangeFeature(QPushButton* button, TFeatureChange change, int level);
  void PlaceBoxes();
};

}  // namespace kd
