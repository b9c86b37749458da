/*
 * Tests for TKDPerfomanceChart, checked through its data and through its painted pixels. Each
 * AddSeries starts a new titled run with its own colour, and later AddPoint calls go to that run.
 * The run's kind decides how Polylines groups its points: one line, a line broken in the middle,
 * or loose points. SetRange and the points added set the axes, and ToPixel maps data onto the
 * plot. The fixture gives every test a 600 x 360 chart.
 */
#include "surface_test/qt/KDPerfomanceChart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "surface_test/qt/QtTestApp.h"

namespace kd {
namespace {

// WithQtApp is a base, so it is built before the chart member and the QApplication exists before
// the widget does.
class ChartTest : public ::testing::Test, protected test::WithQtApp {
 protected:
  void SetUp() override { chart.resize(600, 360); }

  // Any pixel of `color` within `radius` of the point where (x, y) is drawn.
  bool DrawnNear(const QImage& image, double x, double y, QColor color, int radius = 2) {
    // The point is placed through the chart's own ToPixel, so the check follows the axis layout. A
    // radius of 2 tests a 5 x 5 square of 25 pixels.
    const QPointF at = chart.ToPixel(x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        const QPoint p(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
        if (image.rect().contains(p) && image.pixelColor(p) == color) return true;
      }
    }
    return false;
  }

  TKDPerfomanceChart chart;
};

TEST_F(ChartTest, EveryRunKeepsItsOwnTitledSeries) {
  // A new chart already holds one hidden series with no legend entry, so the runs added here are
  // numbered from 1.
  EXPECT_EQ(chart.SeriesCount(), 1);
  EXPECT_FALSE(chart.Series(0).Visible);
  EXPECT_FALSE(chart.Series(0).ShowInLegend);

  chart.AddSeries(skLine, "Read ( Forward )");
  chart.AddPoint(10, 5);
  chart.AddSeries(skLineWithGap, "Verify ( Butterfly )");
  chart.AddSeries(skPoints, "Read ( Random )");
  chart.AddPoint(20, 7);

  ASSERT_EQ(chart.SeriesCount(), 4);
  EXPECT_EQ(chart.Series(1).Title, "Read ( Forward )");
  EXPECT_EQ(chart.Series(2).Title, "Verify ( Butterfly )");
  EXPECT_EQ(chart.Series(3).Title, "Read ( Random )");
  EXPECT_FALSE(chart.Series(2).PointSeries);
  EXPECT_TRUE(chart.Series(3).PointSeries);
  // The point (10, 5) was added while series 1 was current, so it stays with series 1.
  EXPECT_EQ(chart.Series(1).Points().size(), 1u) << "an earlier run keeps its points";
  EXPECT_EQ(&chart.CurrentSeries(), &chart.Series(3));
  EXPECT_EQ(chart.SeriesKind(), skPoints);

  std::set<QRgb> colors;
  for (int i = 1; i < 4; ++i) colors.insert(chart.Series(i).Color.rgb());
  EXPECT_EQ(colors.size(), 3u);

  // Each run's legend entry is painted: its colour swatch appears above the plot.
  const QImage image = test::FullPaint(chart);
  for (int i = 1; i < 4; ++i) {
    bool found = false;
    // Only the rows above the plot are searched, since that is where the legend is drawn.
    for (int y = 0; y < chart.PlotRect().top() && !found; ++y) {
      for (int x = 0; x < image.width() && !found; ++x) {
        found = image.pixelColor(x, y) == chart.Series(i).Color;
      }
    }
    EXPECT_TRUE(found) << "legend swatch of series " << i;
  }
}

// The butterfly scans both ends toward the middle; its line is drawn in X order and broken in
// the middle, so the two halves are not joined.
TEST_F(ChartTest, ButterflyLineHasAGapInTheMiddle) {
  chart.AddSeries(skLineWithGap, "Read ( Butterfly )");
  chart.SetRange(0, 1000);
  const double speeds[] = {50, 48, 51, 47, 52, 46, 49, 45};
  // The points alternate between the two ends. Sorted by X they give 0..300 and 600..900, so the
  // break falls between 300 and 600.
  const double lbas[] = {0, 900, 100, 800, 200, 700, 300, 600};
  for (int i = 0; i < 8; ++i) chart.AddPoint(lbas[i], speeds[i]);

  const auto lines = chart.CurrentSeries().Polylines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 4u);
  ASSERT_EQ(lines[1].size(), 4u);
  EXPECT_EQ(lines[0].front(), QPointF(0, 50));
  EXPECT_EQ(lines[0].back(), QPointF(300, 49));
  EXPECT_EQ(lines[1].front(), QPointF(600, 45));
  EXPECT_EQ(lines[1].back(), QPointF(900, 48));

