// TKDDeviceFrame: a frame bound to one drive. It keeps the drive's display name, never a
// pointer to the drive, and finds the drive in the device list at each use (WithDevice), so a
// drive that disappears between two refreshes simply stops being found and the frame keeps
// what it shows. A drive that another thread holds for a command when the frame wants to read
// it (WithShownDevice) is read again a moment later (ReadAgainLater).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "gui/KDBaseFrame.h"

namespace kd {

class TKDDeviceFrame : public TKDBaseFrame {
  Q_OBJECT

 public:
  TKDDeviceFrame(QWidget* owner, std::string deviceName);

  // CreateInParent for a frame of class T bound to the drive `deviceName`; T's constructor
  // takes (owner, device name, further arguments).
  template <class T, class... TArgs>
  static T* CreateForDevice(QWidget* parent, const std::string& deviceName, QWidget* owner,
                            TArgs&&... args) {
    return CreateInParent<T>(parent, owner, deviceName, std::forward<TArgs>(args)...);
  }

  const std::string DeviceName;

 protected:
  // Runs `read` once a moment from now, on the main thread, unless the frame is gone; asked
  // again before then, the first request stands.
  void ReadAgainLater(std::function<void()> read);

 private:
  bool FReadAgainPending = false;
};

}  // namespace kd
