// The program's private window messages, carried as Qt events.
//
// Each message keeps its number (WM_USER based) and travels as a TKDMessageEvent whose event
// type is QEvent::User + that number. "Posted" messages are queued with postEvent and handled
// when the receiver's thread next processes events; "sent" messages (WM_SHOW_OVERVIEW, the
// thread notifications) are handled before the sender continues.
//
// lParam of the Windows table carried a pointer to a drive's display name or to a batch of
// data; here the event owns a copy: DeviceName for the page messages, Payload for anything else
// (the scan records of WM_SCAN_DATA, the error of WM_THREAD_ERROR).
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "monitor/ThreadMessages.h"

namespace kd {

// Receivers: every TKDBaseForm and TKDBaseFrame; posted by the refresh broadcast.
inline constexpr uint32_t WM_REFRESH_VIEWS = 0x401;
// Receiver: the main window; sent by the device bar's title click.
inline constexpr uint32_t WM_SHOW_OVERVIEW = 0x403;
// Receiver: the main window; posted by the device bar's page buttons.
inline constexpr uint32_t WM_SHOW_IDENTIFY = 0x404;
inline constexpr uint32_t WM_SHOW_SMART = 0x405;
inline constexpr uint32_t WM_SHOW_LOG_SENSE = 0x406;
inline constexpr uint32_t WM_SHOW_SURFACE_TEST = 0x407;
// Receiver: the surface test window; posted by its scan thread with a batch of records.
inline constexpr uint32_t WM_SCAN_DATA = 0x409;
// 0x40A..0x40D: the long-operation thread's notifications (ThreadMessages.h).
// Receiver: the settings window; posted by its pages.
inline constexpr uint32_t WM_SETTINGS_CHANGED = 0x40F;
inline constexpr uint32_t WM_SHOW_SELF_TEST = 0x410;
// Receiver: the tray controller; a second start of the program asks for the main window.
inline constexpr uint32_t WM_SHOW_MAIN_WINDOW = 0x411;
// Receiver: the tray controller; the main window's update command.
inline constexpr uint32_t WM_UPDATE_DEVICE_LIST = 0x412;
inline constexpr uint32_t WM_SHOW_CACHING_CFG = 0x413;
inline constexpr uint32_t WM_SHOW_FEATURES = 0x414;
// Receiver: the main window; an NVMe drive's health log page.
inline constexpr uint32_t WM_SHOW_NVME_HEALTH = 0x415;

inline constexpr uint32_t FIRST_PRIVATE_MESSAGE = WM_USER;
inline constexpr uint32_t LAST_PRIVATE_MESSAGE = 0x4FF;

// The Qt event type of a private message.
constexpr QEvent::Type MessageEventType(uint32_t message) {
  return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message));
}

class TKDMessageEvent : public QEvent {
 public:
  explicit TKDMessageEvent(uint32_t message, QString deviceName = {}, std::any payload = {});

  uint32_t Message() const { return Message_; }
  uintptr_t WParam = 0;
  QString DeviceName;
  std::any Payload;

 private:
  uint32_t Message_;
};

// The private message carried by `event`, or 0 when it is not one.
uint32_t PrivateMessage(const QEvent* event);

// Queues the message for `receiver`; any thread.
void PostKDMessage(QObject* receiver, uint32_t message, const QString& deviceName = {},
                   std::any payload = {});

// Delivers the message to `receiver` before returning; the receiver's thread only. Returns
// whether the receiver handled it.
bool SendKDMessage(QObject* receiver, uint32_t message, const QString& deviceName = {},
                   std::any payload = {});

// The default error display of the main thread: errors raised inside event handlers, timers
// and clicks end here instead of leaving the event loop. Shows a message box unless a handler
// has been installed (tests install one).
void ShowError(const std::string& message);
void SetErrorDisplay(std::function<void(const std::string&)> display);

// The program's information message box (for example the hot key's advanced-mode notice).
// Tests install a handler instead.
void ShowMessage(const std::string& message);
void SetMessageDisplay(std::function<void(const std::string&)> display);

// Runs `work`; an error it raises goes to ShowError. For handlers called by Qt.
void Guarded(const std::function<void()>& work);

// The private messages of a form's or frame's event(): WM_REFRESH_VIEWS runs `refresh` unless
// the receiver is being destroyed; any other goes to `handle`, which says whether it took it.
// Both run Guarded. Nullopt when `event` carries no private message (the widget's own event()
// takes it then), else whether it was handled.
std::optional<bool> DispatchPrivateMessage(QEvent* event, bool destroying,
                                           const std::function<void()>& refresh,
                                           const std::function<bool(TKDMessageEvent&)>& handle);

}  // namespace kd
