/*
 * Draws a drive temperature as digits into a 32 x 32 image and sets it as the tray icon.
 * ColorFromColorRef unpacks the stored colour, RenderTemperatureImage paints the number, and
 * DrawTemperatureIcon wraps the image in a pixmap and an icon.
 */
#include "gui/TemperatureIcon.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kd {

QColor ColorFromColorRef(int32_t colorRef) {
  const auto value = static_cast<uint32_t>(colorRef);
  // The low byte is red, then green, then blue, and the high byte is ignored: 0x000000FF gives
  // pure red and 0x00FF0000 pure blue.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QImage RenderTemperatureImage(int number, int32_t colorRef) {
  QImage image(TEMPERATURE_ICON_SIZE, TEMPERATURE_ICON_SIZE, QImage::Format_ARGB32);
  // The image starts fully transparent, so only digit pixels carry colour.
  image.fill(Qt::transparent);
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  font.setFamily(QStringLiteral("Sans Serif"));
  font.setPointSize(TEMPERATURE_FONT_POINTS);
  font.setStyleStrategy(QFont::NoAntialias);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(font);
  painter.setPen(ColorFromColorRef(colorRef));
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QString::number(number));
  // Ends painting before the image is returned.
  painter.end();
  return image;
}

void DrawTemperatureIcon(QSystemTrayIcon& icon, int number, int32_t colorRef) {
  icon.setIcon(QIcon(QPixmap::fromImage(RenderTemperatureImage(number, colorRef))));
}

}  // namespace kd
