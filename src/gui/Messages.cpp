/*
 * Maps private message numbers onto Qt event types and delivers them as TKDMessageEvent, either
 * queued or immediately. Error and information notices go through replaceable handlers held in
 * function-local statics, and a message box is the fallback. Guarded routes exceptions from work
 * that Qt calls into ShowError.
 */
#include "gui/Messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <exception>

namespace kd {

TKDMessageEvent::TKDMessageEvent(uint32_t message, QString deviceName, std::any payload)
    : QEvent(MessageEventType(message)),
      DeviceName(std::move(deviceName)),
      Payload(std::move(payload)),
      Message_(message) {}

uint32_t PrivateMessage(const QEvent* event) {
  const int type = static_cast<int>(event->type());
  // For example, WM_REFRESH_VIEWS (0x401) arrives as type QEvent::User + 0x401, and subtracting
  // QEvent::User gives 0x401 back. Any type outside the FIRST..LAST range gives 0.
  const int first = static_cast<int>(MessageEventType(FIRST_PRIVATE_MESSAGE));
  const int last = static_cast<int>(MessageEventType(LAST_PRIVATE_MESSAGE));
  if (type < first || type > last) return 0;
  return static_cast<uint32_t>(type - QEvent::User);
}

void PostKDMessage(QObject* receiver, uint32_t message, const QString& deviceName,
                   std::any payload) {
  if (!receiver) return;
  // postEvent takes ownership of the heap event and deletes it after delivery.
  QCoreApplication::postEvent(receiver,
                              new TKDMessageEvent(message, deviceName, std::move(payload)));
}

bool SendKDMessage(QObject* receiver, uint32_t message, const QString& deviceName,
                   std::any payload) {
  if (!receiver) return false;
  // A stack event is enough because sendEvent delivers it before returning. The result is the
  // receiver's event() return value.
  TKDMessageEvent event(message, deviceName, std::move(payload));
  return QCoreApplication::sendEvent(receiver, &event);
}

namespace {
std::function<void(const std::string&)>& ErrorDisplay() {
  static std::function<void(const std::string&)> display;
  return display;
}
}  // namespace

void SetErrorDisplay(std::function<void(const std::string&)> display) {
  ErrorDisplay() = std::move(display);
}

void ShowError(const std::string& message) {
  if (ErrorDisplay()) {
    ErrorDisplay()(message);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                        QString::fromStdString(message));
}

namespace {
std::function<void(const std::string&)>& MessageDisplay() {
  static std::function<void(const std::string&)> display;
  return display;
}
}  // namespace

void SetMessageDisplay(std::function<void(const std::string&)> display) {
  MessageDisplay() = std::move(display);
}

void ShowMessage(const std::string& message) {
  if (MessageDisplay()) {
    MessageDisplay()(message);
    return;
  }
  QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(),
                           QString::fromStdString(message));
}

void Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

}  // namespace kd
