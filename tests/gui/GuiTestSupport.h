// Shared helpers of the GUI tests: the application object (offscreen), a program folder of its
// own per test, and waiting for events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ProgramFiles.h"
#include "gui/Messages.h"

// The application object of the tests lives until the process ends; what the font library
// caches for it is not a leak of ours.
extern "C" __attribute__((weak, used, visibility("default"))) const char*
__lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace kd::guitest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "RODAR";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *app;
}

// Handles events until `done` holds (at most 10 s).
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Handles what is queued now, including deferred deletions.
inline void ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fixture with its own program folder (settings file, language files), an application object,
// and the error display captured instead of shown.
class TGuiTest : public ::testing::Test {
 protected:
  // Before any member of a derived fixture: widgets need the application to exist.
  TGuiTest() { App(); }
  void SetUp() override {
    App();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rodar-gui-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Folder = pattern + "/";
    SetProgramDirectoryForTesting(Folder.string());
    SetErrorDisplay([this](const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Only the program's own windows: the notification area's windows belong to their icons.
      if (!w->parentWidget() && w->inherits("kd::TKDBaseForm")) windows.append(w);
    }
    for (const QPointer<QWidget>& w : windows) delete w.data();
    ProcessPendingEvents();
    SetErrorDisplay(nullptr);
    SetProgramDirectoryForTesting({});
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  std::filesystem::path Folder;
  std::vector<std::string> Errors;
};

}  // namespace kd::guitest
