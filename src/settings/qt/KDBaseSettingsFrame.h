// TKDBaseSettingsFrame: the base of every page of the settings dialog.
//
// A page shows its caption (slblPageCaption, centred at the top) and its controls on the panel
// sPanel1 below it. It loads its values when it is created (its constructor runs UpdateView),
// tells the dialog about the first change the user makes (SetModified(true) posts
// WM_SETTINGS_CHANGED to SettingsForm, which enables Apply), and writes its values when the
// dialog applies (SaveSettings, called for every page whether it changed or not).
//
// Changes that a page's own loading code makes to its controls are not the user's and must not
// mark the page modified. Initializing is set while the constructor loads the page; every later
// load (WM_REFRESH_VIEWS after an apply or a device-list update) runs under a TLoading guard.
// Handlers of user changes ask Quiet() before calling SetModified.
#pragma once

#include <QLabel>
#include <QVBoxLayout>

#include <functional>

#include "gui/KDBaseFrame.h"

namespace kd {

class TKDBaseSettingsFrame : public TKDBaseFrame {
  Q_OBJECT

 public:
  // `owner` is the settings dialog (SettingsForm).
  explicit TKDBaseSettingsFrame(QWidget* owner);

  // Creates a page of class T owned by the dialog and puts it into `parent`.
  template <class T>
  static T* CreatePage(QWidget* parent, QWidget* owner) {
    T* page = new T(owner);
    page->PlaceInParent(parent);
    return page;
  }

  // Records whether the page holds unsaved changes; a change (true) is posted to SettingsForm
  // as WM_SETTINGS_CHANGED.
  void SetModified(bool value);
  bool Modified() const { return Modified_; }

  // Writes the page's settings. The base clears Modified; every page calls it first.
  virtual void SaveSettings();

  QWidget* SettingsForm = nullptr;
  QLabel* slblPageCaption;
  // Fills the page below the caption.
  QWidget* sPanel1;

 protected:
  // Marks the page as loading for a scope.
  class TLoading {
   public:
    explicit TLoading(TKDBaseSettingsFrame* page) : Page(page), Before(page->Loading) {
      Page->Loading = true;
    }
    ~TLoading() { Page->Loading = Before; }
    TLoading(const TLoading&) = delete;
    TLoading& operator=(const TLoading&) = delete;

   private:
    TKDBaseSettingsFrame* Page;
    bool Before;
  };

  // True while the page loads itself: control changes are then not the user's.
  bool Quiet() const { return Initializing || Loading; }

  // The layout of the page: the caption, then sPanel1 (stretching).
  QVBoxLayout* PageLayout;
  bool Initializing = false;

 private:
  bool Loading = false;
  bool Modified_ = false;
};

// Makes one page of the dialog: parent container, owner dialog.
using TSettingsPageFactory = std::function<TKDBaseSettingsFrame*(QWidget* parent, QWidget* owner)>;

}  // namespace kd
