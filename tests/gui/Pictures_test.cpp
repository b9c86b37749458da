#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/GuiTestSupport.h"
#include "gui/Pictures.h"

namespace kd {
namespace {

// The picture files shipped in data/: each is a drawing of Pictures.cpp saved once. With
// RODAR_WRITE_PICTURES=1 in the environment this test writes them anew (after a change of the
// drawings); otherwise it checks that the shipped files still show the drawings.
struct TShippedPicture {
  const char* File;
  QImage Drawing;
};

std::vector<TShippedPicture> ShippedPictures() {
  return {
      {"Icons/TrayGood.png", DrawTrayPicture(TTrayPicture::tpGood)},
      {"Icons/TrayWarning.png", DrawTrayPicture(TTrayPicture::tpWarning)},
      {"Icons/TrayDanger.png", DrawTrayPicture(TTrayPicture::tpDanger)},
      {"Icons/TrayPlain.png", DrawTrayPicture(TTrayPicture::tpPlain)},
      {"Icons/Keldor.png", DrawProgramPicture(256)},
      {"Icons/Keldor-48.png", DrawProgramPicture(48)},
      {"StatusIcons/Ok.ico", DrawStatusPicture(TStatusPicture::spOk)},
      {"StatusIcons/Warning.ico", DrawStatusPicture(TStatusPicture::spWarning)},
      {"StatusIcons/Danger.ico", DrawStatusPicture(TStatusPicture::spDanger)},
      {"StatusIcons/None.ico", DrawStatusPicture(TStatusPicture::spNone)},
  };
}

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int largest = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      for (int shift : {0, 8, 16, 24}) {
        largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
      }
    }
  }
  return largest;
}

TEST(Pictures, ShippedFilesShowTheDrawings) {
  guitest::App();
  const std::filesystem::path data = std::filesystem::path(RODAR_SOURCE_DIR) / "data";
  const bool write = std::getenv("RODAR_WRITE_PICTURES") != nullptr;
  for (const auto& picture : ShippedPictures()) {
    SCOPED_TRACE(picture.File);
    const QString path = QString::fromStdString((data / picture.File).string());
    if (write) {
      std::filesystem::create_directories((data / picture.File).parent_path());
      QImageWriter writer(path);
      ASSERT_TRUE(writer.write(picture.Drawing.convertToFormat(QImage::Format_ARGB32)))
          << writer.errorString().toStdString();
      continue;
    }
    const QImage shipped(path);
    ASSERT_FALSE(shipped.isNull());
    ASSERT_EQ(shipped.size(), picture.Drawing.size());
    EXPECT_LE(LargestDifference(shipped, picture.Drawing), 2);
  }
}

// Counts the strongly coloured pixels of the badge corner (the lower right quarter and a bit).
struct THues {
  int Green = 0, Red = 0, Yellow = 0;
};
THues BadgeHues(const QImage& picture) {
  THues hues;
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 6; y < 16; ++y) {
    for (int x = 6; x < 16; ++x) {
      const QColor c = QColor::fromRgba(image.pixel(x, y));
      if (c.alpha() < 200 || c.hsvSaturation() < 150 || c.value() < 120) continue;
      const int hue = c.hsvHue();
      if (hue >= 90 && hue <= 150) ++hues.Green;
      if (hue <= 12 || hue >= 345) ++hues.Red;
      if (hue >= 40 && hue <= 60) ++hues.Yellow;
    }
  }
  return hues;
}

TEST(Pictures, TrayStatesCarryTheirBadges) {
  guitest::App();
  const THues good = BadgeHues(DrawTrayPicture(TTrayPicture::tpGood));
  const THues warning = BadgeHues(DrawTrayPicture(TTrayPicture::tpWarning));
  const THues danger = BadgeHues(DrawTrayPicture(TTrayPicture::tpDanger));
  const THues plain = BadgeHues(DrawTrayPicture(TTrayPicture::tpPlain));
  EXPECT_GT(good.Green, 8);
  EXPECT_GT(warning.Yellow, 8);
  EXPECT_GT(danger.Red, 8);
  EXPECT_EQ(warning.Red + warning.Green, 0);
  EXPECT_EQ(danger.Green + danger.Yellow, 0);
  EXPECT_LE(plain.Green + plain.Red + plain.Yellow, 2);  // at most the activity light
  // The disk of the warning and danger pictures is faded: its body is more transparent.
  const QColor body = QColor::fromRgba(DrawTrayPicture(TTrayPicture::tpPlain).pixel(3, 11));
  const QColor faded = QColor::fromRgba(DrawTrayPicture(TTrayPicture::tpDanger).pixel(3, 11));
  EXPECT_LT(faded.alpha(), body.alpha());
}

}  // namespace
}  // namespace kd
