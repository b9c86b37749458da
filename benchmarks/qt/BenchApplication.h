// The one QApplication of the widget benchmarks: made at first use, on the offscreen platform
// unless QT_QPA_PLATFORM names another, and kept as long as the process lives.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace kdbench {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "RODAR";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);  // never deleted: widgets may outlive main's return
  }();
  return *app;
}

}  // namespace kdbench
