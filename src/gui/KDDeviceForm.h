// TKDDeviceForm: a window bound to one drive (the surface test window), owned by the program.
// Like a device frame it keeps only the drive's display name.
#pragma once

#include <string>
#include <utility>

#include "gui/KDBaseForm.h"

namespace kd {

class TKDDeviceForm : public TKDBaseForm {
  Q_OBJECT

 public:
  explicit TKDDeviceForm(std::string deviceName);

  // A window of class T for the drive; T's constructor takes (device name, further arguments).
  template <class T, class... TArgs>
  static T* CreateForDevice(const std::string& deviceName, TArgs&&... args) {
    return new T(deviceName, std::forward<TArgs>(args)...);
  }

  const std::string DeviceName;
};

}  // namespace kd
