#include <gtest/gtest.h>

#include <QImage>

#include "gui/GuiTestSupport.h"
#include "gui/TemperatureIcon.h"

namespace kd {
namespace {

// The transparency mask of an icon: true where a pixel is drawn.
std::vector<bool> Mask(const QImage& image) {
  std::vector<bool> mask;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) mask.push_back(qAlpha(image.pixel(x, y)) != 0);
  }
  return mask;
}

TEST(TemperatureIcon, FortyFiveInBlackIsTwoCrispBlackDigitsFromTheTopLeft) {
  guitest::App();
  const QImage image = RenderTemperatureImage(45, 0);
  ASSERT_EQ(image.size(), QSize(32, 32));
  QRect ink;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb pixel = image.pixel(x, y);
      // No anti-aliasing: a pixel is either untouched or fully the colour.
      ASSERT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255) << x << "," << y;
      if (qAlpha(pixel) == 0) continue;
      EXPECT_EQ(pixel & 0xFFFFFF, 0u);
      ink |= QRect(x, y, 1, 1);
    }
  }
  // Two digits at 20 points fill most of the icon, starting at its left edge.
  EXPECT_LE(ink.left(), 3);
  EXPECT_LE(ink.top(), 10);
  EXPECT_GE(ink.width(), 24);
  EXPECT_GE(ink.height(), 14);
  // The corners away from the text stay transparent.
  EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0);
}

TEST(TemperatureIcon, TheColourChangesOnlyTheColourNotTheMask) {
  guitest::App();
  const QImage black = RenderTemperatureImage(45, 0);
  // 0x00BBGGRR: 0x000000FF is red, 0x00FF0000 blue.
  struct TCase {
    int32_t ColorRef;
    QRgb Expected;
  } cases[] = {{0x000000FF, qRgb(255, 0, 0)},
               {0x00FF0000, qRgb(0, 0, 255)},
               {0x0000C080, qRgb(0x80, 0xC0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ColorRef);
    const QImage coloured = RenderTemperatureImage(45, c.ColorRef);
    EXPECT_EQ(Mask(coloured), Mask(black));
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const QRgb pixel = coloured.pixel(x, y);
        if (qAlpha(pixel) != 0) {
          ASSERT_EQ(pixel & 0xFFFFFF, c.Expected & 0xFFFFFF);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kd
