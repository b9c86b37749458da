// TKDBaseForm: the base of every window of the program.
//
// Each window has its own handle on the settings file (Settings) and on the current language
// file (Language, opened anew by every UpdateView, so that a language change shows at the next
// refresh) and a reference to the program's one device list (Devices, not owned). UpdateView is
// the one refresh operation; the private message WM_REFRESH_VIEWS runs it, and the refresh
// broadcast posts that message to every window and frame after each device-list update and
// each settings or language change. Descendants call UpdateView at the end of their own
// constructor; the base never does.
//
// A window is a top-level widget. Its owner, when given, is the window it belongs to (it stays
// above it and is centred on it when first shown); without an owner it belongs to the program.
// A closed window is freed (the tray controller, which is never closed, is the exception).
//
// The other private messages reach HandleMessage. Errors raised while a message is handled go
// to the program's error display and do not leave the event loop.
//
// Every window can be the notification window of a worker thread: the notifications arrive as
// sent messages (WM_THREAD_STARTED .. WM_THREAD_ERROR; the error's text is the Payload of
// WM_THREAD_ERROR, as a std::string).
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "foundation/KDIniFile.h"
#include "monitor/KDLongThreadExt.h"

class QEventLoop;

namespace kd {

class TDeviceList;
class TKDMessageEvent;

class TKDBaseForm : public QWidget, public INotifyWindow {
  Q_OBJECT

 public:
  explicit TKDBaseForm(QWidget* owner = nullptr);
  ~TKDBaseForm() override;

  // Re-opens Language; overrides first call the inherited one, then read their texts from
  // their own language section and reload what they show.
  virtual void UpdateView();

  // Creates a window of class T owned by `owner`, shows it modally and frees it whatever
  // happens. The modal result is not returned.
  template <class T, class... TArgs>
  static void ExecuteModal(QWidget* owner, TArgs&&... args) {
    std::unique_ptr<T> form(new T(owner, std::forward<TArgs>(args)...));
    form->ShowModal();
  }

  // Shows the window modally and returns its modal result once it is closed (0 when it was
  // closed without one).
  int ShowModal();
  // A modal result other than 0 closes a modally shown window.
  void SetModalResult(int result);
  int ModalResult() const { return ModalResult_; }

  // True from the moment the window starts going away (closed or being freed); the refresh
  // broadcast skips it.
  bool Destroying() const { return Destroying_; }

  void ThreadNotify(uint32_t message, const std::exception* error) override;

  std::unique_ptr<TKDIniFile> Settings;
  std::unique_ptr<TKDIniFile> Language;
  TDeviceList* Devices = nullptr;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // A private message other than WM_REFRESH_VIEWS; true when handled.
  virtual bool HandleMessage(TKDMessageEvent& message);
  // Keys that reach the window and are not taken by a control; does nothing here.
  virtual void FormKeyDown(QKeyEvent* event);
  // Called by a descendant's destructor first, so that nothing refreshes it any more.
  void BeginDestroy() { Destroying_ = true; }

  // Centre on the owner (or the screen) when first shown; a descendant that places itself
  // clears this.
  bool CenterOnOwner = true;

 private:
  int ModalResult_ = 0;
  bool Destroying_ = false;
  bool Placed = false;
  QEventLoop* ModalLoop = nullptr;
};

// Shows the window and brings it to the front, also when another program is active.
void ShowAndActivate(QWidget* form);
// Restores the window when it is minimised, brings it to the front and activates it.
void RestoreAndActivate(QWidget* window);

}  // namespace kd