  const QImage image = test::FullPaint(chart);
  const QColor color = chart.CurrentSeries().Color;
  EXPECT_TRUE(DrawnNear(image, 200, 52, color));
  EXPECT_TRUE(DrawnNear(image, 700, 46, color));
  // Between 300 and 600 nothing joins the halves.
  for (double x : {350.0, 450.0, 550.0}) {
    // A segment joining (300, 49) to (600, 45) would pass between y 45 and 49 over this span.
    for (double y = 44; y <= 50; y += 0.5) {
      EXPECT_FALSE(DrawnNear(image, x, y, color, 1)) << "line drawn at " << x << ", " << y;
    }
  }
}

TEST_F(ChartTest, ReverseRunDrawsOneLineInLbaOrder) {
  chart.AddSeries(skLine, "Read ( Backward )");
  chart.SetRange(0, 1000);
  // Points arrive from 900 down to 0, but the polyline holds them with X rising: 0, 100, ..., 900.
  for (int lba = 900; lba >= 0; lba -= 100) chart.AddPoint(lba, lba == 400 ? 0 : 60);
  const auto lines = chart.CurrentSeries().Polylines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(lines[0][i].x(), 100.0 * double(i));

  // The failed block's zero-speed point pulls the line to the axis.
  const QImage image = test::FullPaint(chart);
  EXPECT_TRUE(DrawnNear(image, 400, 0, chart.CurrentSeries().Color));
  // The segment from (400, 0) to (500, 60) passes through its midpoint (450, 30).
  EXPECT_TRUE(DrawnNear(image, 450, 30, chart.CurrentSeries().Color));
}

TEST_F(ChartTest, RandomRunDrawsSeparatePoints) {
  chart.AddSeries(skPoints, "Read ( Random )");
  chart.SetRange(0, 1000);
  chart.AddPoint(800, 40);
  chart.AddPoint(100, 20);
  const QImage image = test::FullPaint(chart);
  const QColor color = chart.CurrentSeries().Color;
  EXPECT_TRUE(DrawnNear(image, 800, 40, color, 1));
  EXPECT_TRUE(DrawnNear(image, 100, 20, color, 1));
  // (450, 30) is the midpoint of the two points, so a joining line would cross it.
  EXPECT_FALSE(DrawnNear(image, 450, 30, color, 3)) << "points are not joined";
}

TEST_F(ChartTest, AxesKeepTheRangeAndTheFastestBatchOfAllRunsInView) {
  chart.AddSeries(skLine, "run 1");
  chart.SetRange(5000, 9000);
  EXPECT_EQ(chart.BottomAxis().Minimum, 5000);
  EXPECT_EQ(chart.BottomAxis().Maximum, 9000);
  chart.AddPoint(5000, 80);
  chart.AddPoint(6000, 100);
  chart.AddPoint(7000, 0);
  // The fastest point so far is 100, and the left axis ends at 110, above it.
  EXPECT_DOUBLE_EQ(chart.LeftAxis().Maximum, 110);

  // A slower later run keeps the scale; a range below the old one moves both ends.
  chart.AddSeries(skLine, "run 2");
  chart.SetRange(0, 3000);
  chart.AddPoint(100, 30);
  // The second run's 30 is below the earlier maximum, so the axis keeps 110.
  EXPECT_DOUBLE_EQ(chart.LeftAxis().Maximum, 110);
  EXPECT_EQ(chart.BottomAxis().Minimum, 0);
  EXPECT_EQ(chart.BottomAxis().Maximum, 3000);

  const QRect plot = chart.PlotRect();
  // Both X ends of the range land on the plot's edges, within half a pixel.
  EXPECT_NEAR(chart.ToPixel(0, 0).x(), plot.left(), 0.5);
  EXPECT_NEAR(chart.ToPixel(3000, 0).x(), plot.left() + plot.width(), 0.5);
  EXPECT_GT(chart.ToPixel(0, 100).y(), plot.top()) << "the fastest batch is below the top";
}

TEST_F(ChartTest, DegenerateRangesStillPaint) {
  chart.AddSeries(skLineWithGap, "inverted");
  chart.SetRange(900, 100);  // the options dialog accepts a start above the end
  chart.AddPoint(500, 0);
  chart.resize(20, 10);
  // An inverted range in a 20 x 10 widget must still yield a painted image.
  EXPECT_FALSE(test::FullPaint(chart).isNull());
  chart.resize(400, 300);
  const QPointF p = chart.ToPixel(500, 0);
  // After resizing back, mapping a point inside the inverted range must give finite coordinates.
  EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

}  // namespace
}  // namespace kd
