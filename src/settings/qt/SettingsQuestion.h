// The questions the settings pages ask before they do something that cannot be taken back: a
// warning message box with OK and No. Tests install an answer instead.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kd {

// True when the user answered OK.
bool AskWarning(QWidget* parent, const QString& text);

// Replaces the message box (null restores it). The handler gets the question's text.
void SetWarningQuestion(std::function<bool(const QString&)> answer);

}  // namespace kd
