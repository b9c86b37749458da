// The colours a drive's temperature icon can be drawn in, as the temperature page offers them.
//
// A device file keeps the colour twice: "TEMPERATURE_ICON_COLOR" as a Windows colour value
// (0x00BBGGRR, so 255 is red) and "ICON_COLOR_NAME" as the colour's name ("clRed"). The names
// and values are those of the sixteen standard colours and the four extra ones of the colour
// box, in its order.
#pragma once

#include <cstdint>
#include <string_view>

namespace kd {

struct TIconColor {
  std::string_view Name;
  int32_t ColorRef;
};

inline constexpr TIconColor kIconColors[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080}, {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},  {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},   {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},  {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
};

// The colour box's default colour, which a new editor starts on when the drive's colour is
// none of the list.
inline constexpr int32_t ICON_COLOR_BOX_DEFAULT = 0xFFFFFF;

// The index in kIconColors of the colour with that value, or -1.
int IconColorIndex(int32_t colorRef);

}  // namespace kd
