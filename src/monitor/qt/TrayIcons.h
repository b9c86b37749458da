// The notification-area icons of the tray controller.
//
// TSummaryTrayIcon: the one icon that summarises all drives. Steady states show their picture;
// the warning and danger states blink, alternating the plain disk with the state's picture, every
// 500 ms and every 250 ms. Setting the state the icon already shows changes nothing, so a state
// that holds from one refresh to the next does not restart the blinking.
//
// TTemperatureTrayIcons: one icon per drive that reports a temperature, in device-list order.
// An icon stays bound to its drive; it is shown only while the drive's "show temperature icon"
// setting is on (a hidden icon keeps its binding), and surplus icons are removed when drives go.
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/TraySummary.h"

class QMenu;

namespace kd {

class TSummaryTrayIcon {
 public:
  static constexpr int WarningBlinkInterval = 500;
  static constexpr int DangerBlinkInterval = 250;

  explicit TSummaryTrayIcon(QObject* owner);
  ~TSummaryTrayIcon();

  QSystemTrayIcon& Icon() { return *Tray; }
  // The state shown, or -1 before the first.
  int Tag() const { return Tag_; }
  void SetState(TTrayState state);

  bool Animating() const { return Blink->isActive(); }
  int AnimationInterval() const { return Blink->interval(); }
  void StopAnimation();
  // Which picture a blinking icon shows now: 0 the plain disk, 1 the state's picture.
  int Frame() const { return Frame_; }
  // One step of the blinking (the timer's handler).
  void NextFrame();

 private:
  QSystemTrayIcon* Tray;
  QTimer* Blink;
  QIcon Own[2];        // the icon's own two images; [1] is the blinking state's picture
  QIcon Container[4];  // the four state pictures
  int Tag_ = -1;
  int Frame_ = 0;
};

class TTemperatureTrayIcons {
 public:
  // `onClick` gets the drive's display name of a left-clicked icon.
  TTemperatureTrayIcons(QObject* owner, QMenu* menu,
                        std::function<void(const std::string&)> onClick);
  ~TTemperatureTrayIcons();

  // `drives`: every drive in list order; those with a temperature above 0 get an icon.
  void Update(const std::vector<TDriveSnapshot>& drives);

  struct TEntry {
    QSystemTrayIcon* Icon;
    const void* Binding = nullptr;
    std::string DeviceName;
  };
  const std::vector<TEntry>& Entries() const { return Entries_; }

 private:
  QObject* Owner;
  QMenu* Menu;
  std::function<void(const std::string&)> OnClick;
  std::vector<TEntry> Entries_;
};

}  // namespace kd
