#include "surface_test/qt/FixedMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QScreen>
#include <vector>

#include "foundation/KDError.h"
#include "surface_test/qt/QtTestApp.h"
#include "surface_test/qt/TimingMapMapItem.h"

namespace kd {
namespace {

// Items that count how many are alive and colour their cell by their number.
struct NumberedItem : TMapItem {
  static inline int Alive = 0;
  int Number = -1;
  NumberedItem() { ++Alive; }
  ~NumberedItem() override { --Alive; }
  QColor GetColor() const override { return QColor::fromRgb(NumberColor(Number)); }
  QString GetHint() const override { return QString::number(Number); }
  static QRgb NumberColor(int n) { return qRgb(n % 251, (n / 251) % 251, 200); }
};

// A map that records the rectangles it was asked to paint.
class RecordingMap : public TFixedMap {
 public:
  std::vector<QRect> Painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    Painted.push_back(event->rect());
    TFixedMap::paintEvent(event);
  }
};

class FixedMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::QtTestApp();
    NumberedItem::Alive = 0;
  }

  // Adds `count` numbered items as one batch, numbering on from `next`.
  static void AddBatch(TFixedMap& map, int& next, int count) {
    map.BeginUpdate();
    for (int i = 0; i < count; ++i) static_cast<NumberedItem*>(map.AddItem())->Number = next++;
    map.EndUpdate();
  }

  // The item number painted in each slot (row-major from the top-left), -1 for an empty slot.
  static std::vector<int> PaintedNumbers(TFixedMap& map) {
    const QImage image = test::FullPaint(map);
    const QRgb background = map.palette().color(map.backgroundRole()).rgb();
    std::vector<int> numbers;
    for (int row = 0; row < map.RowCount(); ++row) {
      for (int col = 0; col < map.ColCount(); ++col) {
        const QRgb inside = image.pixel(col * map.CellWidth() + map.CellWidth() / 2,
                                        row * map.CellHeight() + map.CellHeight() / 2);
        const QRgb corner = image.pixel(col * map.CellWidth(), row * map.CellHeight());
        if (corner == background) {
          numbers.push_back(-1);
        } else {
          EXPECT_EQ(corner, qRgb(0, 0, 0)) << "border of slot " << row << "," << col;
          numbers.push_back(qRed(inside) + 251 * qGreen(inside));
        }
      }
    }
    return numbers;
  }
};

TEST_F(FixedMapTest, QueueHoldsOneScreenfulAndFreesWhatItEvicts) {
  TFixedMap map;
  map.InitMap(8, 11, CreateMapItem<NumberedItem>, QSize(1024, 768));
  EXPECT_EQ(map.Queue()->Capacity(), 128 * 69);

  int next = 0;
  AddBatch(map, next, 8832);
  EXPECT_EQ(NumberedItem::Alive, 8832);
  AddBatch(map, next, 1);
  EXPECT_EQ(map.Queue()->Count(), 8832);
  EXPECT_EQ(NumberedItem::Alive, 8832);
  EXPECT_EQ(static_cast<NumberedItem*>(map.Queue()->Items(0))->Number, 1);

  for (int batch = 0; batch < 100; ++batch) AddBatch(map, next, 997);
  EXPECT_EQ(NumberedItem::Alive, 8832);
  EXPECT_EQ(static_cast<NumberedItem*>(map.Queue()->Items(8831))->Number, next - 1);
  EXPECT_THROW(map.Queue()->Items(8832), EKDError);
}

TEST_F(FixedMapTest, QueueFreesItsItemsWithTheMap) {
  {
    TFixedMap map;
    map.InitMap(8, 11, CreateMapItem<NumberedItem>, QSize(80, 44));
    int next = 0;
    AddBatch(map, next, 100);
    EXPECT_EQ(NumberedItem::Alive, 40);
  }
  EXPECT_EQ(NumberedItem::Alive, 0);
}

// 10 columns by 4 rows: cells go row by row from the top-left; the last row holds Column cells,
// so the newest cell is always in the bottom row (or ends the row above it).
TEST_F(FixedMapTest, CellsAreLaidOutRowByRowWithTheNewestAtTheBottom) {
  struct Case {
    int Added;
    int Column;
    int FirstNumber;  // number of the top-left cell
    int Shown;        // cells painted
  };
  for (Case c : {Case{5, 5, 0, 5}, Case{37, 7, 0, 37}, Case{40, 0, 10, 30}, Case{45, 5, 10, 35},
                 Case{1003, 3, 970, 33}}) {
    SCOPED_TRACE(c.Added);
    TFixedMap map;
    map.resize(10 * 8 + 5, 4 * 11 + 7);  // a part cell of margin right and below
    map.InitMap(8, 11, CreateMapItem<NumberedItem>, QSize(1024, 768));
    int next = 0;
    AddBatch(map, next, c.Added);
    EXPECT_EQ(map.Column(), c.Column);

    std::vector<int> expected(40, -1);
    for (int slot = 0; slot < c.Shown; ++slot) expected[size_t(slot)] = c.FirstNumber + slot;
    EXPECT_EQ(PaintedNumbers(map), expected);
  }
}

