// TfrmLanguageSettings: the language of the user interface ("LANGUAGE SETTINGS" /
// "LANG_FILE_PATH", the full path of a language file).
//
// The list shows the languages found beside the program: every folder N of "Language/" that
// holds "N.lng", with "N.ico" as its picture when there is one, in name order. The language in
// use is selected when the page opens. Choosing another one and applying stores its file's path;
// the reload that follows every apply makes every window and frame read its texts from the new
// file at once, without a restart.
#pragma once

#include <QListWidget>

#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmLanguageSettings : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  explicit TfrmLanguageSettings(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  // The file of the language chosen on the page; empty until one is chosen. It is kept after a
  // save, so that a later apply writes it again.
  std::string PendingLanguageFile;

  QListWidget* slvLanguageSelect;

 private:
  void ItemSelected();
};

}  // namespace kd
