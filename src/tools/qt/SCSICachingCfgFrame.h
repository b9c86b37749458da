// TfrmSCSICachingCfgFrame: the read and write cache switches of a SCSI drive's caching mode
// page, changed either for the current power cycle or also as the drive's saved setting. The
// switches are loaded from the drive only when the page is created and after a save; a
// language reload keeps the user's unsaved choices. The decisions live in tools/SCSICaching.h.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include <optional>
#include <string>

#include "gui/KDDeviceFrame.h"
#include "tools/SCSICaching.h"

namespace kd {

class TfrmSCSICachingCfgFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  TfrmSCSICachingCfgFrame(QWidget* owner, std::string deviceName);

  void UpdateView() override;
  void ArrangeControls() override;

  // A click on a switch or a choice: a user change enables Save.
  void ControlClick();
  void btnSaveClick();

  // True while the page loads at creation and while it reloads after a save.
  bool Initializing = false;

  QGroupBox* sgbCacheSettings;
  QCheckBox* schbReadCacheEnable;
  QCheckBox* schbWriteCacheEnable;
  QGroupBox* sgbSaveTo;
  QRadioButton* srbToRAM;
  QRadioButton* srbToHDD;
  QPushButton* btnSave;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CentreSaveButton();
  void ShowTexts();
  void ShowSwitches(const std::optional<TCacheSwitches>& switches);
};

}  // namespace kd
