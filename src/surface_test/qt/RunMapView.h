// The whole-run map of the surface test window: the run's range, from its first LBA at the
// top-left to its last at the bottom-right, as rows of small cells in the timing map's colours.
// Each cell stands for an equal share of the range and shows the slowest block in it (a failed
// block wins), so a failed block stays in sight however long the run; a cell not yet scanned
// is left empty, so the scanned part grows as the run goes on. The hint of a cell names its
// LBAs.
#pragma once

#include <QWidget>
#include <cstdint>

#include "surface_test/ScanRunMap.h"
#include "surface_test/qt/TimingMapMapItem.h"

namespace kd {

class TRunMapView : public QWidget {
  Q_OBJECT

 public:
  explicit TRunMapView(QWidget* parent = nullptr);

  // What to show and in which colours; neither is owned, both must outlive the view (or be
  // replaced first).
  void SetMap(const TScanRunMap* map, const ITimingMapColors* colors);

  int CellWidth() const { return FCellWidth; }
  int CellHeight() const { return FCellHeight; }
  int ColCount() const;
  int RowCount() const;
  // Cells shown: one per map cell while they fit, else every place of the view.
  int64_t ShownCount() const;
  // The map cells [first, last) that shown cell `index` stands for.
  void MapCellsOf(int64_t index, int64_t& first, int64_t& last) const;
  // The shown cell at a client point, or -1.
  int64_t IndexAt(QPoint point) const;
  // The shown cell that holds `lba`, or -1 outside the run.
  int64_t IndexOfLBA(int64_t lba) const;
  // "LBA a - b" of the cell at a client point, and its class; empty outside the cells.
  QString HintAt(QPoint point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  const TScanRunMap* FMap = nullptr;
  const ITimingMapColors* FColors = nullptr;
  int FCellWidth = 8;
  int FCellHeight = 11;
};

}  // namespace kd
