/*
 * Shows items as a grid of cells filled row by row, the newest at the bottom, keeping them in a
 * TMapQueue sized to one screenful. FTotalAdded counts every item ever added and FColumn is where
 * the next cell goes in the last row; the top-left item is derived from these two and the grid
 * size, so old rows leave the top as new items arrive. AddItem calls are grouped by BeginUpdate
 * and EndUpdate, and only the outermost EndUpdate invalidates: just the new cells, after scrolling
 * the old picture up when whole rows moved. Mouse moves and tool-tip events map a point back to a
 * queue index to show that item's hint.
 */
#include "surface_test/qt/FixedMap.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

#include "foundation/RecordLists.h"

namespace kd {

QColor TMapItem::GetColor() const {
  // The colour is read from the application palette on every call, so cells follow a palette
  // change at the next paint.
  return QApplication::palette().color(QPalette::Button);
}

TMapQueue::TMapQueue(int capacity, TMapItemClass itemClass)
    : FCapacity(std::max(capacity, 1)), FItemClass(itemClass) {}

TMapItem* TMapQueue::Items(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[static_cast<size_t>(index)].get();
}

TMapItem* TMapQueue::NewItem() {
  // The new item is made before the oldest is dropped, so a factory that throws leaves the queue
  // as it was.
  std::unique_ptr<TMapItem> item = FItemClass ? FItemClass() : std::make_unique<TMapItem>();
  if (Count() >= FCapacity) FItems.pop_front();
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

TFixedMap::TFixedMap(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

TFixedMap::~TFixedMap() = default;

void TFixedMap::InitMap(int cellWidth, int cellHeight, TMapItemClass itemClass) {
  // This size is used only when Qt reports no screens; otherwise the widest width and the tallest
  // height are taken, possibly from two different screens.
  QSize screen(1024, 768);
  const auto screens = QGuiApplication::screens();
  if (!screens.isEmpty()) {
    screen = QSize(0, 0);
    for (const QScreen* s : screens) screen = screen.expandedTo(s->size());
  }
  InitMap(cellWidth, cellHeight, itemClass, screen);
}

void TFixedMap::InitMap(int cellWidth, int cellHeight, TMapItemClass itemClass, QSize screenSize) {
  FCellWidth = std::max(cellWidth, 1);
  FCellHeight = std::max(cellHeight, 1);
  // For example a 1920 x 1080 screen with 8 x 11 cells gives 240 * 98 = 23 520 items.
  FQueue = std::make_unique<TMapQueue>(
      (screenSize.width() / FCellWidth) * (screenSize.height() / FCellHeight), itemClass);
  update();
}

int TFixedMap::ColCount() const {
  return width() / FCellWidth;
}
int TFixedMap::RowCount() const {
  return height() / FCellHeight;
}

int TFixedMap::FirstVisibleIndex() const {
  const int count = FQueue ? FQueue->Count() : 0;
  const int cols = ColCount(), rows = RowCount();
  // With no whole column or row visible, the count is returned: no item is in view.
  if (cols <= 0 || rows <= 0) return count;
  // The cells in view hold the full rows above the last one plus FColumn cells of the last row;
  // with 10 columns, 5 rows, FColumn 3 and 103 items that is 43 cells, so the top-left is index
  // 60. With FColumn 0 the bottom row is left empty.
  const int shown = (rows - 1) * cols + FColumn;
  return shown < count ? count - shown : 0;
}

int64_t TFixedMap::FirstVisibleAbsolute() const {
  const int count = FQueue ? FQueue->Count() : 0;
  // Items already dropped from the queue plus the queue index give the absolute number.
  return FTotalAdded - count + FirstVisibleIndex();
}

void TFixedMap::BeginUpdate() {
  // Only the outermost call records where the batch starts; nested calls just deepen the count.
  if (FUpdateCount == 0) {
    FAddedInUpdate = 0;
    FUpdateStartColumn = FColumn;
    FUpdateStartFirst = FirstVisibleAbsolute();
  }
  ++FUpdateCount;
}

void TFixedMap::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) InvalidateNewCells();
}

TMapItem* TFixedMap::AddItem() {
  // Without an earlier InitMap the queue is made here with the current cell size, sized to the
  // screens, and the base item class.
  if (!FQueue) InitMap(FCellWidth, FCellHeight, nullptr);
  BeginUpdate();
  TMapItem* item = nullptr;
  try {
    item = FQueue->NewItem();
  } catch (...) {
    EndUpdate();
    throw;
  }
  ++FTotalAdded;
  ++FAddedInUpdate;
  // When the widget is narrower than one cell, ColCount is 0 and FColumn stays 0.
  if (++FColumn >= ColCount()) FColumn = 0;
  EndUpdate();
  return item;
}

QRect TFixedMap::SlotsRect(int64_t first, int64_t last) const {
  const int64_t cols = ColCount();
  // Slots count from the top-left cell; with 10 columns, slots 43..45 give a strip of three cells
  // in row 4, while 38..45 cross rows and give rows 3 and 4 at full width.
  const int64_t firstRow = first / cols, lastRow = last / cols;
  if (firstRow == lastRow) {
    return QRect(static_cast<int>(first % cols) * FCellWidth,
                 static_cast<int>(firstRow) * FCellHeight,
                 static_cast<int>(last - first + 1) * FCellWidth, FCellHeight);
  }
  return QRect(0, static_cast<int>(firstRow) * FCellHeight, static_cast<int>(cols) * FCellWidth,
               static_cast<int>(lastRow - firstRow + 1) * FCellHeight);
}

void TFixedMap::InvalidateNewCells() {
  const int cols = ColCount(), rows = RowCount();
  if (FAddedInUpdate == 0 || cols <= 0 || rows <= 0 || !FQueue) return;

  const int64_t first = FirstVisibleAbsolute();
  const int64_t shift = first - FUpdateStartFirst;  // cells the picture moved up by
  const int64_t cellCount = static_cast<int64_t>(cols) * rows;
  // The new items still in the queue, as cellCount counted from the top-left cell.
  const int64_t newFirst =
      std::max<int64_t>(FTotalAdded - std::min(FAddedInUpdate, FQueue->Count()) - first, 0);
  const int64_t newLast = FTotalAdded - 1 - first;
  // An empty range, or one that reaches past the visible cells, falls back to repainting the whole
  // widget.
  if (newLast < newFirst || newLast >= cellCount) {
    update();
    return;
  }
  // Nothing moved up, so the old cells stay where they are and only the new slots need painting.
  if (shift == 0) {
    update(SlotsRect(newFirst, newLast));
  } else if (shift > 0 && shift % cols == 0 && shift / cols < rows) {
    // The old cells keep their picture, only higher up; the rows the scroll uncovers are painted.
    scroll(0, -static_cast<int>(shift / cols) * FCellHeight,
           QRect(0, 0, cols * FCellWidth, rows * FCellHeight));
    update(SlotsRect(newFirst, newLast));
  } else {
    update();
  }
}

void TFixedMap::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  // The widget is marked as painting all its pixels itself, so the dirty area is filled first; the
  // empty slots and the margin beyond the last whole cell keep the background colour.
  painter.fillRect(dirty, palette().color(backgroundRole()));

