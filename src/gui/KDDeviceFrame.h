// TKDDeviceFrame: a frame bound to one drive. It keeps the drive's display name, never a
// pointer to the drive, and finds the drive in the device list at each use (WithDevice), so a
// drive that disappears between two refreshes simply stops being found and the frame keeps
// what it shows.
#pragma once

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
};

}  // namespace kd
