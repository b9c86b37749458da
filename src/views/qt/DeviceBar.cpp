/*
 * Builds the widgets of the device bar: a scroll area with one column of items, each a title
 * button that can hold a frame of page buttons. TKDDeviceBar keeps the items both in Items and in
 * a layout that ends with a stretch, and OpenItem closes every other item before opening one. A
 * frame adds its identify button at once and its other page buttons once the drive lookup reports
 * Done. Clicking a page button posts that page's message, with the drive name, to the main window.
 */
#include "views/qt/DeviceBar.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include "device_model/DeviceList.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"
#include "views/qt/PageRegistry.h"

namespace kd {

// ---- TfrmDeviceBarFrame

namespace {

// The button tags of the pages the bar knows (a button of another page has tag 0).
struct TPageTag {
  uint32_t Page;
  int Tag;
};
constexpr TPageTag kPageTags[] = {
    {WM_SHOW_IDENTIFY, 1},  {WM_SHOW_SMART, 2},        {WM_SHOW_SELF_TEST, 3},
    {WM_SHOW_LOG_SENSE, 4}, {WM_SHOW_SURFACE_TEST, 5}, {WM_SHOW_CACHING_CFG, 6},
    {WM_SHOW_FEATURES, 7},  {WM_SHOW_NVME_HEALTH, 8},
};

constexpr const char* kSurfaceTestCaptionKey = "LNG_SURFACE_TEST";

// Draws a filled, outlined triangle pointing right, antialiased, on a transparent 30 by 30 pixmap;
// that matches the icon size the titles use.
QPixmap MarkerPixmap() {
  QPixmap pixmap(30, 30);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  arrow.moveTo(9, 7);
  arrow.lineTo(22, 15);
  arrow.lineTo(9, 23);
  arrow.closeSubpath();
  p.setPen(QPen(QColor(20, 80, 160), 1.5));
  p.setBrush(QColor(60, 150, 240));
  p.drawPath(arrow);
  return pixmap;
}

}  // namespace

// Linear search of kPageTags: WM_SHOW_SELF_TEST gives 3, and a page not in the table gives 0.
int TfrmDeviceBarFrame::TagOfPage(uint32_t page) {
  for (const TPageTag& t : kPageTags) {
    if (t.Page == page) return t.Tag;
  }
  return 0;
}

TfrmDeviceBarFrame::TfrmDeviceBarFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)), MainForm(owner) {
  PlaceInParent(nullptr);
  const std::vector<const TDevicePage*> pages = DeviceBarPages();
  // The identify page comes first, whether the drive is found or not.
  for (const TDevicePage* page : pages) {
    // The literal caption stays until UpdateView sets every button's text from the language text
    // of its caption key.
    if (page->Id == WM_SHOW_IDENTIFY) AddButton(page->Id, page->CaptionKey)->setText("Identify");
  }
  AddOfferedButtons();
}

void TfrmDeviceBarFrame::AddOfferedButtons() {
  const std::vector<const TDevicePage*> pages = DeviceBarPages();
  std::vector<const TDevicePage*> offered;
  const TShownDevice shown = WithShownDevice<TKDDevice>(Devices, DeviceName, [&](TKDDevice& drive) {
    for (const TDevicePage* page : pages) {
      if (page->Id == WM_SHOW_IDENTIFY) continue;
      if (!page->Offered || page->Offered(drive)) offered.push_back(page);
    }
  });
  // A busy drive schedules another call of this method. Any result other than Done adds no buttons
  // this time, so the frame keeps only the identify button.
  if (shown == TShownDevice::Busy) ReadAgainLater([this] { AddOfferedButtons(); });
  if (shown != TShownDevice::Done) return;
  for (const TDevicePage* page : offered) AddButton(page->Id, page->CaptionKey);
  // The surface test button is added after the offered pages, and only when the surface test
  // window can be created.
  if (SurfaceTestWindow().Create) AddButton(WM_SHOW_SURFACE_TEST, kSurfaceTestCaptionKey);
  UpdateView();
}

