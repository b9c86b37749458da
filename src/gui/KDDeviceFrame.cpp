/*
 * Passes the owner to the frame base and keeps the drive's name.
 */
#include "gui/KDDeviceFrame.h"

namespace kd {

TKDDeviceFrame::TKDDeviceFrame(QWidget* owner, std::string deviceName)
    : TKDBaseFrame(owner), DeviceName(std::move(deviceName)) {}

}  // namespace kd
