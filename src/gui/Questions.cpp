/*
 * Asks the pages' warning questions, either through an answer function installed by
 * SetWarningQuestion or, when none is set, with a modal warning box; the answer function lives in
 * a function-local static.
 */
#include "gui/Questions.h"

#include <QApplication>
#include <QMessageBox>

namespace kd {

namespace {
std::function<bool(const std::string&)>& Answer() {
  static std::function<bool(const std::string&)> answer;
  return answer;
}
}  // namespace

void SetWarningQuestion(std::function<bool(const std::string&)> answer) {
  Answer() = std::move(answer);
}

bool AskWarning(const std::string& text) {
  // An installed answer replaces the box completely; an empty std::function falls through to the
  // dialog.
  if (Answer()) return Answer()(text);
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                  QString::fromStdString(text), QMessageBox::No | QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace kd
