/*
 * Draws the tray, program and status pictures with QPainter onto transparent premultiplied ARGB
 * images. Each public drawer scales a fixed design grid to the requested pixel size, 16 units for
 * the disk pictures and 100 for the status pictures. The private painters then draw in grid units.
 * The icon builders add several rendered sizes to one QIcon, so Qt can choose a pixmap drawn at or
 * near the size it needs.
 */
#include "gui/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace kd {
namespace {

QImage Canvas(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A newly constructed QImage has undefined contents, so the fill is what keeps every pixel the
  // painters leave untouched see-through.
  image.fill(Qt::transparent);
  return image;
}

// The disk in a 16 x 16 design: a drive body seen slightly from above, with its platter window
// and activity light.
void PaintDisk(QPainter& p, qreal opacity) {
  // save and restore confine the opacity to the disk, so a symbol drawn afterwards stays fully
  // opaque even over a faded disk.
  p.save();
  p.setOpacity(opacity);
  // Body.
  QLinearGradient body(0, 3, 0, 13);
  body.setColorAt(0.0, QColor(0xF2, 0xF4, 0xF7));
  body.setColorAt(0.55, QColor(0xB9, 0xC0, 0xC9));
  body.setColorAt(1.0, QColor(0x7D, 0x86, 0x92));
  p.setPen(QPen(QColor(0x3C, 0x43, 0x4D), 0.8));
  p.setBrush(body);
  // The body covers 0.9..15.1 horizontally and 3.4..12.6 vertically, so half of the 0.8-unit
  // outline still fits inside the 16-unit grid.
  p.drawRoundedRect(QRectF(0.9, 3.4, 14.2, 9.2), 2.0, 2.0);
  // Front strip.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4B, 0x53, 0x5E));
  p.drawRoundedRect(QRectF(1.7, 9.6, 12.6, 2.3), 1.0, 1.0);
  // Platter.
  QRadialGradient platter(QPointF(6.3, 6.2), 3.4);
  platter.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
  platter.setColorAt(0.7, QColor(0xC9, 0xD3, 0xDE));
  platter.setColorAt(1.0, QColor(0x8E, 0x9A, 0xA8));
  p.setBrush(platter);
  p.setPen(QPen(QColor(0x5A, 0x63, 0x6F), 0.5));
  p.drawEllipse(QRectF(3.2, 4.3, 6.4, 4.4));
  p.setBrush(QColor(0x5A, 0x63, 0x6F));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(5.9, 6.1, 0.9, 0.8));
  // Activity light.
  p.setBrush(QColor(0x4C, 0xD9, 0x64));
  // The light covers 12.0..13.4 by 10.2..11.3, inside the right end of the front strip, which
  // spans 1.7..14.3 by 9.6..11.9.
  p.drawEllipse(QRectF(12.0, 10.2, 1.4, 1.1));
  p.restore();
}

