// The surface test's speed chart: speed over the LBA axis, one series per scan run.
//
// A run adds a series titled with its operation and order; series of earlier runs stay on the
// chart with their legend entries. Line series are drawn in the order of their X values (a
// reverse scan draws the same line as a direct one); a null point breaks the line, which keeps
// the butterfly's lower and upper halves apart. Point series draw each point as a small circle.
// The bottom axis spans the run's range; the left axis goes from 0 to 1.1 times the fastest
// speed ever added, so the fastest batch of every run stays in view.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace kd {

struct TChartPoint {
  double X = 0;
  double Y = 0;
  bool Null = false;  // a gap in a line series
};

struct TChartAxis {
  double Minimum = 0;
  double Maximum = 0;
  QString Title;
};

// Kinds of series a run asks for.
enum TSeriesKind : uint8_t { skLine = 0, skLineWithGap = 1, skPoints = 2 };

class TChartSeries {
 public:
  TChartSeries(QString title, QColor color, bool pointSeries);

  QString Title;
  QColor Color;
  bool PointSeries;  // drawn as points rather than as a line
  bool Visible = true;
  bool ShowInLegend = true;

  void Add(const TChartPoint& point);
  const std::vector<TChartPoint>& Points() const { return FPoints; }
  // The points of a line series in ascending X (equal X in the order added), split into runs of
  // connected points at each null point.
  std::vector<std::vector<QPointF>> Polylines() const;

 private:
  void SortByX() const;

  mutable std::vector<TChartPoint> FPoints;
  mutable bool FSorted = true;
};

class TKDPerfomanceChart : public QWidget {
  Q_OBJECT

 public:
  explicit TKDPerfomanceChart(QWidget* parent = nullptr);
  ~TKDPerfomanceChart() override;

  TChartAxis& LeftAxis() { return FLeftAxis; }
  TChartAxis& BottomAxis() { return FBottomAxis; }

  // Adds a series for a new run and makes it current: kinds 0 and 1 are lines, 2 points.
  void AddSeries(uint8_t kind, const QString& title);
  // Appends a point to the current series; a Y above every earlier one raises the left axis to
  // 1.1 times it.
  void AddPoint(double x, double y);
  // Shows [start, end] on the bottom axis; for a line with a gap, puts the gap in the middle.
  void SetRange(double start, double end);

  // Series 0 is the hidden one that takes points before the first run.
  int SeriesCount() const { return static_cast<int>(FSeries.size()); }
  const TChartSeries& Series(int index) const;
  const TChartSeries& CurrentSeries() const { return *FSeries[FCurrent]; }
  uint8_t SeriesKind() const { return FSeriesKind; }
  double MaxY() const { return FMaxY; }

  // The plot area, inside the axes, in widget coordinates.
  QRect PlotRect() const;
  // Where a data point is drawn.
  QPointF ToPixel(double x, double y) const;

  QSize sizeHint() const override { return QSize(560, 340); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct TLayout;
  TLayout Layout() const;
  // Legend rows for the given width: the series indexes of each row.
  std::vector<std::vector<int>> LegendRows(int width) const;

  TChartAxis FLeftAxis;
  TChartAxis FBottomAxis;
  std::vector<std::unique_ptr<TChartSeries>> FSeries;
  size_t FCurrent = 0;
  uint8_t FSeriesKind = skLine;
  double FMaxY = 0;
};

}  // namespace kd
