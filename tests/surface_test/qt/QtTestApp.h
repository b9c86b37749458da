// One QApplication for the widget tests of this program (they run on the offscreen platform).
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

// fontconfig keeps a cache for the life of the process that LeakSanitizer reports at exit.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace kd::test {

inline QApplication& QtTestApp() {
  static int argc = 1;
  static char name[] = "tests_surface_test_gui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own objects must not outlive it at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A base for fixtures whose members are widgets: the application exists before they do.
struct WithQtApp {
  WithQtApp() { QtTestApp(); }
};

// The widget fully painted now, as a 32-bit image.
inline QImage FullPaint(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace kd::test