void PaintCheck(QPainter& p) {
  QPainterPath check;
  check.moveTo(7.6, 11.0);
  check.lineTo(10.2, 13.8);
  check.lineTo(15.0, 7.4);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x0E, 0x4D, 0x12), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The same path is stroked twice, wide and dark first, then narrower on top, leaving a dark rim
  // of (3.6 - 2.0) / 2 = 0.8 units on each side.
  p.drawPath(check);
  p.setPen(QPen(QColor(0x2F, 0xC0, 0x3A), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
}

void PaintWarningTriangle(QPainter& p) {
  QPainterPath triangle;
  // The triangle fills the lower right of the grid, with its apex at 11.5 and its base from 7.4 to
  // 15.6 on y = 15.2, so it overlaps the disk.
  triangle.moveTo(11.5, 6.6);
  triangle.lineTo(15.6, 15.2);
  triangle.lineTo(7.4, 15.2);
  triangle.closeSubpath();
  p.setPen(QPen(QColor(0x6B, 0x4A, 0x00), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QLinearGradient fill(0, 6.6, 0, 15.2);
  fill.setColorAt(0.0, QColor(0xFF, 0xE8, 0x5C));
  fill.setColorAt(1.0, QColor(0xF5, 0xB8, 0x00));
  p.setBrush(fill);
  p.drawPath(triangle);
  p.setPen(QPen(QColor(0x2B, 0x22, 0x00), 1.3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(11.5, 9.3), QPointF(11.5, 12.2));
  p.drawPoint(QPointF(11.5, 13.9));
}

void PaintCross(QPainter& p) {
  p.setPen(QPen(QColor(0x6E, 0x08, 0x08), 0.8));
  QRadialGradient fill(QPointF(10.9, 10.0), 5.0);
  fill.setColorAt(0.0, QColor(0xFF, 0x5A, 0x4E));
  fill.setColorAt(1.0, QColor(0xD0, 0x14, 0x10));
  p.setBrush(fill);
  // The circle spans 7.1..15.7, centred at 11.4, which is where the two strokes of the cross meet.
  p.drawEllipse(QRectF(7.1, 7.1, 8.6, 8.6));
  p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(9.4, 9.4), QPointF(13.4, 13.4));
  p.drawLine(QPointF(13.4, 9.4), QPointF(9.4, 13.4));
}

// Status pictures: a 100 x 100 design.
void PaintEmblemCircle(QPainter& p, QColor light, QColor dark) {
  QRadialGradient fill(QPointF(38, 30), 70);
  fill.setColorAt(0.0, light);
  fill.setColorAt(1.0, dark);
  p.setPen(QPen(dark.darker(140), 3));
  p.setBrush(fill);
  // The circle spans 6..94, leaving room in the 100-unit grid for the 3-unit outline.
  p.drawEllipse(QRectF(6, 6, 88, 88));
  // Gloss.
  QLinearGradient gloss(0, 8, 0, 52);
  gloss.setColorAt(0.0, QColor(255, 255, 255, 150));
  gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  // The gloss ellipse sits in the upper half of the circle and fades from alpha 150 at y = 8 to
  // fully transparent at y = 52.
  p.drawEllipse(QRectF(18, 10, 64, 40));
}

void PaintStatus(QPainter& p, TStatusPicture picture) {
  switch (picture) {
    case TStatusPicture::spOk: {
      PaintEmblemCircle(p, QColor(0x7C, 0xE0, 0x6A), QColor(0x1E, 0x8A, 0x2A));
      QPainterPath check;
      check.moveTo(29, 52);
      check.lineTo(44, 67);
      check.lineTo(72, 35);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(Qt::white, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(check);
      break;
    }
    case TStatusPicture::spWarning: {
      QPainterPath triangle;
      triangle.moveTo(50, 8);
      triangle.lineTo(95, 90);
      triangle.lineTo(5, 90);
      triangle.closeSubpath();
      QLinearGradient fill(0, 8, 0, 90);
      fill.setColorAt(0.0, QColor(0xFF, 0xE3, 0x6E));
      fill.setColorAt(1.0, QColor(0xF2, 0xA5, 0x00));
      p.setPen(QPen(QColor(0x8A, 0x5A, 0x00), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(fill);
      p.drawPath(triangle);
      p.setPen(QPen(QColor(0x2E, 0x22, 0x00), 10, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(50, 36), QPointF(50, 62));
      // With a 10-unit round-cap pen, drawPoint gives a round dot below the bar.
      p.drawPoint(QPointF(50, 78));
      break;
    }
    case TStatusPicture::spDanger: {
      PaintEmblemCircle(p, QColor(0xFF, 0x72, 0x60), QColor(0xB0, 0x10, 0x0C));
      p.setPen(QPen(Qt::white, 11, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(33, 33), QPointF(67, 67));
      p.drawLine(QPointF(67, 33), QPointF(33, 67));
      break;
    }
    case TStatusPicture::spNone: {
      PaintEmblemCircle(p, QColor(0xD4, 0xD8, 0xDD), QColor(0x73, 0x7B, 0x85));
      QPainterPath mark;
      mark.moveTo(37, 38);
      // Two cubic curves form the hook of a question-mark shape from (37, 38) down to (50, 60),
      // and the dot follows at y = 75.
      mark.cubicTo(37, 22, 63, 22, 63, 38);
      mark.cubicTo(63, 49, 50, 49, 50, 60);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(mark);
      p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap));
      p.drawPoint(QPointF(50, 75));
      break;
    }
  }
}

}  // namespace

QImage DrawTrayPicture(TTrayPicture picture, int size) {
  QImage image = Canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling makes the 16-unit design fill any size; for example, at size 24 the factor is 1.5, so
  // the 14.2-unit body becomes 21.3 pixels wide.
  p.scale(size / 16.0, size / 16.0);
  switch (picture) {
    case TTrayPicture::tpGood:
      PaintDisk(p, 1.0);
      PaintCheck(p);
      break;
    case TTrayPicture::tpWarning:
      // The warning and danger states draw the disk at 0.45 opacity, while the symbol on top stays
      // at full strength.
      PaintDisk(p, 0.45);
      PaintWarningTriangle(p);
      break;
    case TTrayPicture::tpDanger:
      PaintDisk(p, 0.45);
      PaintCross(p);
      break;
    case TTrayPicture::tpPlain:
      PaintDisk(p, 1.0);
      break;
  }
  return image;
}

QIcon TrayIcon(TTrayPicture picture) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48})
    icon.addPixmap(QPixmap::fromImage(DrawTrayPicture(picture, size)));
  return icon;
}

QImage DrawProgramPicture(int size) {
  QImage image = Canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 16.0, size / 16.0);
  PaintDisk(p, 1.0);
  // A pulse line across the drive: the program watches its health.
  QPainterPath pulse;
  // The pulse runs between y = 12.2 and y = 15.6, across the lower edge of the body, which ends at
  // 12.6.
  pulse.moveTo(0.6, 14.4);
  pulse.lineTo(5.0, 14.4);
  pulse.lineTo(6.4, 12.2);
  pulse.lineTo(8.0, 15.6);
  pulse.lineTo(9.6, 13.3);
  pulse.lineTo(15.4, 13.3);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x0E, 0x4D, 0x12), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(pulse);
  // As with the check mark, a dark 1.5-unit stroke under a 0.8-unit one leaves a 0.35-unit rim on
  // each side.
  p.setPen(QPen(QColor(0x3A, 0xD1, 0x45), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(pulse);
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(DrawProgramPicture(size)));
  return icon;
}

QImage DrawStatusPicture(TStatusPicture picture, int size) {
  QImage image = Canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // At the default size of 160 the factor is 1.6, so the 88-unit emblem circle becomes 140.8
  // pixels across.
  p.scale(size / 100.0, size / 100.0);
  PaintStatus(p, picture);
  return image;
}

}  // namespace kd