TfrmDeviceBarFrame::~TfrmDeviceBarFrame() {
  // Deleting a child widget removes it from this frame's children, so the base destructor does not
  // delete these buttons a second time.
  BeginDestroy();
  for (QPushButton* button : Buttons) {
    button->hide();
    delete button;
  }
  Buttons.clear();
}

QPushButton* TfrmDeviceBarFrame::AddButton(uint32_t page, const std::string& captionKey) {
  constexpr int h = ButtonHeight;
  const int n = static_cast<int>(Buttons.size());
  // With H = 25, h / 4 is 6 in integer division. The first button gets top 12 and frame height 49;
  // the second gets top 43 and height 80.
  const int top = h / 2 + n * (h + h / 4);
  auto* button = new QPushButton(this);
  button->setProperty("tag", TagOfPage(page));
  button->setProperty("page", page);
  button->setProperty("captionKey", QString::fromStdString(captionKey));
  button->setFocusPolicy(Qt::NoFocus);
  // Narrow side padding: the longest captions (Russian ones) need the bar's width.
  button->setStyleSheet(QString::fromLatin1(kButtonStyle));
  button->setGeometry(0, top, width() * 4 / 5, h);
  setFixedHeight(top + h + h / 2);
  connect(button, &QPushButton::clicked, this, [this, page] {
    if (MainForm) PostKDMessage(MainForm, page, QString::fromStdString(DeviceName));
  });
  Buttons.push_back(button);
  FrameResize();
  button->show();
  return button;
}

int TfrmDeviceBarFrame::ButtonWidthFor(QWidget* bar, const QString& caption) {
  // A temporary button with the same style sheet measures the caption; ensurePolished applies the
  // style before sizeHint is read.
  QPushButton probe(caption, bar);
  probe.setStyleSheet(QString::fromLatin1(kButtonStyle));
  probe.ensurePolished();
  return probe.sizeHint().width();
}

void TfrmDeviceBarFrame::FrameResize() {
  for (QPushButton* button : Buttons) {
    // Four fifths of the bar, or what the caption needs, within the bar.
    const int w = std::min(width() - 6, std::max(width() * 4 / 5, button->sizeHint().width()));
    button->setGeometry((width() - w) / 2, button->y(), w, button->height());
  }
}

void TfrmDeviceBarFrame::resizeEvent(QResizeEvent* event) {
  TKDDeviceFrame::resizeEvent(event);
  FrameResize();
}

void TfrmDeviceBarFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  for (QPushButton* button : Buttons) {
    // The caption key stored at AddButton is read back, so a language change relabels every
    // button, identify included.
    const std::string key = button->property("captionKey").toString().toStdString();
    button->setText(QString::fromStdString(LangString(*Language, lng::kDeviceBarFrame, key)));
  }
  FrameResize();
}

// ---- TDeviceBarItem

TDeviceBarItem::TDeviceBarItem(TKDDeviceBar& bar, const std::string& caption)
    : QWidget(nullptr), Bar(bar), Caption_(caption) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Title = new QToolButton(this);
  Title->setObjectName(QStringLiteral("BARTITLE"));
  Title->setFixedHeight(TKDDeviceBar::TitleHeight);
  // The bar decides the width; the caption is fitted to it (ShowCaption).
  Title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Title->setIconSize(QSize(30, 30));
  Title->setToolTip(QString::fromStdString(caption));
  Title->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(Title);
  // The caption is fitted to the title's width whenever that changes.
  Title->installEventFilter(this);
  connect(Title, &QToolButton::clicked, this, [this] {
    Guarded([this] {
      if (Bar.TitleClick) Bar.TitleClick(*this);
    });
  });
  SetImageIndex(-1);
}

