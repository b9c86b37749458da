// How the tray controller reaches the main window without depending on it: the main window
// implements IMainWindow and registers a factory at start; the controller finds an open main
// window among the program's windows and creates one through the factory when there is none.
#pragma once

#include <functional>
#include <string>

namespace kd {

class TKDBaseForm;

class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // Shows the drive's overview and marks it in the device bar; an empty or unknown name selects
  // nothing.
  virtual void SelectDevice(const std::string& deviceName) = 0;
  // The display name of the drive selected last.
  virtual std::string SelectedDevice() const = 0;
};

// Creates a main window owned by the program; the form must implement IMainWindow.
using TMainWindowFactory = std::function<TKDBaseForm*()>;

void RegisterMainWindowFactory(TMainWindowFactory factory);
// A new main window, or nullptr when no factory is registered.
TKDBaseForm* CreateMainWindow();

// The open main window (a window of the program that implements IMainWindow and is not going
// away), or nullptr.
TKDBaseForm* FindMainWindow();

}  // namespace kd
