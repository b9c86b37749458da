#include "programs/RODAR/RodarEntry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "foundation/UniqueFd.h"
#include "gui/MainThreadWake.h"
#include "gui/Messages.h"
#include "gui/Pictures.h"
#include "monitor/ProgramInstance.h"
#include "monitor/qt/HideForm.h"
#include "monitor/qt/InstanceListener.h"
#include "monitor/qt/ProgramDriveMonitor.h"
#include "programs/RODAR/MainWindowWiring.h"
#include "views/qt/MainForm.h"

namespace kd {
namespace {

constexpr const char* kApplicationTitle = "Keldor";

// Tells the running copy to show its main window. The copy may have taken its lock a moment
// ago and not listen yet, so a refused connection is tried again for a short while.
void SignalRunningCopy(const std::string& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!SendInstanceCommand(InstanceSocketPath(folder), "SHOW", 0, 2000) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// SIGTERM, SIGINT and SIGHUP end the event loop like the tray menu's "Close", so that the
// program shuts down in order (the session's end, a service manager, Ctrl+C).
int gSignalWrite = -1;

void OnTerminationSignal(int) {
  const char byte = 1;
  if (gSignalWrite >= 0) (void)!::write(gSignalWrite, &byte, 1);
}

class TQuitOnSignal {
 public:
  TQuitOnSignal() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return;
    Read.Reset(pair[0]);
    Write.Reset(pair[1]);
    gSignalWrite = Write.Get();
    Notifier = std::make_unique<QSocketNotifier>(Read.Get(), QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] {
      char buffer[16];
      while (::read(Read.Get(), buffer, sizeof buffer) > 0) {
      }
      QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }
  ~TQuitOnSignal() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
    gSignalWrite = -1;
  }

 private:
  TUniqueFd Read, Write;
  std::unique_ptr<QSocketNotifier> Notifier;
};

// The program's windows still open when the loop ends go before the controller (and so before
// the device list that they read). Other top-level widgets (the notification area's own
// windows) belong to their objects.
void FreeOtherWindows(QWidget* controller) {
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != controller && !window->parentWidget() && qobject_cast<TKDBaseForm*>(window)) {
      windows.append(window);
    }
  }
  for (const QPointer<QWidget>& window : windows) delete window.data();
}

int RunApplication(int argc, char** argv, const std::string& folder) {
  // On X11, a window painted through shared memory waits for the server (a round trip, so two
  // more wake-ups of the program) before it paints again. A blinking notification-area icon
  // repaints four times a second, and none of the program's windows is large enough for shared
  // memory to pay: paint through the connection, unless the user decided otherwise.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(ProgramIcon());
  InstallMainThreadWake();
  RegisterMainWindow();
  int result = 0;
  try {
    auto controller = std::make_unique<TfrmHideForm>(CreateProgramDriveMonitor());
    std::unique_ptr<TInstanceListener> listener;
    if (!folder.empty()) {
      QPointer<TfrmHideForm> target = controller.get();
      listener = std::make_unique<TInstanceListener>(
          folder, [target] { PostKDMessage(target.data(), WM_SHOW_MAIN_WINDOW); },
          [] { QCoreApplication::quit(); });
    }
    TQuitOnSignal quitOnSignal;
    result = app.exec();
    listener.reset();
    FreeOtherWindows(controller.get());
    controller.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "RODAR: %s\n", e.what());
    ShowError(e.what());
    result = 1;
  }
  RemoveMainThreadWake();
  return result;
}

}  // namespace

int RodarMain(int argc, char** argv) {
  if (argc > 1) {
    RunInstallerCommand(argv[1]);
    return 0;
  }
  const std::string folder = SessionFolder();
  bool heldByAnother = false;
  // Held for the whole run and released last, also when the run ends by an error.
  const std::unique_ptr<TInstanceLock> lock = TInstanceLock::TryAcquire(folder, &heldByAnother);
  if (!lock && heldByAnother) {
    SignalRunningCopy(folder);
    return 0;
  }
  // Without a usable session folder the program runs without the single-copy check.
  return RunApplication(argc, argv, lock ? folder : std::string());
}

}  // namespace kd
