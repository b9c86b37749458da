// TfrmSkinSelect: the program's skin ("SKIN SETTINGS" / "CURRENT SKIN").
//
// The list shows the skin manager's skins; choosing one shows it at once in the whole program
// as a preview. "Use the standard look" (schbDisableSkins) switches the skins off ("Classic").
// SavedSkin is the skin in force when the page opened or was last saved, PendingSkin the one
// chosen since; when the page goes, the manager returns to SavedSkin, so a preview that was not
// saved is taken back when the dialog closes without applying.
#pragma once

#include <QCheckBox>
#include <QListWidget>

#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmSkinSelect : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  explicit TfrmSkinSelect(QWidget* owner);
  ~TfrmSkinSelect() override;

  void UpdateView() override;
  void SaveSettings() override;

  QString SavedSkin;
  QString PendingSkin;

  QLabel* slblCurrentSkin;
  QCheckBox* schbDisableSkins;
  QListWidget* slbAvailableSkins;

 private:
  void DisableSkinsClicked();
  void SkinChosen();
};

}  // namespace kd