TEST_F(FixedMapTest, HintIsThatOfTheCellUnderTheMouse) {
  TFixedMap map;
  map.resize(10 * 8 + 5, 4 * 11 + 7);
  map.InitMap(8, 11, CreateMapItem<NumberedItem>, QSize(1024, 768));
  int next = 0;
  AddBatch(map, next, 45);  // shows 10..44, the last row 40..44

  EXPECT_EQ(map.HintAt(QPoint(0, 0)), "10");
  EXPECT_EQ(map.HintAt(QPoint(3 * 8 + 7, 2 * 11 + 10)), "33");
  EXPECT_EQ(map.HintAt(QPoint(4 * 8, 3 * 11)), "44");
  EXPECT_EQ(map.HintAt(QPoint(5 * 8, 3 * 11)), "") << "empty position after the newest cell";
  EXPECT_EQ(map.HintAt(QPoint(10 * 8 + 2, 0)), "") << "margin right of the last column";
  EXPECT_EQ(map.HintAt(QPoint(0, 4 * 11 + 3)), "") << "margin below the last row";
  EXPECT_EQ(map.HintAt(QPoint(-1, 5)), "");
}

// What the map shows on screen after batches of every shape, painted incrementally (new cells
// only, or a scroll), equals a full repaint; once the map is full, a batch that stays in the last
// row repaints only its cells.
TEST_F(FixedMapTest, IncrementalPaintingEqualsAFullRepaint) {
  RecordingMap map;
  map.setWindowFlag(Qt::FramelessWindowHint);
  map.resize(12 * 8 + 3, 6 * 11 + 4);
  map.InitMap(8, 11, CreateMapItem<NumberedItem>, QSize(640, 480));
  map.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(map.isVisible());

  auto onScreen = [&] {
    QCoreApplication::processEvents();
    return map.screen()->grabWindow(map.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };

  int next = 0;
  // Filling up, then scrolling: single cells, part rows, a row exactly, rows that end on the last
  // column, several rows, more than a screenful.
  const int batches[] = {1, 3, 8, 12, 23, 11, 1, 12, 25, 35, 2, 1, 60, 13, 200, 5, 7};
  for (int size : batches) {
    AddBatch(map, next, size);
    ASSERT_EQ(onScreen(), test::FullPaint(map))
        << "after a batch of " << size << ", " << next << " cells in all";
  }
  // Two batches before the screen catches up.
  AddBatch(map, next, 14);
  AddBatch(map, next, 3);
  EXPECT_EQ(onScreen(), test::FullPaint(map));

  // A resize re-flows the cells: the rows stay aligned to the stream of cells.
  map.resize(9 * 8, 6 * 11);
  QCoreApplication::processEvents();
  EXPECT_EQ(map.Column(), next % 9);
  AddBatch(map, next, 4);
  EXPECT_EQ(onScreen(), test::FullPaint(map));

  // Full map, a batch that stays in the last row: only its cells are painted.
  while (map.Column() > 6) AddBatch(map, next, 1);
  onScreen();
  map.Painted.clear();
  const int column = map.Column();
  AddBatch(map, next, 2);
  onScreen();
  ASSERT_EQ(map.Painted.size(), 1u);
  EXPECT_EQ(map.Painted[0], QRect(column * 8, 5 * 11, 2 * 8, 11));
}

TEST_F(FixedMapTest, TimingCellsTakeTheColourOfTheirClassAtPaintTime) {
  TTimingColors colors;
  TFixedMap map;
  map.resize(4 * 8, 2 * 11);  // four cells on the first row, the empty last row below
  map.InitMap(8, 11, CreateMapItem<TTimingMapMapItem>, QSize(1024, 768));
  struct Cell {
    int32_t TimeMs;
    bool Error;
  };
  const Cell cells[] = {{10, false}, {12, true}, {-1, false}, {501, false}};
  map.BeginUpdate();
  for (const Cell& c : cells) {
    auto* item = static_cast<TTimingMapMapItem*>(map.AddItem());
    item->LBA = 1000;
    item->TimeMs = c.TimeMs;
    item->Error = c.Error;
    item->Window = &colors;
  }
  map.EndUpdate();

  auto cellColor = [&](int col) { return test::FullPaint(map).pixel(col * 8 + 4, 5); };
  EXPECT_EQ(cellColor(0), qRgb(255, 255, 255));
  EXPECT_EQ(cellColor(1), qRgb(0, 0, 255)) << "an error cell with a valid time";
  EXPECT_EQ(cellColor(2), QApplication::palette().color(QPalette::Button).rgb());
  EXPECT_EQ(cellColor(3), qRgb(255, 0, 0));

  colors.SetTimingClassColor(tc10ms, QColor(10, 200, 30));
  EXPECT_EQ(cellColor(0), qRgb(10, 200, 30));
  EXPECT_EQ(map.HintAt(QPoint(1, 1)), "1000");

  TTimingMapMapItem orphan;
  orphan.TimeMs = 5;
  EXPECT_EQ(orphan.GetColor(), QApplication::palette().color(QPalette::Button));
}

}  // namespace
}  // namespace kd