  const int cols = ColCount(), rows = RowCount();
  if (!FQueue || cols <= 0 || rows <= 0) return;
  const int count = FQueue->Count();
  const int firstIndex = FirstVisibleIndex();
  const int border = std::max(PenWidth, 1);
  // Cells too small for an inside wider than two borders are drawn as solid pen colour.
  const bool hasInterior = FCellWidth > 2 * border && FCellHeight > 2 * border;

  // Only the rows and columns the dirty rectangle touches.
  const int row0 = std::max(dirty.top() / FCellHeight, 0);
  const int row1 = std::min(dirty.bottom() / FCellHeight, rows - 1);
  const int col0 = std::max(dirty.left() / FCellWidth, 0);
  const int col1 = std::min(dirty.right() / FCellWidth, cols - 1);
  for (int row = row0; row <= row1; ++row) {
    const int rowFirst = firstIndex + row * cols;
    // A negative or zero count of items left for this row ends the loop, since rows fill in order
    // and later rows hold nothing either.
    const int colEnd = std::min(col1 + 1, count - rowFirst);  // cells of this row that hold items
    if (colEnd <= col0) break;
    const int y = row * FCellHeight;
    // The borders of the row's cells in one go, then each cell's inside.
    painter.fillRect(QRect(col0 * FCellWidth, y, (colEnd - col0) * FCellWidth, FCellHeight),
                     PenColor);
    if (!hasInterior) continue;
    for (int col = col0; col < colEnd; ++col) {
      painter.fillRect(QRect(col * FCellWidth + border, y + border, FCellWidth - 2 * border,
                             FCellHeight - 2 * border),
                       FQueue->Items(rowFirst + col)->GetColor());
    }
  }
}

void TFixedMap::resizeEvent(QResizeEvent* event) {
  // Re-flow: rows stay aligned to the stream of items, as if it had always had this width.
  const int cols = ColCount();
  // The stream is re-flowed against the new width: 103 items at 8 columns leave FColumn at 103 % 8
  // = 7.
  FColumn = cols > 0 ? static_cast<int>(FTotalAdded % cols) : 0;
  QWidget::resizeEvent(event);
}

int TFixedMap::IndexAt(QPoint point) const {
  const int cols = ColCount(), rows = RowCount();
  if (!FQueue || point.x() < 0 || point.y() < 0 || point.x() >= cols * FCellWidth ||
      point.y() >= rows * FCellHeight) {
    return -1;
  }
  const int64_t index = static_cast<int64_t>(FirstVisibleIndex()) +
                        static_cast<int64_t>(point.y() / FCellHeight) * cols +
                        point.x() / FCellWidth;
  // Slots after the newest item in the bottom row give -1.
  return index < FQueue->Count() ? static_cast<int>(index) : -1;
}

QString TFixedMap::HintAt(QPoint point) const {
  const int index = IndexAt(point);
  return index < 0 ? QString() : FQueue->Items(index)->GetHint();
}

void TFixedMap::mouseMoveEvent(QMouseEvent* event) {
  // The hint is tracked even while ShowHints is off, so CurrentHint stays correct.
  FHint = HintAt(event->position().toPoint());
  if (ShowHints && !FHint.isEmpty()) {
    QToolTip::showText(event->globalPosition().toPoint(), FHint, this);
  } else {
    QToolTip::hideText();
  }
  QWidget::mouseMoveEvent(event);
}

void TFixedMap::leaveEvent(QEvent* event) {
  FHint.clear();
  QWidget::leaveEvent(event);
}

// Every ToolTip event is reported as handled, so QWidget's own tool-tip handling never runs; a
// point with no hint hides the tip and marks the event ignored.
bool TFixedMap::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Hints follow the mouse (mouseMoveEvent); the widget's own tool tip is not used.
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = ShowHints ? HintAt(help->pos()) : QString();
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
