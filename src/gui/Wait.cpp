/*
 * Shows a please-wait frame: a white label above a looping progress bar, both placed relative to
 * the frame's size. A 40 ms timer advances the bar one step per tick. The label text comes from
 * the language tables, and each text update, resize or arrange call lays both out again through
 * FrameResize.
 */
#include "gui/Wait.h"

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"

namespace kd {

TfrmWait::TfrmWait(QWidget* owner) : TKDBaseFrame(owner) {
  FillParent = true;
  slblWait = new QLabel(this);
  slblWait->setStyleSheet(QStringLiteral("color: white;"));
  sProgressBar = new QProgressBar(this);
  sProgressBar->setRange(0, 100);
  sProgressBar->setTextVisible(false);
  // The object name lets style sheets select the bar as #GAUGE.
  sProgressBar->setObjectName(QStringLiteral("GAUGE"));
  sProgressBar->setValue(0);
  Timer1 = new QTimer(this);
  Timer1->setInterval(TimerInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  UpdateView();
  // Lays out once for the initial size; later sizes arrive through resizeEvent.
  FrameResize();
}

void TfrmWait::UpdateView() {
  TKDBaseFrame::UpdateView();
  slblWait->setText(
      QString::fromStdString(LangString(*Language, lng::kWaitForm, "LNG_PLEASE_WAIT")));
  // adjustSize gives the label its text's width, which FrameResize needs to centre it.
  slblWait->adjustSize();
  FrameResize();
}

void TfrmWait::Timer1Timer() {
  // After 100 the next tick goes back to 0, so one round takes 101 ticks, about 4 s.
  if (sProgressBar->value() < sProgressBar->maximum()) {
    sProgressBar->setValue(sProgressBar->value() + 1);
  } else {
    sProgressBar->setValue(0);
  }
}

void TfrmWait::FrameResize() {
  const int barWidth = width() / 3;
  const int barHeight = sProgressBar->height();
  const int barTop = (height() - barHeight) / 2;
  sProgressBar->setGeometry((width() - barWidth) / 2, barTop, barWidth, barHeight);
  // Example: a 600 x 400 frame with a 20-pixel bar puts the bar 200 wide at x 200, top 190; a
  // 30-pixel label gets top 150.
  slblWait->move((width() - slblWait->width()) / 2, barTop - slblWait->height() - 10);
}

void TfrmWait::resizeEvent(QResizeEvent* event) {
  TKDBaseFrame::resizeEvent(event);
  FrameResize();
}

}  // namespace kd
