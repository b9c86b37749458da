// The timing map's cell: one scanned block, coloured by how long it took.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>

#include "surface_test/SurfScanTypes.h"
#include "surface_test/qt/FixedMap.h"

namespace kd {

// Where the cells take their colours from: the surface test window's colour pickers. The colours
// are asked at paint time, so a changed colour applies to every cell at the next repaint.
class ITimingMapColors {
 public:
  virtual ~ITimingMapColors() = default;
  // The colour of a class from tc10ms to tcError.
  virtual QColor TimingClassColor(TTimingClass timingClass) const = 0;
};

// The colour of each class when a surface test window opens.
QColor DefaultTimingClassColor(TTimingClass timingClass);

// A plain set of the seven colours, starting with the defaults.
class TTimingColors : public ITimingMapColors {
 public:
  TTimingColors();
  QColor TimingClassColor(TTimingClass timingClass) const override;
  void SetTimingClassColor(TTimingClass timingClass, QColor color);

 private:
  std::array<QColor, kTimingClassCount> FColors;
};

class TTimingMapMapItem : public TMapItem {
 public:
  int64_t LBA = 0;
  int32_t TimeMs = 0;  // -1 when the block failed
  bool Error = false;
  const ITimingMapColors* Window = nullptr;  // not owned

  // The colour of the block's timing class; the button-face colour without a window, and for a
  // negative time without the error flag.
  QColor GetColor() const override;
  // The block's first LBA in decimal.
  QString GetHint() const override;
};

}  // namespace kd
