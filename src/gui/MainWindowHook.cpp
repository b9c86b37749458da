/*
 * Stores one main-window factory in a function-local static, replaced on each registration, and
 * finds the open main window among the application's top-level widgets.
 */
#include "gui/MainWindowHook.h"

#include <QApplication>
#include <QWidget>

#include "gui/KDBaseForm.h"

namespace kd {
namespace {
TMainWindowFactory& Factory() {
  static TMainWindowFactory factory;
  return factory;
}
}  // namespace

void RegisterMainWindowFactory(TMainWindowFactory factory) {
  Factory() = std::move(factory);
}

TKDBaseForm* CreateMainWindow() {
  return Factory() ? Factory()() : nullptr;
}

TKDBaseForm* FindMainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* form = qobject_cast<TKDBaseForm*>(window);
    // Forms already being destroyed are skipped, so only a live window that implements IMainWindow
    // is returned, the first such one found.
    if (form && !form->Destroying() && dynamic_cast<IMainWindow*>(form)) return form;
  }
  return nullptr;
}

}  // namespace kd
