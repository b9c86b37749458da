#include "gui/MainThreadWake.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "monitor/MainThreadSync.h"

namespace kd {

void InstallMainThreadWake() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // invokeMethod with Qt::QueuedConnection may be called from any thread.
  SetWakeMainThread([app] {
    QMetaObject::invokeMethod(
        app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  });
}

void RemoveMainThreadWake() {
  SetWakeMainThread(nullptr);
}

}  // namespace kd
