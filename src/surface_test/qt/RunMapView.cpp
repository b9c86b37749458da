/*
 * Draws a TScanRunMap as a grid of fixed-size cells that fills the widget row by row, and shows a
 * hint for the cell under the mouse. ShownCount caps the number of grid places at the map's cell
 * count. MapCellsOf splits the map's cells evenly over the shown cells, so each shown cell stands
 * for one contiguous slice. Painting, hints and IndexOfLBA all use that same split. Each cell is
 * coloured by the worst timing class in its slice, and the colours come from the ITimingMapColors
 * given to SetMap.
 */
#include "surface_test/qt/RunMapView.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace kd {

TRunMapView::TRunMapView(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole exposed rectangle itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(true);
}

void TRunMapView::SetMap(const TScanRunMap* map, const ITimingMapColors* colors) {
  FMap = map;
  FColors = colors;
  update();
}

int TRunMapView::ColCount() const {
  return width() / FCellWidth;
}

int TRunMapView::RowCount() const {
  return height() / FCellHeight;
}

int64_t TRunMapView::ShownCount() const {
  if (!FMap) return 0;
  return std::min<int64_t>(int64_t{ColCount()} * RowCount(), FMap->CellCount());
}

void TRunMapView::MapCellsOf(int64_t index, int64_t& first, int64_t& last) const {
  const int64_t shown = ShownCount();
  const int64_t cells = FMap ? FMap->CellCount() : 0;
  if (shown <= 0 || index < 0 || index >= shown) {
    first = last = 0;
    return;
  }
  // The integer division hands out whole map cells with no gaps or overlaps, and slice sizes
  // differ by at most one. Example with 100 map cells over 30 shown cells: index 0 gets [0, 3),
  // index 1 gets [3, 6), and index 29 gets [96, 100).
  first = index * cells / shown;
  last = (index + 1) * cells / shown;
}

int64_t TRunMapView::IndexAt(QPoint point) const {
  const int cols = ColCount();
  // Points right of the last whole column are rejected here. Points below the last shown cell fail
  // the ShownCount test below.
  if (point.x() < 0 || point.y() < 0 || point.x() >= cols * FCellWidth) return -1;
  const int64_t index = int64_t{point.y() / FCellHeight} * cols + point.x() / FCellWidth;
  return index < ShownCount() ? index : -1;
}

int64_t TRunMapView::IndexOfLBA(int64_t lba) const {
  const int64_t cell = FMap ? FMap->CellOf(lba) : -1;
  const int64_t shown = ShownCount();
  if (cell < 0 || shown <= 0) return -1;
  // The shown cell whose share [i*C/N, (i+1)*C/N) holds the map cell.
  const int64_t cells = FMap->CellCount();
  // The proportional guess can land one slice off because of rounding, so the loops step until the
  // slice holds the cell. Example with 100 cells over 30: cell 6 first gives index 1, whose slice
  // is [3, 6). Since 6 >= 6, the loop moves to index 2, whose slice is [6, 10).
  int64_t index = cell * shown / cells;
  int64_t first = 0, last = 0;
  MapCellsOf(index, first, last);
  while (cell >= last && index + 1 < shown) MapCellsOf(++index, first, last);
  while (cell < first && index > 0) MapCellsOf(--index, first, last);
  return index;
}

QString TRunMapView::HintAt(QPoint point) const {
  const int64_t index = IndexAt(point);
  if (index < 0) return {};
  int64_t first = 0, last = 0;
  MapCellsOf(index, first, last);
  const int64_t from = FMap->CellStart(first);
  // The last LBA of the slice is the start of the next map cell minus one. Taking the minimum with
  // End() first stops the final slice from reporting past the run.
  const int64_t to = std::min(FMap->CellStart(last), FMap->End()) - 1;
  QString hint = QStringLiteral("LBA %1 - %2").arg(from).arg(to);
  const TTimingClass worst = FMap->Worst(first, last);
  if (worst != tcNone) hint += QStringLiteral(": ") + QString::fromLatin1(TimingClassLegend(worst));
  return hint;
}

QSize TRunMapView::sizeHint() const {
  return QSize(40 * FCellWidth, 6 * FCellHeight);
}

QSize TRunMapView::minimumSizeHint() const {
  return QSize(8 * FCellWidth, 3 * FCellHeight);
}

void TRunMapView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(backgroundRole()));
  const int64_t shown = ShownCount();
  const int cols = ColCount();
  // A widget narrower than one cell has no columns, so only the background is drawn.
  if (shown <= 0 || cols <= 0) return;
  for (int64_t index = 0; index < shown; ++index) {
    const QRect cell(static_cast<int>(index % cols) * FCellWidth,
                     static_cast<int>(index / cols) * FCellHeight, FCellWidth, FCellHeight);
    if (!cell.intersects(event->rect())) continue;
    int64_t first = 0, last = 0;
    MapCellsOf(index, first, last);
    const TTimingClass worst = FMap->Worst(first, last);
    if (worst == tcNone || !FColors) continue;  // not scanned yet: left empty
    // The black fill and the coloured fill inset by one pixel leave a one-pixel black border
    // around each scanned cell.
    painter.fillRect(cell, Qt::black);
    painter.fillRect(cell.adjusted(1, 1, -1, -1), FColors->TimingClassColor(worst));
  }
}

bool TRunMapView::event(QEvent* event) {
  // Both branches return true: an empty hint hides any tooltip that is showing, and a non-empty
  // one replaces it.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = HintAt(help->pos());
    if (hint.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), hint, this);
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace kd
