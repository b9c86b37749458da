/*
 * Drives the summary icon's blinking with one timer that alternates two images, and keeps one
 * temperature icon per drive with a temperature. The temperature icons are created, rebound, shown
 * or hidden and trimmed on each update.
 */
#include "monitor/qt/TrayIcons.h"

#include <QMenu>

#include "gui/Messages.h"
#include "gui/Pictures.h"
#include "gui/TemperatureIcon.h"

namespace kd {

TSummaryTrayIcon::TSummaryTrayIcon(QObject* owner)
    : Tray(new QSystemTrayIcon(owner)), Blink(new QTimer(owner)) {
  // Loads the four state pictures by their TTrayPicture numbers. At the start both blink frames
  // are the plain disk.
  for (int i = 0; i < 4; ++i) Container[i] = TrayIcon(static_cast<TTrayPicture>(i));
  Own[0] = Own[1] = Container[static_cast<int>(TTrayPicture::tpPlain)];
  Tray->setIcon(Own[0]);
  // The connection's context is the tray icon, so the slot goes away with it.
  QObject::connect(Blink, &QTimer::timeout, Tray, [this] { NextFrame(); });
}

TSummaryTrayIcon::~TSummaryTrayIcon() {
  StopAnimation();
}

void TSummaryTrayIcon::SetState(TTrayState state) {
  const int number = static_cast<int>(state);
  // Calling again with the same state does not restart the blinking.
  if (Tag_ == number) return;
  StopAnimation();
  switch (state) {
    case TTrayState::tsGood:
    case TTrayState::tsNone:
      // Uses the state's number as the picture index, so the two numberings must agree.
      Tray->setIcon(Container[number]);
      break;
    case TTrayState::tsWarning:
    case TTrayState::tsDanger:
      Own[1] = Container[number];
      Blink->setInterval(state == TTrayState::tsWarning ? WarningBlinkInterval
                                                        : DangerBlinkInterval);
      // The blinking starts on the plain disk; the state's picture first appears one interval
      // later, for example after 250 ms for danger.
      Frame_ = 0;
      Tray->setIcon(Own[0]);
      Blink->start();
      break;
  }
  Tag_ = number;
}

void TSummaryTrayIcon::StopAnimation() {
  Blink->stop();
  Frame_ = 0;
}

void TSummaryTrayIcon::NextFrame() {
  // Flips between 0 and 1.
  Frame_ = 1 - Frame_;
  Tray->setIcon(Own[Frame_]);
}

TTemperatureTrayIcons::TTemperatureTrayIcons(QObject* owner, QMenu* menu,
                                             std::function<void(const std::string&)> onClick)
    : Owner(owner), Menu(menu), OnClick(std::move(onClick)) {}

TTemperatureTrayIcons::~TTemperatureTrayIcons() {
  for (auto& entry : Entries_) delete entry.Icon;
}

void TTemperatureTrayIcons::Update(const std::vector<TDriveSnapshot>& drives) {
  size_t i = 0;
  for (const TDriveSnapshot& drive : drives) {
    // Drives without a temperature above 0 take no icon slot.
    if (drive.Temperature <= 0) continue;
    if (i == Entries_.size()) {
      auto* icon = new QSystemTrayIcon(Owner);
      icon->setContextMenu(Menu);
      QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                       [this, icon](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger || !OnClick) return;
                         // The tooltip holds the bound drive's name, so the click reports the
                         // drive that the icon shows now.
                         const std::string name = icon->toolTip().toStdString();
                         Guarded([&] { OnClick(name); });
                       });
      Entries_.push_back(TEntry{icon, nullptr, {}});
    }
    TEntry& entry = Entries_[i];
    // A freed drive's address may be taken by a new drive, so the name counts as well.
    if (entry.Binding != drive.Binding || entry.DeviceName != drive.DeviceName) {
      entry.Binding = drive.Binding;
      entry.DeviceName = drive.DeviceName;
      entry.Icon->setToolTip(QString::fromStdString(drive.DeviceName));
    }
    if (drive.ShowTemperatureIcon) {
      DrawTemperatureIcon(*entry.Icon, drive.Temperature, drive.TemperatureIconColor);
      entry.Icon->show();
    } else {
      entry.Icon->hide();
    }
    ++i;
  }
  // Drops surplus icons; for example, 3 icons and 2 drives with a temperature delete the last
  // icon.
  while (Entries_.size() > i) {
    delete Entries_.back().Icon;
    Entries_.pop_back();
  }
}

}  // namespace kd
