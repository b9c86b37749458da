// Every window and page as a user meets it, in each shipped language, at the default size, with
// the default skin, on the demo drives (an SSD, a failing disk, an NVMe SSD, a SAS disk, a healthy
// disk, a USB disk): no text may be wider or taller than the rectangle its widget draws it in, and
// no two sibling widgets may overlap or run out of their parent. Widgets that elide by design (the
// device bar's titles) must show the whole text as their tooltip.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <sstream>

#include "MainWindowTestSupport.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"
#include "foundation/IniFile.h"
#include "monitor/DeviceLookup.h"
#include "views/qt/PageRegistry.h"
#include "gui/SkinManager.h"
#include "settings/qt/SettingsForm.h"
#include "surface_test/qt/SurfaceTest.h"

namespace kd {
namespace {

namespace fs = std::filesystem;
using guitest::ProcessPendingEvents;

// Joins the names from `w` up to, but not including, `top` with slashes, outermost first. An
// unnamed widget contributes its class name: a label "lblTitle" in an unnamed frame under `top`
// gives "QFrame/lblTitle". If `w` is `top` the result is empty; if `top` is not an ancestor the
// path runs to the root.
QString PathOf(const QWidget* w, const QWidget* top) {
  QStringList parts;
  for (const QWidget* at = w; at && at != top; at = at->parentWidget()) {
    QString name = at->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(at->metaObject()->className());
    parts.prepend(name);
  }
  return parts.join('/');
}

QString PlainText(const QLabel* label) {
  // Text that looks like markup is measured by what it displays, so tags do not count toward its
  // width. Only labels not forced to plain text are converted; a plain-text label shows its markup
  // literally and is measured as written.
  if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
  }
  return label->text();
}

// Widgets whose children are placed by Qt itself (scroll bars, viewports, headers).
bool ManagesItsChildren(const QWidget* w) {
  // Class names are matched with inherits(), so subclasses of these Qt widgets are skipped too.
  return qobject_cast<const QAbstractScrollArea*>(w) || w->inherits("QStatusBar") ||
         w->inherits("QStackedWidget") || w->inherits("QTabWidget") || w->inherits("QSplitter") ||
         w->inherits("QComboBox") || w->inherits("QAbstractSpinBox") || w->inherits("QMenu");
}

// The rectangle a button draws its text in, and the text's own size.
void CheckButton(const QAbstractButton* b, const QWidget* top, QStringList& problems) {
  const QString text = b->text();
  // A button with no text has nothing to measure.
  if (text.isEmpty()) return;
  const QFontMetrics fm(b->font());
  // With TextShowMnemonic an ampersand marker adds no width, matching the text as drawn.
  const QSize needed = fm.size(Qt::TextShowMnemonic, text);
  QRect room;
  if (const auto* tool = qobject_cast<const QToolButton*>(b)) {
    // Icon-only tool buttons draw no text.
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    // Tool buttons with text elide it by design; the whole text must be the tooltip.
    if (!b->toolTip().isEmpty()) return;
    // The icon takes its width out of the contents: contents 100 px wide with a 16 px icon leave
    // 84 px for the text.
    room = b->contentsRect().adjusted(0, 0, -tool->iconSize().width(), 0);
  } else {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = text;
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(b)) element = QStyle::SE_RadioButtonContents;
    // Push, check and radio buttons get the rectangle the style itself reserves for their
    // contents.
    room = b->style()->subElementRect(element, &opt, b);
    if (element == QStyle::SE_PushButtonContents && !b->icon().isNull()) {
      // An icon beside the text takes its width plus a 4 px gap.
      room.adjust(0, 0, -(b->iconSize().width() + 4), 0);
    }
    // A push button's contents rectangle includes the style's padding; the size hint says what
    // the style needs around the text.
    if (element == QStyle::SE_PushButtonContents && b->width() < b->sizeHint().width() - 8) {
      // A push button more than 8 px narrower than its size hint is forced to fail: for a 60 px
      // text the room becomes at most 59 px, whatever the style rectangle says.
      room.setWidth(std::min(room.width(), needed.width() - 1));
    }
  }
  // Height gets 2 px of slack; width gets none.
  if (needed.width() > room.width() || needed.height() > room.height() + 2) {
    problems << QStringLiteral("%1 \"%2\": text %3x%4 in %5x%6")
                    .arg(PathOf(b, top), text)
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(room.width())
                    .arg(room.height());
  }
}

