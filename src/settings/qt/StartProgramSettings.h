// TfrmStartProgramSettings: whether the program starts with the user's session, kept as the
// user's autostart entry (AutostartEntry.h), not in the settings file. An error writing or
// removing the entry is not caught here: it ends the apply and reaches the error display.
#pragma once

#include <QCheckBox>

#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmStartProgramSettings : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  explicit TfrmStartProgramSettings(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  // The program the entry starts: this executable.
  static std::string ProgramFileName();

  QCheckBox* schbRunWithWindows;
};

}  // namespace kd
