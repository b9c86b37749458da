/*
 * Draws a chart of speed against position: each run is a TChartSeries of points, drawn as
 * polylines broken at null points or as separate dots. AddSeries starts a series, gives it the
 * next colour and makes it current; AddPoint appends to the current series and raises the left
 * axis above the largest value seen; SetRange sets the bottom axis and, for the line-with-gap
 * kind, adds a null point to the series. A TLayout is rebuilt from the widget size, font, axes and
 * legend on every paint and on every PlotRect or ToPixel call. Series 0 is a hidden series outside
 * the legend, so the visible runs take colours from the table's first entry on.
 */
#include "surface_test/qt/KDPerfomanceChart.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "foundation/RecordLists.h"

namespace kd {

namespace {

// Colours of successive runs: distinct on white and from each other.
const QColor kSeriesColors[] = {
    QColor(220, 30, 30),  QColor(0, 140, 0),   QColor(30, 80, 220), QColor(235, 130, 0),
    QColor(150, 50, 180), QColor(0, 150, 150), QColor(140, 90, 40), QColor(210, 0, 140),
    QColor(110, 110, 0),  QColor(0, 0, 120),
};

constexpr int kPad = 6;         // space around the plot and between its parts
constexpr int kTickLength = 4;  // axis tick marks
constexpr int kSwatch = 10;     // legend colour swatch

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most `maxTicks` parts.
double NiceStep(double span, int maxTicks) {
  // Zero, negative, NaN or infinite spans get a step of 1. For a span of 230 cut into at most 5
  // parts, raw is 46 and the magnitude 10; 10 and 20 are too small, so 50 is taken.
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / std::max(maxTicks, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= raw) return m * magnitude;
  }
  // Reached when raw lies above 5 times the magnitude, e.g. raw 70 gives 100.
  return 10 * magnitude;
}

std::vector<double> Ticks(double minimum, double maximum, double step) {
  std::vector<double> ticks;
  // The first tick is the first multiple of the step at or above the minimum; at most 1000 ticks
  // are made.
  const double first = std::ceil(minimum / step) * step;
  for (int i = 0; i < 1000; ++i) {
    const double v = first + i * step;
    // The tiny tolerance lets a tick that equals the maximum through despite rounding in first + i
    // * step.
    if (v > maximum + step * 1e-9) break;
    // A value that is zero up to rounding is stored as 0, so its label is not printed as a tiny
    // exponent.
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return ticks;
}

QString AxisLabel(double value) {
  QLocale locale;
  // Labels use the default locale's decimal separator but no thousands grouping, with up to 15
  // significant digits.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'g', 15);
}

// The axis span to draw: a range that is empty or inverted is drawn as [min, min + 1].
std::pair<double, double> DrawnSpan(const TChartAxis& axis) {
  double minimum = axis.Minimum, maximum = axis.Maximum;
  if (!std::isfinite(minimum)) minimum = 0;
  // A range of 5 to 5 is drawn as 5 to 6, and a non-finite minimum becomes 0, so ToPixel never
  // divides by zero.
  if (!std::isfinite(maximum) || maximum <= minimum) maximum = minimum + 1;
  return {minimum, maximum};
}

}  // namespace

TChartSeries::TChartSeries(QString title, QColor color, bool pointSeries)
    : Title(std::move(title)), Color(color), PointSeries(pointSeries) {}

void TChartSeries::Add(const TChartPoint& point) {
  // The series is marked unsorted only when a point lands left of the one before it, so points
  // added in order never trigger a sort.
  if (!FPoints.empty() && point.X < FPoints.back().X) FSorted = false;
  FPoints.push_back(point);
}

void TChartSeries::SortByX() const {
  if (FSorted) return;
  // The stable sort keeps points of equal X in the order they were added.
  std::stable_sort(FPoints.begin(), FPoints.end(),
                   [](const TChartPoint& a, const TChartPoint& b) { return a.X < b.X; });
  FSorted = true;
}

std::vector<std::vector<QPointF>> TChartSeries::Polylines() const {
  SortByX();
  // A null point closes the current line only when it holds points, so leading or repeated nulls
  // make no empty lines; A, B, null, C gives the lines [A, B] and [C].
  std::vector<std::vector<QPointF>> lines(1);
  for (const TChartPoint& p : FPoints) {
    if (p.Null) {
      if (!lines.back().empty()) lines.emplace_back();
    } else {
      lines.back().emplace_back(p.X, p.Y);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Where everything goes at the current size: the plot area, the axis ticks and the legend rows,
// and the mapping of data values to pixels.
struct TKDPerfomanceChart::TLayout {
  QRect Plot;
  double XMin = 0, XMax = 1, YMin = 0, YMax = 1;
  std::vector<double> XTicks, YTicks;
  std::vector<std::vector<int>> LegendRows;
  int LegendRowHeight = 0;

  QPointF ToPixel(double x, double y) const {
    // Y grows upward from the plot's bottom edge. With a plot from x 50 and 400 wide over 0..1000,
    // x 250 maps to 50 + 0.25 * 400 = 150.
    return QPointF(Plot.left() + (x - XMin) / (XMax - XMin) * Plot.width(),
                   Plot.bottom() - (y - YMin) / (YMax - YMin) * Plot.height());
  }
};

TKDPerfomanceChart::TKDPerfomanceChart(QWidget* parent) : QWidget(parent) {
  auto hidden = std::make_unique<TChartSeries>("fInvisibleSeries", kSeriesColors[0], false);
  hidden->Visible = false;
  hidden->ShowInLegend = false;
  FSeries.push_back(std::move(hidden));
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TKDPerfomanceChart::~TKDPerfomanceChart() = default;

const TChartSeries& TKDPerfomanceChart::Series(int index) const {
  CheckListIndex(index, FSeries.size());
  return *FSeries[static_cast<size_t>(index)];
}

void TKDPerfomanceChart::AddSeries(uint8_t kind, const QString& title) {
  const size_t run = FSeries.size() - 1;  // series shown before this one
  // The hidden series is not counted, so the first run gets table entry 0, and the eleventh wraps
  // back to it.
  const QColor color = kSeriesColors[run % std::size(kSeriesColors)];
  FSeries.push_back(std::make_unique<TChartSeries>(title, color, kind == skPoints));
  FCurrent = FSeries.size() - 1;
  // The kind decides whether a later SetRange adds a gap point to this series.
  FSeriesKind = kind;
  update();
}

void TKDPerfomanceChart::AddPoint(double x, double y) {
  FSeries[FCurrent]->Add(TChartPoint{x, y, false});
  // The largest value is kept across all runs, so the left axis only grows; a value of 118 sets
  // its maximum to 129.8.
  if (y > FMaxY) {
    FMaxY = y;
    FLeftAxis.Maximum = 1.1 * FMaxY;
  }
  update();
}

void TKDPerfomanceChart::SetRange(double start, double end) {
  FBottomAxis.Minimum = -1;
  FBottomAxis.Maximum = end;
  FBottomAxis.Minimum = start;
  if (FSeriesKind == skLineWithGap) {
    // After SortByX this null point sits among the points at the range's middle and splits the
    // line there, so the two sides are not joined across the middle.
    FSeries[FCurrent]->Add(TChartPoint{(start + end) / 2, 0, true});
  }
  update();
}

std::vector<std::vector<int>> TKDPerfomanceChart::LegendRows(int width) const {
  const QFontMetrics metrics(font());
  std::vector<std::vector<int>> rows;
  int x = 0;
  for (size_t i = 0; i < FSeries.size(); ++i) {
    const TChartSeries& series = *FSeries[i];
    if (!series.Visible || !series.ShowInLegend) continue;
    // Swatch, gap, title and three pads of trailing space; the legend drawing in paintEvent
    // advances by the same amount, so rows drawn match rows measured.
    const int entry = kSwatch + kPad + metrics.horizontalAdvance(series.Title) + 3 * kPad;
    // An entry wider than the whole width still goes into an empty row, so a long title is never
    // dropped.
    if (rows.empty() || (x + entry > width && !rows.back().empty())) {
      rows.emplace_back();
      x = 0;
    }
    rows.back().push_back(static_cast<int>(i));
    x += entry;
  }
  return rows;
}

TKDPerfomanceChart::TLayout TKDPerfomanceChart::Layout() const {
  const QFontMetrics metrics(font());
  TLayout layout;
  std::tie(layout.XMin, layout.XMax) = DrawnSpan(FBottomAxis);
  std::tie(layout.YMin, layout.YMax) = DrawnSpan(FLeftAxis);
  layout.LegendRowHeight = std::max(metrics.height(), kSwatch) + 2;
  layout.LegendRows = LegendRows(width() - 2 * kPad);

  // Top: the legend; bottom: one row of labels and the title. The value labels at the left then
  // decide the left edge, and the last LBA label, centred on the right end, the right edge.
  const int top = kPad + static_cast<int>(layout.LegendRows.size()) * layout.LegendRowHeight +
                  kPad + metrics.height() / 2;
  const int bottom = height() - (kTickLength + 2 + metrics.height() +
                                 (FBottomAxis.Title.isEmpty() ? 0 : metrics.height() + 2) + kPad);
  const int plotHeight = std::max(bottom - top, 1);
  layout.YTicks =
      Ticks(layout.YMin, layout.YMax,
            NiceStep(layout.YMax - layout.YMin, std::max(2, plotHeight / (metrics.height() * 2))));
  int labelWidth = 0;
  for (double v : layout.YTicks) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(AxisLabel(v)));
  }
  // The left margin holds the rotated axis title when there is one, the widest value label, the
  // tick and a 2-pixel gap.
  const int left = kPad + (FLeftAxis.Title.isEmpty() ? 0 : metrics.height() + kPad) + labelWidth +
                   kTickLength + 2;
  const int widestX = std::max(metrics.horizontalAdvance(AxisLabel(layout.XMax)),
                               metrics.horizontalAdvance(AxisLabel(layout.XMin)));
  // Half the wider end label fits past the right edge, so a label centred on the last tick is not
  // cut.
  const int right = width() - std::max(kPad * 2, widestX / 2 + kPad);
  layout.Plot = QRect(QPoint(left, top), QPoint(right, bottom));
  layout.XTicks = Ticks(
      layout.XMin, layout.XMax,
      NiceStep(layout.XMax - layout.XMin, std::max(1, layout.Plot.width() / (widestX + 3 * kPad))));
  return layout;
}

QRect TKDPerfomanceChart::PlotRect() const {
  // The whole layout, font metrics included, is recomputed on every call.
  return Layout().Plot;
}

QPointF TKDPerfomanceChart::ToPixel(double x, double y) const {
  return Layout().ToPixel(x, y);
}

void TKDPerfomanceChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const TLayout layout = Layout();
  const QRect plot = layout.Plot;
  // A plot under 4 pixels either way leaves only the white background.
  if (plot.width() < 4 || plot.height() < 4) return;
  const QFontMetrics metrics(font());

  // Grid, ticks and labels.
  const QPen gridPen(QColor(220, 220, 220), 0, Qt::DotLine);
  const QPen axisPen(Qt::black, 0);
  const QColor textColor(40, 40, 40);
  for (double v : layout.YTicks) {
    const int y = static_cast<int>(std::lround(layout.ToPixel(layout.XMin, v).y()));
    painter.setPen(gridPen);
    painter.drawLine(plot.left(), y, plot.right(), y);
    painter.setPen(axisPen);
    painter.drawLine(plot.left() - kTickLength, y, plot.left(), y);
    painter.setPen(textColor);
    const QString label = AxisLabel(v);
    painter.drawText(
        QRect(0, y - metrics.height() / 2, plot.left() - kTickLength - 2, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, label);
  }
  for (double v : layout.XTicks) {
    const int x = static_cast<int>(std::lround(layout.ToPixel(v, layout.YMin).x()));
    painter.setPen(gridPen);
    painter.drawLine(x, plot.top(), x, plot.bottom());
    painter.setPen(axisPen);
    painter.drawLine(x, plot.bottom(), x, plot.bottom() + kTickLength);
    painter.setPen(textColor);
    const QString label = AxisLabel(v);
    const int w = metrics.horizontalAdvance(label);
    painter.drawText(QRect(x - w / 2 - 1, plot.bottom() + kTickLength + 2, w + 2, metrics.height()),
                     Qt::AlignCenter, label);
  }
  painter.setPen(axisPen);
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());

  // Axis titles.
  painter.setPen(textColor);
  if (!FBottomAxis.Title.isEmpty()) {
    painter.drawText(
        QRect(plot.left(), height() - kPad - metrics.height(), plot.width(), metrics.height()),
        Qt::AlignCenter, FBottomAxis.Title);
  }
  if (!FLeftAxis.Title.isEmpty()) {
    painter.save();
    // After the move and the -90 degree turn, the text rectangle spans the plot's height centred
    // on its middle, so the title reads bottom to top.
    painter.translate(kPad, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignCenter,
                     FLeftAxis.Title);
    painter.restore();
  }

  // Series, clipped to the plot.
  painter.save();
  // ToPixel puts XMax at one pixel right of Plot.right() and YMax one pixel above Plot.top(), so
  // the clip is widened by exactly those pixels.
  painter.setClipRect(plot.adjusted(0, -1, 1, 0));
  for (const auto& series : FSeries) {
    if (!series->Visible) continue;
    if (series->PointSeries) {
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(series->Color);
      painter.setBrush(series->Color);
      for (const TChartPoint& p : series->Points()) {
        if (p.Null) continue;
        const QPointF at = layout.ToPixel(p.X, p.Y);
        // Each point is a small filled dot without antialiasing; null points are skipped.
        painter.drawEllipse(QRectF(at.x() - 1, at.y() - 1, 2, 2));
      }
    } else {
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(series->Color, 1.5));
      painter.setBrush(Qt::NoBrush);
      for (const auto& line : series->Polylines()) {
        std::vector<QPointF> pixels;
        pixels.reserve(line.size());
        for (const QPointF& p : line) pixels.push_back(layout.ToPixel(p.x(), p.y()));
        // A line of one point would show nothing as a polyline, so it is drawn as a point.
        if (pixels.size() == 1) {
          painter.drawPoint(pixels.front());
        } else {
          painter.drawPolyline(pixels.data(), static_cast<int>(pixels.size()));
        }
      }
    }
  }
  painter.restore();

  // Legend: a swatch and the title of every run, in rows above the plot.
  painter.setRenderHint(QPainter::Antialiasing, false);
  int y = kPad;
  for (const auto& row : layout.LegendRows) {
    int x = plot.left();
    for (int index : row) {
      const TChartSeries& series = *FSeries[static_cast<size_t>(index)];
      // The swatch is centred vertically in its legend row.
      const int swatchTop = y + (layout.LegendRowHeight - kSwatch) / 2;
      painter.fillRect(QRect(x, swatchTop, kSwatch, kSwatch), series.Color);
      painter.setPen(QColor(90, 90, 90));
      painter.setBrush(Qt::NoBrush);
      // A one-pixel pen outlines a QRect one pixel wider and taller than its size, so the smaller
      // rectangle frames the swatch exactly.
      painter.drawRect(QRect(x, swatchTop, kSwatch - 1, kSwatch - 1));
      painter.setPen(textColor);
      const int w = metrics.horizontalAdvance(series.Title);
      painter.drawText(QRect(x + kSwatch + kPad, y, w + 2, layout.LegendRowHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, series.Title);
      x += kSwatch + kPad + w + 3 * kPad;
    }
    y += layout.LegendRowHeight;
  }
}

}  // namespace kd