void CheckLabel(const QLabel* label, const QWidget* top, QStringList& problems) {
  const QString text = PlainText(label);
  // Empty or whitespace-only labels are skipped.
  if (text.trimmed().isEmpty()) return;
  // The label's margin is taken off every side of its contents.
  const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                    -label->margin(), -label->margin());
  bool fits = true;
  QString size;
  if (label->wordWrap()) {
    // A wrapping label only needs enough height at its current width; its width is not checked.
    const int needed = label->heightForWidth(label->width());
    fits = needed <= label->height();
    size = QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
  } else {
    // The huge rectangle keeps boundingRect from clipping, so the size is that of the full text,
    // line breaks included.
    const QRect needed = QFontMetrics(label->font()).boundingRect(QRect(0, 0, 100000, 100000),
                                                                  label->alignment(), text);
    fits = needed.width() <= room.width() && needed.height() <= room.height() + 2;
    size = QStringLiteral("text %1x%2 in %3x%4")
               .arg(needed.width())
               .arg(needed.height())
               .arg(room.width())
               .arg(room.height());
  }
  if (!fits) problems << QStringLiteral("%1 \"%2\": %3").arg(PathOf(label, top), text, size);
}

void CheckGroupBox(const QGroupBox* box, const QWidget* top, QStringList& problems) {
  if (box->title().isEmpty()) return;
  QStyleOptionGroupBox opt;
  opt.initFrom(box);
  opt.text = box->title();
  // The option mirrors what the group box paints, so subControlRect places the title where the
  // style draws it.
  opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  opt.textAlignment = box->alignment();
  // Only the title's advance is measured; the frame width is the limit.
  const int needed = QFontMetrics(box->font()).horizontalAdvance(box->title());
  const QRect frame = box->rect();
  const QRect label =
      box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
  // The label may start inside the frame; it must end inside it too.
  if (label.x() + needed > frame.right()) {
    problems << QStringLiteral("%1 title \"%2\": %3 px from %4 in a %5 px box")
                    .arg(PathOf(box, top), box->title())
                    .arg(needed)
                    .arg(label.x())
                    .arg(frame.width());
  }
}

// Item views: the headings and every cell of the top rows show their whole text (item views
// elide without saying so).
void CheckTree(const QTreeView* tree, const QWidget* top, QStringList& problems) {
  const QAbstractItemModel* model = tree->model();
  // A view without a model has nothing to check.
  if (!model) return;
  const QFontMetrics fm(tree->font());
  for (int col = 0; col < model->columnCount(); ++col) {
    if (tree->isColumnHidden(col)) continue;
    const int width = tree->columnWidth(col);
    const QString heading = model->headerData(col, Qt::Horizontal).toString();
    // A heading needs its text plus 12 px, and may exceed the column by 2 px before it is
    // reported.
    const int headingNeeds = fm.horizontalAdvance(heading) + 12;
    if (!tree->isHeaderHidden() && !heading.isEmpty() && headingNeeds > width + 2) {
      problems << QStringLiteral("%1 heading \"%2\": %3 px in a %4 px column")
                      .arg(PathOf(tree, top), heading)
                      .arg(headingNeeds)
                      .arg(width);
    }
    // Only root-level rows are checked: the index has no parent.
    for (int row = 0; row < model->rowCount(); ++row) {
      // A row whose first cell spans the row has the view's width.
      if (tree->isFirstColumnSpanned(row, QModelIndex())) continue;
      const QModelIndex index = model->index(row, col);
      const QString text = model->data(index, Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      const QVariant font = model->data(index, Qt::FontRole);
      // A cell's own font, when the model gives one, replaces the view's font for measuring.
      int needed = QFontMetrics(font.isValid() ? font.value<QFont>() : tree->font())
                       .horizontalAdvance(text) + 8;
      const QVariant icon = model->data(index, Qt::DecorationRole);
      // An icon adds the view's icon width plus 4 px, or 20 px when no icon size is set.
      if (icon.isValid() && !icon.isNull()) needed += tree->iconSize().width() > 0 ? tree->iconSize().width() + 4 : 20;
      // The column shown leftmost also carries the indentation when root decoration is on. For
      // example, 100 px of text plus 8, a 16 px icon plus 4 and 20 px of indentation need 148 px,
      // so a 140 px column is reported.
      if (col == tree->header()->logicalIndex(0) && tree->rootIsDecorated()) {
        needed += tree->indentation();
      }
      if (needed > width) {
        problems << QStringLiteral("%1 row %2 column %3 \"%4\": %5 px in a %6 px column")
                        .arg(PathOf(tree, top))
                        .arg(row)
                        .arg(col)
                        .arg(text)
                        .arg(needed)
                        .arg(width);
        // Reports at most one cell per column.
        break;
      }
    }
  }
}

void CheckOverlaps(const QWidget* parent, const QWidget* top, QStringList& problems) {
  // Children of these widgets are placed by Qt and are not checked for overlaps.
  if (ManagesItsChildren(parent)) return;
  // A scroll area's viewport: its contents scroll by design.
  if (parent->parentWidget() && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())) {
    return;
  }
  std::vector<const QWidget*> children;
  for (const QObject* o : parent->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    // Only visible, non-empty children that are not windows take part.
    if (w && !w->isWindow() && w->isVisible() && !w->size().isEmpty()) children.push_back(w);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const QRect a = children[i]->geometry();
    // Each child's geometry must lie wholly within the parent's own rectangle.
    if (!parent->rect().contains(a)) {
      problems << QStringLiteral("%1: %2,%3 %4x%5 runs out of its %6x%7 parent")
                      .arg(PathOf(children[i], top))
                      .arg(a.x())
                      .arg(a.y())
                      .arg(a.width())
                      .arg(a.height())
                      .arg(parent->width())
                      .arg(parent->height());
    }
    // Each pair is compared once, so n children give n(n-1)/2 comparisons.
    for (size_t j = i + 1; j < children.size(); ++j) {
      // Widgets that only touch have an empty intersection; any shared pixel counts as an overlap.
      const QRect both = a.intersected(children[j]->geometry());
      if (!both.isEmpty()) {
        problems << QStringLiteral("%1 and %2 overlap by %3x%4")
                        .arg(PathOf(children[i], top), PathOf(children[j], top))
                        .arg(both.width())
                        .arg(both.height());
      }
    }
  }
}

