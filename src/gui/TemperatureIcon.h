// The temperature icon of a drive: the temperature in degrees Celsius written as a decimal
// number, in the colour chosen for the drive, on a transparent 32 x 32 icon. It is drawn anew
// at every refresh; the notification area scales it down to its own size.
//
// The number is written from the top-left corner in a plain sans-serif face at 20 points, not
// scaled or centred (two digits fill most of the icon; a third is cut off at the right edge),
// and without anti-aliasing, so that each pixel is either the colour or transparent and the
// scaled-down digits stay crisp.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>

class QSystemTrayIcon;

namespace kd {

inline constexpr int TEMPERATURE_ICON_SIZE = 32;
inline constexpr int TEMPERATURE_FONT_POINTS = 20;

// The colour stored in a device file is a Windows colour value, 0x00BBGGRR.
QColor ColorFromColorRef(int32_t colorRef);

// The icon's picture: transparent where the mask is set, the colour where the digits are.
QImage RenderTemperatureImage(int number, int32_t colorRef);

// Replaces the icon's picture with the number.
void DrawTemperatureIcon(QSystemTrayIcon& icon, int number, int32_t colorRef);

}  // namespace kd
