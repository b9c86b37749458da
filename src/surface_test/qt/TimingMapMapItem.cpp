/*
 * Supplies the timing map's colours: a default colour per class, a plain array of colours that
 * starts from those defaults, and each cell's colour, which is asked of its window at paint time
 * and falls back to the map item's own colour.
 */
#include "surface_test/qt/TimingMapMapItem.h"

namespace kd {

QColor DefaultTimingClassColor(TTimingClass timingClass) {
  switch (timingClass) {
    case tc10ms:
      return QColor(255, 255, 255);
    case tc20ms:
      return QColor(163, 163, 163);
    case tc50ms:
      return QColor(122, 122, 122);
    case tc150ms:
      return QColor(0, 128, 0);
    case tc500ms:
      return QColor(255, 128, 0);
    case tcMore500ms:
      return QColor(255, 0, 0);
    case tcError:
      return QColor(0, 0, 255);
    case tcNone:
      break;
  }
  return QColor();
}

TTimingColors::TTimingColors() {
  // Casting each index to a class relies on the classes being numbered from 0 in the array's
  // order.
  for (int i = 0; i < kTimingClassCount; ++i) {
    FColors[static_cast<size_t>(i)] = DefaultTimingClassColor(static_cast<TTimingClass>(i));
  }
}

QColor TTimingColors::TimingClassColor(TTimingClass timingClass) const {
  // A class at or past the count gets an invalid QColor instead of an out-of-range read.
  return timingClass < kTimingClassCount ? FColors[timingClass] : QColor();
}

void TTimingColors::SetTimingClassColor(TTimingClass timingClass, QColor color) {
  if (timingClass < kTimingClassCount) FColors[timingClass] = color;
}

QColor TTimingMapMapItem::GetColor() const {
  const TTimingClass timingClass = TimingClassOf(TimeMs, Error);
  // A negative time without the error flag classifies as tcNone, so such a cell keeps the base
  // item's colour.
  if (!Window || timingClass == tcNone) return TMapItem::GetColor();
  return Window->TimingClassColor(timingClass);
}

QString TTimingMapMapItem::GetHint() const {
  return QString::number(LBA);
}

}  // namespace kd
