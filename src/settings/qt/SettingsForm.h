// TfrmSettings: the modal settings dialog, opened from the main window.
//
// On the left a column of page titles (sfbSettingsButton), on the right the open page
// (spnlSettingsFrameContainer), OK, Apply and Cancel below. All seven pages are created, and so
// loaded, while the dialog opens; a title only shows its page. The first change on any page
// enables Apply. Applying saves every page in the order of the titles and then makes every
// window and frame of the program reload (the refresh broadcast), so that new texts, colours
// and values show at once. OK applies what is still pending; Cancel (or closing the window, or
// Escape) saves nothing, and a page that previewed a change takes it back as the dialog goes.
//
// An error while a page saves ends the apply where it is: the pages after it are not saved, no
// reload follows, and Apply stays enabled.
#pragma once

#include <QListWidget>
#include <QPushButton>

#include <string_view>
#include <vector>

#include "gui/KDBaseForm.h"
#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmSettings : public TKDBaseForm {
  Q_OBJECT

 public:
  static constexpr int ModalResultOk = 1;
  static constexpr int ModalResultCancel = 2;
  static constexpr int DesignClientWidth = 672;
  static constexpr int DesignClientHeight = 383;
  static constexpr int TitleBarWidth = 185;

  // The pages in title order.
  enum TPageIndex : int {
    piTemperatureIcon = 0,
    piUpdateTime = 1,
    piSkinSelect = 2,
    piParameterMonitoring = 3,
    piWarnings = 4,
    piLanguage = 5,
    piStartProgram = 6,
    PageCount = 7,
  };

  explicit TfrmSettings(QWidget* owner);
  ~TfrmSettings() override;

  // Creates the dialog owned by the main window, shows it modally, applies when it was closed
  // with OK and frees it, also when an error ends any of this.
  static void ExecuteSettings(QWidget* mainWindow);

  void UpdateView() override;

  // Saves every page and broadcasts the reload, when a change is pending; otherwise does
  // nothing.
  void ApplySettings();

  TKDBaseSettingsFrame* Page(int index) const { return Pages.at(static_cast<size_t>(index)); }
  // Shows the page of that title (what a click on the title does).
  void OpenPage(int index);
  int OpenedPage() const { return sfbSettingsButton->currentRow(); }

  QListWidget* sfbSettingsButton;
  QWidget* spnlSettingsFrameContainer;
  QPushButton* sbtnOk;
  QPushButton* sbtnApply;
  QPushButton* sbtnCancel;

 protected:
  bool HandleMessage(TKDMessageEvent& message) override;
  // Enter is OK, Escape is Cancel, as in any dialog.
  void FormKeyDown(QKeyEvent* event) override;

 private:
  bool ChangePending() const;

  std::vector<TKDBaseSettingsFrame*> Pages;
};

}  // namespace kd
