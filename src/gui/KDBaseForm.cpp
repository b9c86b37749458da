/*
 * Implements the window base: each window opens its own settings and language handles when built,
 * private messages are dispatched inside Guarded (the refresh to UpdateView, the rest to
 * HandleMessage), and ShowModal runs a nested event loop that closeEvent or the destructor ends.
 */
#include "gui/KDBaseForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "gui/Messages.h"
#include "monitor/ApplicationDevices.h"

namespace kd {

TKDBaseForm::TKDBaseForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(QApplication::windowIcon());
  Settings = OpenSettingsFile();
  Language = OpenLanguageFile();
  Devices = ApplicationDeviceList();
}

TKDBaseForm::~TKDBaseForm() {
  Destroying_ = true;
  if (ModalLoop) ModalLoop->quit();
}

void TKDBaseForm::UpdateView() {
  Language.reset();
  Language = OpenLanguageFile();
}

int TKDBaseForm::ShowModal() {
  ModalResult_ = 0;
  const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
  // Off during the modal run, so closing only ends the loop and the window outlives it to return
  // its result; the saved setting is put back afterwards.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  ModalLoop = &loop;
  show();
  loop.exec();
  ModalLoop = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
  return ModalResult_;
}

void TKDBaseForm::SetModalResult(int result) {
  ModalResult_ = result;
  // A result of 0 leaves the window open; outside a modal run the result is only stored.
  if (result != 0 && ModalLoop) close();
}

void TKDBaseForm::ThreadNotify(uint32_t message, const std::exception* error) {
  std::any payload;
  if (error) payload = std::string(error->what());
  SendKDMessage(this, message, {}, std::move(payload));
}

bool TKDBaseForm::event(QEvent* event) {
  const uint32_t message = PrivateMessage(event);
  if (message == 0) return QWidget::event(event);
  // Stays true for a refresh and when HandleMessage throws.
  bool handled = true;
  Guarded([&] {
    if (message == WM_REFRESH_VIEWS) {
      // A refresh posted before the window began going away can still arrive late.
      if (!Destroying_) UpdateView();
    } else {
      handled = HandleMessage(static_cast<TKDMessageEvent&>(*event));
    }
  });
  return handled;
}

bool TKDBaseForm::HandleMessage(TKDMessageEvent&) {
  return false;
}

void TKDBaseForm::FormKeyDown(QKeyEvent* event) {
  event->ignore();
}

void TKDBaseForm::keyPressEvent(QKeyEvent* event) {
  event->accept();
  FormKeyDown(event);
  if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

void TKDBaseForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  // Modally shown: only the loop ends and ShowModal hides the window. Otherwise Qt frees it after
  // this, and the flag keeps the broadcast away meanwhile.
  if (ModalLoop) {
    ModalLoop->quit();
  } else if (testAttribute(Qt::WA_DeleteOnClose)) {
    Destroying_ = true;
  }
}

void TKDBaseForm::showEvent(QShowEvent* event) {
  // Only the first non-spontaneous show is placed; shows from the window system never move it
  // again.
  if (!Placed && CenterOnOwner && !event->spontaneous()) {
    Placed = true;
    QRect area;
    if (QWidget* owner = parentWidget()) {
      area = owner->window()->frameGeometry();
    } else if (QScreen* screen = QApplication::primaryScreen()) {
      area = screen->availableGeometry();
    }
    if (area.isValid()) {
      // With an area of 1920x1080 at 0,0 and a 400x300 frame, the top-left goes to 760,390.
      QRect frame = frameGeometry();
      frame.moveCenter(area.center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

void ShowAndActivate(QWidget* form) {
  form->show();
  form->raise();
  form->activateWindow();
}

void RestoreAndActivate(QWidget* window) {
  if (window->isMinimized()) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace kd
