// The timing map control: a stream of small coloured cells, one per item, laid out row by row
// like text with the newest at the bottom. When the control is full, older rows scroll off the
// top. The items live in a bounded queue of one screenful, so memory stays fixed however many
// items are added; each item decides its own colour and hint.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>

namespace kd {

class TMapItem {
 public:
  virtual ~TMapItem() = default;
  // Fill colour of the cell; the base gives the system's button-face colour.
  virtual QColor GetColor() const;
  // Hint text of the cell; the base gives none.
  virtual QString GetHint() const { return {}; }
};

// How a queue creates its items: CreateMapItem<TMyItem>.
using TMapItemClass = std::unique_ptr<TMapItem> (*)();

template <class T>
std::unique_ptr<TMapItem> CreateMapItem() {
  return std::make_unique<T>();
}

// Owns at most Capacity items, oldest first; the oldest is freed when a new one needs its place.
class TMapQueue {
 public:
  // A capacity below 1 keeps one item.
  TMapQueue(int capacity, TMapItemClass itemClass);

  int Capacity() const { return FCapacity; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMapItemClass ItemClass() const { return FItemClass; }
  // Item `index`, oldest first; raises EKDError for an index outside 0 .. Count - 1.
  TMapItem* Items(int index) const;
  // Frees the oldest item when the queue is full, then appends a new item and returns it.
  TMapItem* NewItem();

 private:
  int FCapacity;
  TMapItemClass FItemClass;
  std::deque<std::unique_ptr<TMapItem>> FItems;
};

class TFixedMap : public QWidget {
  Q_OBJECT

 public:
  explicit TFixedMap(QWidget* parent = nullptr);
  ~TFixedMap() override;

  // Stores the cell size and creates the queue with room for one screenful of cells: the widest
  // and the tallest of the screens, divided by the cell size. Called once, after construction.
  void InitMap(int cellWidth, int cellHeight, TMapItemClass itemClass);
  // The same for a given screen size.
  void InitMap(int cellWidth, int cellHeight, TMapItemClass itemClass, QSize screenSize);

  int CellWidth() const { return FCellWidth; }
  int CellHeight() const { return FCellHeight; }
  const TMapQueue* Queue() const { return FQueue.get(); }
  int ColCount() const;
  int RowCount() const;
  // Column of the last row where the next cell goes.
  int Column() const { return FColumn; }
  // Nesting depth of BeginUpdate, and the cells added since the outermost one.
  int UpdateCount() const { return FUpdateCount; }
  int AddedInUpdate() const { return FAddedInUpdate; }
  // Queue index of the item in the top-left cell.
  int FirstVisibleIndex() const;

  // Batches of AddItem calls: the cells added between the outermost BeginUpdate and EndUpdate
  // are repainted by one request when the batch ends; once the map is full the picture is
  // scrolled up by the rows the batch started and only the new cells are painted.
  void BeginUpdate();
  void EndUpdate();
  // Appends an item for the caller to fill; its cell is painted from its state at paint time.
  TMapItem* AddItem();

  // Width of the cell border; 0 or 1 draws one-pixel borders.
  int PenWidth = 0;
  QColor PenColor = Qt::black;
  // Show the cell hint as a tool tip. Off by default.
  bool ShowHints = false;

  // Queue index of the item at a client point, or -1 for a point where no item is.
  int IndexAt(QPoint point) const;
  // The item's hint at a client point; empty over an empty position.
  QString HintAt(QPoint point) const;
  // The hint of the cell under the mouse, as last tracked.
  QString CurrentHint() const { return FHint; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Absolute number (counting every item ever added) of the item in the top-left cell.
  int64_t FirstVisibleAbsolute() const;
  // The cells from slot `first` to slot `last` (slots counted from the top-left cell).
  QRect SlotsRect(int64_t first, int64_t last) const;
  void InvalidateNewCells();

  int FCellWidth = 8;
  int FCellHeight = 11;
  std::unique_ptr<TMapQueue> FQueue;
  int FUpdateCount = 0;
  int FColumn = 0;
  int FAddedInUpdate = 0;
  int FUpdateStartColumn = 0;
  int64_t FUpdateStartFirst = 0;
  int64_t FTotalAdded = 0;
  QString FHint;
};

}  // namespace kd