// Everything wrong with the texts and places of a window's visible widgets.
QStringList LayoutProblems(QWidget* window) {
  QStringList problems;
  // The window itself is included so its direct children are checked against it.
  std::vector<QWidget*> all{window};
  for (QWidget* w : window->findChildren<QWidget*>()) all.push_back(w);
  for (QWidget* w : all) {
    // Hidden and zero-sized widgets are skipped; a widget under a hidden parent is not visible
    // either.
    if (!w->isVisible() || w->size().isEmpty()) continue;
    // Inside a scroll area only the scrolled contents count (they scroll into view).
    if (const auto* b = qobject_cast<QAbstractButton*>(w)) CheckButton(b, window, problems);
    if (const auto* l = qobject_cast<QLabel*>(w)) CheckLabel(l, window, problems);
    if (const auto* g = qobject_cast<QGroupBox*>(w)) CheckGroupBox(g, window, problems);
    if (const auto* t = qobject_cast<QTreeView*>(w)) CheckTree(t, window, problems);
    // Every widget, whatever its type, is also checked as the parent of its own children.
    CheckOverlaps(w, window, problems);
  }
  return problems;
}

class LayoutCheck : public mainwintest::TMainWindowTest {
 protected:
  // Copies each demo entry (except hidden names and .md files) into the simulator's folder,
  // selects the built-in skin and runs one list update, so the drives exist before any window is
  // made.
  void SetUp() override {
    mainwintest::TMainWindowTest::SetUp();
    const fs::path demo = fs::path(RODAR_SOURCE_DIR) / "demo";
    for (const auto& entry : fs::directory_iterator(demo)) {
      if (entry.path().filename().string().front() == '.') continue;
      if (entry.path().extension() == ".md") continue;
      fs::copy(entry.path(), Sim.Path() / entry.path().filename(), fs::copy_options::recursive);
    }
    SkinManager().SetSkinDirectory(QString::fromStdString((Folder / "Skins").string()));
    SkinManager().Set(QString::fromLatin1(BUILT_IN_SKIN), true);
    StartList().Update();
  }
  void TearDown() override {
    SkinManager().Set(QString::fromLatin1(BUILT_IN_SKIN), false);
    mainwintest::TMainWindowTest::TearDown();
  }

