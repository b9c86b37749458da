/*
 * Implements the frame base: like a window, a frame opens its own settings and language handles
 * and dispatches private messages inside Guarded; PlaceInParent names it, puts it into its parent
 * and, for FillParent, follows the parent's resizes through eventFilter.
 */
#include "gui/KDBaseFrame.h"

#include <QEvent>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "gui/Messages.h"
#include "monitor/ApplicationDevices.h"

namespace kd {

TKDBaseFrame::TKDBaseFrame(QWidget* owner) : QFrame(owner) {
  // Explicitly hidden, so that it does not appear with its owner before it is placed.
  hide();
  // The design size holds until the frame is placed to fill a parent.
  resize(DesignWidth, DesignHeight);
  Settings = OpenSettingsFile();
  Language = OpenLanguageFile();
  Devices = ApplicationDeviceList();
}

TKDBaseFrame::~TKDBaseFrame() {
  Destroying_ = true;
}

void TKDBaseFrame::PlaceInParent(QWidget* parent) {
  // The dynamic class name, also for descendants that declare no Q_OBJECT.
  QString name = QString::fromLatin1(typeid(*this).name());
  int status = 0;
  // typeid gives the mangled name; when demangling fails the raw name is kept. A class
  // kd::TPageFrame gives PageFrame followed by the address.
  if (char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status)) {
    name = QString::fromLatin1(demangled);
    std::free(demangled);
  }
  if (const int colon = name.lastIndexOf(':'); colon >= 0) name = name.mid(colon + 1);
  if (name.startsWith('T')) name.remove(0, 1);
  setObjectName(name + QString::number(reinterpret_cast<quintptr>(this)));
  // Without a parent only the name is set and the frame stays hidden.
  if (!parent) return;
  hide();
  if (parentWidget() != parent) setParent(parent);
  if (FillParent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  // Called after the geometry is set, so the controls are arranged for the final size.
  ArrangeControls();
  show();
}

void TKDBaseFrame::UpdateView() {
  Language.reset();
  Language = OpenLanguageFile();
}

bool TKDBaseFrame::event(QEvent* event) {
  const uint32_t message = PrivateMessage(event);
  if (message == 0) return QFrame::event(event);
  bool handled = true;
  Guarded([&] {
    if (message == WM_REFRESH_VIEWS) {
      if (!Destroying_) UpdateView();
    } else {
      handled = HandleMessage(static_cast<TKDMessageEvent&>(*event));
    }
  });
  return handled;
}

bool TKDBaseFrame::eventFilter(QObject* watched, QEvent* event) {
  if (FillParent && watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  // Nothing is consumed; the parent still gets every event.
  return QFrame::eventFilter(watched, event);
}

bool TKDBaseFrame::HandleMessage(TKDMessageEvent&) {
  return false;
}

}  // namespace kd
