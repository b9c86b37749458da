#include "gui/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kd {

bool SendDesktopNotification(const QString& summary, const QString& body, bool critical) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  // Urgency: 1 normal, 2 critical.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(critical ? 2 : 1)));
  hints.insert(QStringLiteral("category"), QStringLiteral("device"));
  call << QCoreApplication::applicationName()  // app_name
       << 0u                                   // replaces_id
       << QStringLiteral("drive-harddisk")     // app_icon
       << summary << body
       << QStringList()  // actions
       << hints
       << -1;  // expire_timeout: the service decides
  // No reply is awaited; a missing service only makes the bus send back an error nobody reads.
  call.setAutoStartService(false);
  return bus.send(call);
}

}  // namespace kd
