// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications.Notify). The call is sent without waiting for an answer: with
// no session bus or no notification service nothing happens and nothing waits.
#pragma once

#include <QString>

namespace kd {

// Sends one notification; `critical` asks the service to keep it until the user closes it.
// False when there is no session bus to send it on.
bool SendDesktopNotification(const QString& summary, const QString& body, bool critical);

}  // namespace kd
