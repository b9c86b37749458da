// TKDBaseFrame: the base of every embedded panel ("frame") of the program: the pages of the
// main window, the device bar items, the wait frame, the settings pages.
//
// Like a window it has its own Settings and Language files, the program's device list
// (Devices) and the refresh operation UpdateView bound to WM_REFRESH_VIEWS.
//
// Frames are made with CreateInParent, which
//   1. constructs the frame (its constructor gets the owner and builds its controls);
//   2. gives it a unique object name: its class name without the leading "T" followed by its
//      own address in decimal, since several frames of one class live under one owner;
//   3. when a parent is given: hides the frame, puts it into the parent, makes it fill the
//      parent when FillParent is set, calls ArrangeControls and shows it.
// Qt ownership follows the parent when there is one, else the owner. ArrangeControls may only
// move and size controls.
#pragma once

#include <QFrame>

#include <memory>
#include <utility>

#include "foundation/KDIniFile.h"

namespace kd {

class TDeviceList;
class TKDMessageEvent;

class TKDBaseFrame : public QFrame {
  Q_OBJECT

 public:
  // The design size of a frame.
  static constexpr int DesignWidth = 320;
  static constexpr int DesignHeight = 240;

  explicit TKDBaseFrame(QWidget* owner = nullptr);
  ~TKDBaseFrame() override;

  template <class T, class... TArgs>
  static T* CreateInParent(QWidget* parent, QWidget* owner, TArgs&&... args) {
    T* frame = new T(owner, std::forward<TArgs>(args)...);
    frame->PlaceInParent(parent);
    return frame;
  }

  // Steps 2 and 3 of CreateInParent.
  void PlaceInParent(QWidget* parent);

  // Re-opens Language; overrides first call the inherited one.
  virtual void UpdateView();
  virtual void ArrangeControls() {}

  bool Destroying() const { return Destroying_; }

  std::unique_ptr<TKDIniFile> Settings;
  std::unique_ptr<TKDIniFile> Language;
  TDeviceList* Devices = nullptr;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A private message other than WM_REFRESH_VIEWS; true when handled.
  virtual bool HandleMessage(TKDMessageEvent& message);
  void BeginDestroy() { Destroying_ = true; }

  // Fill the parent, and keep filling it when it is resized.
  bool FillParent = false;

 private:
  bool Destroying_ = false;
};

}  // namespace kd
