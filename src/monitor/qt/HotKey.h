// The controller's hot key, Ctrl+Alt+F12.
//
// On an X11 session the key is seen in the raw key events of the X Input extension, whichever
// program is active: the usual X keymaps bind Ctrl+Alt+F12 to switching virtual terminals, and
// the server then swallows the key press before any client (or grab) gets it. The key is also
// grabbed on the root window, so that where it reaches clients it goes to no other program; a
// grab that the X server refuses (another client holds it) is ignored. Without X (Wayland) the
// key is taken from every window of this program, so it works at least while one of them is
// active; the tray menu's advanced-mode entry works everywhere.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>

namespace kd {

class THotKey : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit THotKey(std::function<void()> pressed, QObject* parent = nullptr);
  ~THotKey() override;

  // True when the X11 grab is in place.
  bool GlobalGrab() const { return Grabbed; }
  // True when the raw key events of the X server are watched.
  bool RawKeyEvents() const { return RawKeys; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Grab();
  void Ungrab();
  // One raw key event of the X Input extension; true when it was one.
  bool RawKeyEvent(const void* message);

  std::function<void()> Pressed;
  bool Grabbed = false;
  unsigned KeyCode = 0;
  bool RawKeys = false;
  uint8_t XInputOpcode_ = 0;
  // The modifier bits that each key code sets, and the keys held now (from the raw events).
  std::array<uint8_t, 256> ModifierOf{};
  std::bitset<256> HeldKeys;
};

}  // namespace kd
