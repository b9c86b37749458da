/*
 * Keeps one process-wide answer handler in a function-local static; AskWarning calls that handler
 * when one is set, and otherwise shows a warning box with OK and No whose default button is No.
 */
#include "settings/qt/SettingsQuestion.h"

#include <QApplication>
#include <QMessageBox>

namespace kd {
namespace {

std::function<bool(const QString&)>& Answer() {
  static std::function<bool(const QString&)> answer;
  return answer;
}

}  // namespace

void SetWarningQuestion(std::function<bool(const QString&)> answer) {
  Answer() = std::move(answer);
}

bool AskWarning(QWidget* parent, const QString& text) {
  if (Answer()) return Answer()(text);
  // Any button other than OK, including the default No, makes the question return false.
  return QMessageBox::warning(parent, QApplication::applicationName(), text,
                              QMessageBox::Ok | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Ok;
}

}  // namespace kd
