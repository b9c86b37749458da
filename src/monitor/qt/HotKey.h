// The controller's hot key, Ctrl+Alt+F12.
//
// On an X11 session the key is grabbed on the root window, so it works whichever program is
// active (like a system-wide hot key); a grab that the X server refuses (another client holds
// it) is ignored. Everywhere, and in addition, the key is taken from every window of this
// program, so it works at least while one of them is active.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

namespace kd {

class THotKey : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit THotKey(std::function<void()> pressed, QObject* parent = nullptr);
  ~THotKey() override;

  // True when the X11 grab is in place.
  bool GlobalGrab() const { return Grabbed; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Grab();
  void Ungrab();

  std::function<void()> Pressed;
  bool Grabbed = false;
  unsigned KeyCode = 0;
};

}  // namespace kd
