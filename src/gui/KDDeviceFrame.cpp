#include "gui/KDDeviceFrame.h"

#include <QTimer>

namespace kd {

namespace {
// How long a frame waits before it reads a busy drive again.
constexpr int kReadAgainMs = 250;
}  // namespace

TKDDeviceFrame::TKDDeviceFrame(QWidget* owner, std::string deviceName)
    : TKDBaseFrame(owner), DeviceName(std::move(deviceName)) {}

void TKDDeviceFrame::ReadAgainLater(std::function<void()> read) {
  if (FReadAgainPending) return;
  FReadAgainPending = true;
  QTimer::singleShot(kReadAgainMs, this, [this, read = std::move(read)] {
    FReadAgainPending = false;
    if (!Destroying()) read();
  });
}

}  // namespace kd
