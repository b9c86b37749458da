/*
 * A window without owner that keeps its drive's display name.
 */
#include "gui/KDDeviceForm.h"

namespace kd {

TKDDeviceForm::TKDDeviceForm(std::string deviceName)
    : TKDBaseForm(nullptr), DeviceName(std::move(deviceName)) {}

}  // namespace kd