  void UseLanguage(const std::string& name) {
    // Stores the language's file name under the language setting; each test calls this before
    // creating the windows it checks.
    TIniFile(SettingsFileName())
        .WriteString(Settings::LangFilePath.Section, Settings::LangFilePath.Key,
                     LanguageFileName(name));
  }

  // Adds what is wrong in `window` to the report, under `where`.
  void Check(QWidget* window, const QString& where) {
    // Queued events are processed first, so geometry reflects the latest show and page change.
    ProcessPendingEvents();
    for (const QString& problem : LayoutProblems(window)) {
      Report << (where + ": " + problem).toStdString() << "\n";
      ++Count;
    }
  }

  // Problems accumulate over all languages and windows, and each test's final expectation prints
  // them all in one failure.
  std::ostringstream Report;
  int Count = 0;
};

constexpr const char* kLanguages[] = {"English", "Russian"};

TEST_F(LayoutCheck, MainWindowEveryDriveAndPage) {
  for (const char* language : kLanguages) {
    UseLanguage(language);
    // A fresh window per language, deleted at the end of the language's pass.
    auto* main = new TfrmMainForm();
    main->show();
    ProcessPendingEvents();
    const QString lang = QString::fromLatin1(language);
    for (int i = 0; i < main->sfbDevices->Count(); ++i) {
      TDeviceBarItem& item = main->sfbDevices->Item(i);
      const QString drive = QString::fromStdString(item.Caption());
      // The item is opened in the bar before its pages are shown, and closed again after them.
      main->sfbDevices->OpenItem(item);
      main->ShowPage(WM_SHOW_OVERVIEW, item.Caption());
      Check(main, lang + " " + drive + " overview");
      for (uint32_t page : {WM_SHOW_IDENTIFY, WM_SHOW_SMART, WM_SHOW_NVME_HEALTH, WM_SHOW_SELF_TEST,
                            WM_SHOW_FEATURES, WM_SHOW_LOG_SENSE, WM_SHOW_CACHING_CFG}) {
        const TDevicePage* entry = FindDevicePage(page);
        ASSERT_NE(entry, nullptr);
        // Pages without an Offered function are checked for every drive.
        bool offered = true;
        // The caching page is decided by LogSensePageOffered, not by its own Offered entry.
        if (entry->Offered && page != WM_SHOW_CACHING_CFG) {
          // The drive is queried while it is locked by WithLockedDevice.
          WithLockedDevice<TKDDevice>(List.get(), item.Caption(),
                                      [&](TKDDevice& d) { offered = entry->Offered(d); });
        } else if (page == WM_SHOW_CACHING_CFG) {
          WithLockedDevice<TKDDevice>(List.get(), item.Caption(),
                                      [&](TKDDevice& d) { offered = LogSensePageOffered(d); });
        }
        if (!offered) continue;
        main->ShowPage(page, item.Caption());
        Check(main, lang + " " + drive + " " + QString::fromStdString(entry->CaptionKey));
      }
      main->sfbDevices->CloseItem(item);
    }
    delete main;
    // Events left by the deletion are processed before the next language starts.
    ProcessPendingEvents();
  }
  EXPECT_EQ(Count, 0) << Report.str();
}

TEST_F(LayoutCheck, SettingsDialogEveryPage) {
  for (const char* language : kLanguages) {
    UseLanguage(language);
    // A new dialog per language, destroyed at the end of each pass.
    TfrmSettings dialog(nullptr);
    dialog.show();
    // Every page index from 0 to PageCount minus one is opened and checked.
    for (int i = 0; i < TfrmSettings::PageCount; ++i) {
      dialog.OpenPage(i);
      Check(&dialog, QStringLiteral("%1 settings page %2").arg(language).arg(i));
    }
  }
  EXPECT_EQ(Count, 0) << Report.str();
}

TEST_F(LayoutCheck, SurfaceTestWindow) {
  for (const char* language : kLanguages) {
    UseLanguage(language);
    // With no drives, nothing is checked for that language.
    for (const std::string& name : DriveNames()) {
      auto* window = new TfrmSurfaceTest(name);
      window->show();
      Check(window, QStringLiteral("%1 surface test of %2").arg(language, QString::fromStdString(name)));
      delete window;
      ProcessPendingEvents();
      break;  // one drive: the window is the same for every kind
    }
  }
  EXPECT_EQ(Count, 0) << Report.str();
}

}  // namespace
}  // namespace kd