void TDeviceBarItem::SetImageIndex(int index) {
  ImageIndex_ = index;
  static const QPixmap marker = MarkerPixmap();
  if (index == 0) {
    Title->setIcon(QIcon(marker));
  } else {
    // An empty picture of the marker's size keeps the captions in line.
    QPixmap empty(30, 30);
    empty.fill(Qt::transparent);
    Title->setIcon(QIcon(empty));
  }
  QFont font = Title->font();
  // Bold marks the selected item along with the icon; any index other than 0 is shown like -1.
  font.setBold(index == 0);
  Title->setFont(font);
  ShowCaption();
}

void TDeviceBarItem::ShowCaption() {
  // The caption wraps onto a second line at a blank, and is elided beyond that.
  const QFontMetrics metrics(Title->font());
  // The title shows the marker's room (30 pixels) and the style's margins before the text.
  const int room = std::max(40, Title->width() - Title->iconSize().width() - 30);
  const QString caption = QString::fromStdString(Caption_);
  QString first = caption;
  QString rest;
  if (metrics.horizontalAdvance(caption) > room) {
    int cut = -1;
    // The last blank whose left part fits wins. With room 140 and blanks whose prefixes measure
    // 120 and 150, the cut is at the first of them. A blank at index 0, or no blank that fits,
    // leaves a single elided line.
    for (int i = 0; i < caption.size(); ++i) {
      if (caption[i] == ' ' && metrics.horizontalAdvance(caption.left(i)) <= room) cut = i;
    }
    if (cut > 0) {
      first = caption.left(cut);
      rest = caption.mid(cut + 1);
    }
  }
  first = metrics.elidedText(first, Qt::ElideRight, room);
  Title->setText(rest.isEmpty() ? first
                                : first + "\n" + metrics.elidedText(rest, Qt::ElideRight, room));
}

bool TDeviceBarItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Title && event->type() == QEvent::Resize) ShowCaption();
  return QWidget::eventFilter(watched, event);
}

// ---- TKDDeviceBar

TKDDeviceBar::TKDDeviceBar(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("BAR"));
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Content = new QWidget(this);
  Column = new QVBoxLayout(Content);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);
  // The trailing stretch keeps the items packed at the top; Add inserts before it, at count() - 1.
  Column->addStretch(1);
  setWidget(Content);
}

TDeviceBarItem& TKDDeviceBar::Add(const std::string& caption) {
  auto* item = new TDeviceBarItem(*this, caption);
  Column->insertWidget(Column->count() - 1, item);
  Items.push_back(item);
  item->show();
  return *item;
}

void TKDDeviceBar::Delete(int index) {
  // at() throws std::out_of_range for a bad index before anything changes; the item leaves Items
  // before its frame is closed.
  TDeviceBarItem* item = Items.at(static_cast<size_t>(index));
  Items.erase(Items.begin() + index);
  CloseItem(*item);
  delete item;
}

void TKDDeviceBar::OpenItem(TDeviceBarItem& item) {
  // Other items are closed even when no frame is made below, so then no item is open.
  if (item.Opened()) return;
  for (TDeviceBarItem* other : Items) {
    if (other != &item) CloseItem(*other);
  }
  if (!CreateItemFrame) return;
  item.Frame = CreateItemFrame(item);
  if (!item.Frame) return;
  item.Frame->setParent(&item);
  item.layout()->addWidget(item.Frame);
  item.Frame->show();
}

void TKDDeviceBar::CloseItem(TDeviceBarItem& item) {
  if (!item.Frame) return;
  TfrmDeviceBarFrame* frame = item.Frame;
  // Frame is cleared before the delete, so Opened() already reports false while the frame is
  // destroyed.
  item.Frame = nullptr;
  frame->hide();
  delete frame;
}

void TKDDeviceBar::CollapseAll() {
  for (TDeviceBarItem* item : Items) CloseItem(*item);
}

}  // namespace kd
