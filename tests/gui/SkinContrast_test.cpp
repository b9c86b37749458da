// Every skin readable: widgets are drawn with the skin and the colours of the picture are
// measured (relative luminance contrast): text against its background at least 4.5:1 (plain,
// disabled, selected with and without the focus, links), the check box and radio button
// indicators at least 3:1 against the panel in every state, and a chosen indicator looks
// different from an empty one.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "gui/GuiTestSupport.h"
#include "gui/SkinManager.h"

namespace kd {
namespace {

double Channel(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb rgb) {
  return 0.2126 * Channel(qRed(rgb)) + 0.7152 * Channel(qGreen(rgb)) +
         0.0722 * Channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of a part of a picture (the background of a text).
QRgb Commonest(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  QRgb best = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts) {
    if (n > most) std::tie(best, most) = std::tie(rgb, n);
  }
  return best;
}

// The strongest contrast of any pixel of `area` against `background`: a text's or an edge's
// full colour, whatever the smoothing around it.
double StrongestAgainst(const QImage& image, const QRect& area, QRgb background) {
  double strongest = 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      strongest = std::max(strongest, Contrast(image.pixel(x, y), background));
    }
  }
  return strongest;
}

QImage Picture(QWidget& w) {
  w.ensurePolished();
  w.adjustSize();
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class SkinContrast : public ::testing::TestWithParam<QString> {
 protected:
  void SetUp() override {
    guitest::App();
    SkinManager().SetSkinDirectory(QString::fromLatin1(RODAR_SOURCE_DIR) + "/data/Skins");
    SkinManager().Set(GetParam(), true);
  }
  void TearDown() override { SkinManager().Set(QString::fromLatin1(BUILT_IN_SKIN), false); }
};

TEST_P(SkinContrast, TextsReadAgainstTheirBackgrounds) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make;
    // The part of the picture that holds the text.
    std::function<QRect(QWidget&)> Area;
  };
  const auto whole = [](QWidget& w) { return w.rect(); };
  const auto label = [](const QString& text, bool enabled) {
    return [text, enabled] {
      auto panel = std::make_unique<QWidget>();
      auto* l = new QLabel(text, panel.get());
      l->setEnabled(enabled);
      (new QVBoxLayout(panel.get()))->addWidget(l);
      return panel;
    };
  };
  const auto selectedRow = [](QWidget& w) {
    auto* tree = static_cast<QTreeWidget*>(&w);
    return tree->visualItemRect(tree->topLevelItem(0)).translated(tree->viewport()->pos());
  };
  const auto tree = [] {
    auto t = std::make_unique<QTreeWidget>();
    t->setHeaderHidden(true);
    t->resize(200, 80);
    auto* item = new QTreeWidgetItem(t.get(), {QStringLiteral("Selected row WWW")});
    item->setSelected(true);
    return std::unique_ptr<QWidget>(std::move(t));
  };
  const TCase cases[] = {
      {"text", label(QStringLiteral("Plain text WWW"), true), whole},
      {"disabled text", label(QStringLiteral("Disabled text WWW"), false), whole},
      {"link", label(QStringLiteral("<a href=\"https://example.org\">link text WWW</a>"), true),
       whole},
      // A widget that is not in the active window draws its selection as inactive.
      {"selection without focus", tree, selectedRow},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<QWidget> w = c.Make();
    const QImage image = Picture(*w);
    const QRect area = c.Area(*w).intersected(image.rect());
    const QRgb background = Commonest(image, area);
    EXPECT_GE(StrongestAgainst(image, area, background), 4.5)
        << GetParam().toStdString() << ": " << c.Name << " on " << std::hex << background;
  }

  // The selection with the focus: the palette's pair, which the skin's selection colours set.
  QTreeWidget t;
  t.ensurePolished();
  const QPalette p = t.palette();
  EXPECT_GE(Contrast(p.color(QPalette::Active, QPalette::Highlight).rgb(),
                     p.color(QPalette::Active, QPalette::HighlightedText).rgb()),
            4.5)
      << GetParam().toStdString() << ": selection with focus";
}

TEST_P(SkinContrast, IndicatorsStandOutInEveryState) {
  struct TCase {
    const char* Name;
    bool Radio;
    bool Checked;
    bool Enabled;
  };
  const TCase cases[] = {
      {"radio empty", true, false, true},       {"radio chosen", true, true, true},
      {"radio disabled", true, false, false},   {"radio chosen disabled", true, true, false},
      {"check box empty", false, false, true},  {"check box ticked", false, true, true},
      {"check box disabled", false, false, false}, {"check box ticked disabled", false, true, false},
  };
  std::map<std::string, QImage> indicators;
  for (const TCase& c : cases) {
    QWidget panel;
    QAbstractButton* button = c.Radio ? static_cast<QAbstractButton*>(new QRadioButton("Choice", &panel))
                                      : new QCheckBox("Choice", &panel);
    button->setChecked(c.Checked);
    button->setEnabled(c.Enabled);
    (new QVBoxLayout(&panel))->addWidget(button);
    const QImage image = Picture(panel);
    QStyleOptionButton opt;
    opt.initFrom(button);
    const QRect indicator =
        button->style()
            ->subElementRect(c.Radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                             &opt, button)
            .translated(button->pos())
            .intersected(image.rect());
    ASSERT_FALSE(indicator.isEmpty()) << c.Name;
    // The panel around the button.
    const QRgb background = image.pixel(1, 1) | 0xFF000000u;
    EXPECT_GE(StrongestAgainst(image, indicator, background), 3.0)
        << GetParam().toStdString() << ": " << c.Name << " on " << std::hex << background;
    indicators[c.Name] = image.copy(indicator);
  }
  for (const auto& [empty, chosen] :
       {std::pair{"radio empty", "radio chosen"}, {"check box empty", "check box ticked"},
        {"radio disabled", "radio chosen disabled"},
        {"check box disabled", "check box ticked disabled"}}) {
    EXPECT_NE(indicators[empty], indicators[chosen])
        << GetParam().toStdString() << ": " << chosen << " looks like " << empty;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySkin, SkinContrast,
                         ::testing::Values(QString::fromLatin1(BUILT_IN_SKIN),
                                           QStringLiteral("Graphite Green"),
                                           QStringLiteral("Steel Blue")),
                         [](const auto& info) {
                           QString name = info.param;
                           name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
                           return name.toStdString();
                         });

}  // namespace
}  // namespace kd
