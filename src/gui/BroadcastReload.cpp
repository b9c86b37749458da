#include "gui/BroadcastReload.h"

#include <QApplication>
#include <QWidget>

#include "gui/KDBaseForm.h"
#include "gui/KDBaseFrame.h"
#include "gui/Messages.h"

namespace kd {
namespace {

void Visit(QObject* object) {
  if (auto* form = qobject_cast<TKDBaseForm*>(object)) {
    if (form->Destroying()) return;
    PostKDMessage(form, WM_REFRESH_VIEWS);
  } else if (auto* frame = qobject_cast<TKDBaseFrame*>(object)) {
    if (frame->Destroying()) return;
    PostKDMessage(frame, WM_REFRESH_VIEWS);
  }
  // A copy: posting does not change the tree, but a child list must not be walked while it
  // could be edited.
  const QObjectList children = object->children();
  for (QObject* child : children) Visit(child);
}

}  // namespace

void BroadcastReload() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (!window->parentWidget()) Visit(window);
  }
}

}  // namespace kd
