// TfrmWait: fills the main window's page panel with a please-wait text and a running progress
// bar until the first device-list update has completed. The bar fills in 100 steps of 40 ms and
// starts again.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "gui/KDBaseFrame.h"

namespace kd {

class TfrmWait : public TKDBaseFrame {
  Q_OBJECT

 public:
  static constexpr int TimerInterval = 40;

  explicit TfrmWait(QWidget* owner = nullptr);

  void UpdateView() override;
  void ArrangeControls() override { FrameResize(); }
  void Timer1Timer();
  // Bar: a third of the width, centred; text centred 10 pixels above it.
  void FrameResize();

  QLabel* slblWait;
  QProgressBar* sProgressBar;
  QTimer* Timer1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kd
