/*
 * Shows drive data as rows of a QTreeView. The model owns a tree of nodes under a root node and
 * asks the frame for every cell (GetText, GetImage, GetTextColor, GetCellHint), so a descendant
 * supplies content by overriding those and adding nodes. The delegate wraps and measures the rows
 * IsMultiLine marks, lets AfterCellPaint draw over each cell and adds a grid line. Width and size
 * changes are gathered into one relayout on the next event-loop turn; the state icons are drawn in
 * code once and cached.
 */
#include "gui/KDTreeFrame.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"

namespace kd {

// ---- Model

TKDTreeModel::TKDTreeModel(TKDTreeFrame& frame) : QAbstractItemModel(&frame), Frame(frame) {}

TKDTreeNode* TKDTreeModel::NodeOf(const QModelIndex& index) const {
  // An invalid index stands for the root, which the view never sees as a row.
  if (!index.isValid()) return const_cast<TKDTreeNode*>(&RootNode);
  return static_cast<TKDTreeNode*>(index.internalPointer());
}

QModelIndex TKDTreeModel::IndexOf(const TKDTreeNode* node, int column) const {
  if (!node || node == &RootNode) return {};
  // Row must equal the node's place in its parent's Children; nodes are only appended or all
  // cleared, so AddChild's value stays right.
  return createIndex(node->Row, column, const_cast<TKDTreeNode*>(node));
}

void TKDTreeModel::PutRowWithDescription(size_t row, const std::any& data) {
  // Each row is a top-level node with one child holding the same data. Any row at or past the end
  // appends a pair at the end: with 3 rows, row 3 and row 7 both become row 3.
  if (row < RootNode.Children.size()) {
    TKDTreeNode& node = *RootNode.Children[row];
    node.Data = data;
    if (!node.Children.empty()) node.Children.front()->Data = data;
  } else {
    TKDTreeNode& node = AddChild(RootNode, data);
    AddChild(node, data);
  }
}

TKDTreeNode& TKDTreeModel::AddChild(TKDTreeNode& parent, std::any data) {
  const int row = static_cast<int>(parent.Children.size());
  // The new row is the current count, so the node is always appended.
  beginInsertRows(IndexOf(&parent), row, row);
  auto node = std::make_unique<TKDTreeNode>();
  node->Parent = &parent;
  node->Row = row;
  node->Data = std::move(data);
  TKDTreeNode& added = *node;
  // The node lives on the heap, so the returned reference survives later growth of the vector.
  parent.Children.push_back(std::move(node));
  ++NodesCreated;
  endInsertRows();
  return added;
}

void TKDTreeModel::Clear() {
  // The reset tells the view to drop its indexes, which hold raw pointers into the nodes freed
  // here.
  beginResetModel();
  RootNode.Children.clear();
  endResetModel();
}

void TKDTreeModel::AllChanged() {
  // One signal for the whole tree: the view repaints what it shows and re-measures the rows.
  if (RootNode.Children.empty()) return;
  // With no persistent indexes moved, this pair makes the view ask again for data and row heights.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

void TKDTreeModel::SetColumns(std::vector<QString> captions) {
  beginResetModel();
  Captions = std::move(captions);
  endResetModel();
}

void TKDTreeModel::SetColumnCaption(int column, const QString& caption) {
  if (column < 0 || column >= static_cast<int>(Captions.size())) return;
  // An unchanged caption sends nothing, so FitColumnsToCaptions does not run for it.
  if (Captions[static_cast<size_t>(column)] == caption) return;
  Captions[static_cast<size_t>(column)] = caption;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

QModelIndex TKDTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TKDTreeNode* node = NodeOf(parent);
  if (row < 0 || row >= static_cast<int>(node->Children.size()) || column < 0 ||
      column >= columnCount()) {
    return {};
  }
  // The internal pointer is the child node itself; NodeOf reads it back.
  return createIndex(row, column, node->Children[static_cast<size_t>(row)].get());
}

QModelIndex TKDTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // A top-level node's Parent is the root, which maps to the invalid index Qt uses for the top
  // level.
  return IndexOf(NodeOf(child)->Parent);
}

int TKDTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int TKDTreeModel::columnCount(const QModelIndex&) const {
  return static_cast<int>(Captions.size());
}

QVariant TKDTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TKDTreeNode& node = *NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
      return Frame.GetText(node, index.column());
    case Qt::DecorationRole: {
      const QIcon icon = Frame.GetImage(node, index.column());
      // An empty icon, invalid colour or blank hint becomes an empty QVariant, so the view keeps
      // its defaults and shows no tooltip.
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ForegroundRole: {
      const QColor color = Frame.GetTextColor(node, index.column());
      return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ToolTipRole: {
      const QString hint = Frame.GetCellHint(node, index.column());
      return hint.trimmed().isEmpty() ? QVariant() : QVariant(hint);
    }
    default:
      return {};
  }
}

QVariant TKDTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(Captions.size())) return {};
  return Captions[static_cast<size_t>(section)];
}

// ---- Delegate

TKDTreeDelegate::TKDTreeDelegate(TKDTreeFrame& frame, QObject* parent)
    : QStyledItemDelegate(parent), Frame(frame) {}

void TKDTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const TKDTreeNode* node = Frame.Model->NodeOf(index);
  QStyleOptionViewItem cell = option;
  // Wrapping and top alignment apply to every cell of a multi-line row; only MultiLineColumn is
  // measured for its height.
  if (Frame.IsMultiLine(*node)) {
    cell.features |= QStyleOptionViewItem::WrapText;
    cell.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
  }
  QStyledItemDelegate::paint(painter, cell, index);
  // Saved and restored so pen and brush changes in AfterCellPaint do not reach later cells; the
  // grid line is drawn last, on top.
  painter->save();
  Frame.AfterCellPaint(*painter, option.rect, *node, index.column());
  // Horizontal grid line under every cell.
  painter->setPen(QColor(128, 128, 128, 70));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}

QSize TKDTreeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const TKDTreeNode* node = Frame.Model->NodeOf(index);
  int height = Frame.DefaultNodeHeight;
  if (Frame.IsMultiLine(*node) && index.column() == Frame.MultiLineColumn()) {
    // The section width less 8 pixels of padding, at least 20: a 108-pixel section wraps at 100, a
    // 20-pixel one still at 20.
    const int width = std::max(20, Frame.vstStringTree->header()->sectionSize(index.column()) - 8);
    const QString text = Frame.GetText(*node, index.column());
    // A 100000-pixel-high rectangle leaves the height unlimited, so the wrapped text's full height
    // is measured.
    const QRect needed = option.fontMetrics.boundingRect(QRect(0, 0, width, 100000),
                                                         Qt::TextWordWrap | Qt::AlignLeft, text);
    // Plus 4 pixels: three lines of 15 pixels give 49 when that exceeds the default.
    height = std::max(height, needed.height() + 4);
  }
  size.setHeight(height);
  return size;
}

// ---- Frame

TKDTreeFrame::TKDTreeFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  vstStringTree = new QTreeView(this);
  vstStringTree->setObjectName(QStringLiteral("vstStringTree"));
  Model = new TKDTreeModel(*this);
  vstStringTree->setModel(Model);
  vstStringTree->setItemDelegate(new TKDTreeDelegate(*this, vstStringTree));
  vstStringTree->setUniformRowHeights(false);
  vstStringTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstStringTree->setExpandsOnDoubleClick(true);
  vstStringTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstStringTree->setWordWrap(true);
  vstStringTree->header()->setSectionsMovable(true);
  vstStringTree->header()->setStretchLastSection(false);
  layout->addWidget(vstStringTree);

  pmTreeMenu = new QMenu(this);
  miCollapseAll = pmTreeMenu->addAction(QString());
  miSave = pmTreeMenu->addAction(QString());
  connect(miCollapseAll, &QAction::triggered, this, [this] { miCollapseAllClick(); });
  vstStringTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(vstStringTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pmTreeMenu->popup(vstStringTree->viewport()->mapToGlobal(at));
  });
  // A new column width changes where text wraps, so row heights are measured again.
  connect(vstStringTree->header(), &QHeaderView::sectionResized, this, [this] { RelayoutRows(); });
  connect(Model, &QAbstractItemModel::headerDataChanged, this, [this] { FitColumnsToCaptions(); });
}

TKDTreeFrame::~TKDTreeFrame() {
  // Marked first so no refresh reaches it; the model is emptied with a reset before Qt deletes the
  // child objects.
  BeginDestroy();
  Model->Clear();
}

void TKDTreeFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  // After the base call, which re-opened Language; the texts come from the tree frame's language
  // section.
  miCollapseAll->setText(
      QString::fromStdString(LangString(*Language, lng::kTreeFrame, "LNG_COLLAPSE_ALL")));
  miSave->setText(QString::fromStdString(LangString(*Language, lng::kTreeFrame, "LNG_SAVE")));
}

// The defaults give an empty cell: no text, icon, colour or hint, one line and nothing painted
// over it.
QString TKDTreeFrame::GetText(const TKDTreeNode&, int) const {
  return {};
}
QIcon TKDTreeFrame::GetImage(const TKDTreeNode&, int) const {
  return {};
}
QColor TKDTreeFrame::GetTextColor(const TKDTreeNode&, int) const {
  return {};
}
QString TKDTreeFrame::GetCellHint(const TKDTreeNode&, int) const {
  return {};
}
bool TKDTreeFrame::IsMultiLine(const TKDTreeNode&) const {
  return false;
}
void TKDTreeFrame::AfterCellPaint(QPainter&, const QRect&, const TKDTreeNode&, int) const {}

void TKDTreeFrame::miCollapseAllClick() {
  // Only top-level nodes are collapsed; deeper ones keep their state under a collapsed parent.
  for (const auto& node : Model->Root().Children) {
    vstStringTree->collapse(Model->IndexOf(node.get()));
  }
}

void TKDTreeFrame::SetUpTable(std::span<const TColumnDesign> columns, int stretch,
                              int minimumWidth) {
  std::vector<QString> captions;
  for (const TColumnDesign& c : columns) captions.push_back(QString::fromLatin1(c.Caption));
  Model->SetColumns(std::move(captions));
  QHeaderView* header = vstStringTree->header();
  header->setMinimumSectionSize(minimumWidth);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    header->resizeSection(i, columns[static_cast<size_t>(i)].Width);
    // The column numbered stretch takes the remaining width, the others can be dragged; a stretch
    // outside the columns, such as -1, stretches none.
    header->setSectionResizeMode(i, i == stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
  // No branch marks or indent, so the rows look like a flat table; children still open on
  // double-click.
  vstStringTree->setRootIsDecorated(false);
  vstStringTree->setIndentation(0);
}

std::pair<QAction*, QAction*> TKDTreeFrame::AddHexAndAction(std::function<void()> onHex,
                                                            std::function<void()> onAction) {
  pmTreeMenu->addSeparator();
  QAction* hex = pmTreeMenu->addAction(QStringLiteral("Hex"));
  QAction* action = pmTreeMenu->addAction(QString());
  // Only the second action runs inside Guarded, so its errors reach the error display; its text
  // stays empty here.
  connect(hex, &QAction::triggered, this, [onHex = std::move(onHex)] { onHex(); });
  connect(action, &QAction::triggered, this,
          [this, onAction = std::move(onAction)] { Guarded(onAction); });
  return {hex, action};
}

void TKDTreeFrame::FitColumnsToCaptions() {
  QHeaderView* header = vstStringTree->header();
  if (header->isHidden()) return;
  for (int i = 0; i < header->count(); ++i) {
    if (header->sectionResizeMode(i) == QHeaderView::Stretch) continue;
    // The caption and the section's padding (the header's own size hint also keeps room for a
    // sort arrow, which these trees never show).
    const QString caption = Model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    // Caption width plus 16 pixels: a 60-pixel caption needs 76, so a 70-pixel section grows to 76
    // and a 90-pixel one stays.
    const int needed = header->fontMetrics().horizontalAdvance(caption) + 16;
    if (header->sectionSize(i) < needed) header->resizeSection(i, needed);
  }
}

void TKDTreeFrame::resizeEvent(QResizeEvent* event) {
  // A new width changes wrapping, so rows are laid out again.
  TKDDeviceFrame::resizeEvent(event);
  RelayoutRows();
}

void TKDTreeFrame::RelayoutRows() {
  // Many resizes in one pass, as while dragging a column, give one doItemsLayout on the next
  // event-loop turn.
  if (RelayoutPending) return;
  RelayoutPending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the layout, so a resize it causes schedules another.
    RelayoutPending = false;
    vstStringTree->doItemsLayout();
  });
}

// ---- Images

namespace {

QPixmap DrawTreeImage(TTreeImage image) {
  constexpr int kSize = 16;
  // A 16x16 transparent image; the groups return early, the rest draw in a 14x14 box inset one
  // pixel.
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (image == TTreeImage::tiGroupClosed || image == TTreeImage::tiGroupOpen) {
    // A folder: closed, a plain front; open, its front tilted down and the pages showing.
    const QColor edge(120, 80, 10);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(220, 170, 60));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(8, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    if (image == TTreeImage::tiGroupOpen) {
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3.5, 6, 9, 5));
      QPainterPath front;
      front.moveTo(0.5, 8.5);
      front.lineTo(12.5, 8.5);
      front.lineTo(14.5, 13.5);
      front.lineTo(1.5, 13.5);
      front.closeSubpath();
      p.setBrush(QColor(250, 210, 100));
      p.drawPath(front);
    } else {
      p.setBrush(QColor(245, 200, 80));
      p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
    return pixmap;
  }
  const QRectF box(1, 1, kSize - 2, kSize - 2);
  QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (image) {
    case TTreeImage::tiDanger:
      p.setPen(QColor(120, 0, 0));
      p.setBrush(QColor(220, 30, 30));
      p.drawEllipse(box);
      p.setPen(mark);
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    case TTreeImage::tiWarning: {
      QPainterPath triangle;
      triangle.moveTo(8, 1);
      triangle.lineTo(15, 14.5);
      triangle.lineTo(1, 14.5);
      triangle.closeSubpath();
      p.setPen(QColor(140, 100, 0));
      p.setBrush(QColor(250, 200, 20));
      p.drawPath(triangle);
      p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
      p.drawPoint(QPointF(8, 12.2));
      break;
    }
    case TTreeImage::tiNormal:
    case TTreeImage::tiNormalGhosted:
      // The ghosted image is the normal tick at 35% opacity.
      if (image == TTreeImage::tiNormalGhosted) p.setOpacity(0.35);
      p.setPen(QColor(0, 90, 0));
      p.setBrush(QColor(40, 170, 60));
      p.drawEllipse(box);
      p.setPen(mark);
      p.drawLine(QPointF(4.5, 8.5), QPointF(7, 11));
      p.drawLine(QPointF(7, 11), QPointF(11.5, 5));
      break;
    default:
      break;
  }
  return pixmap;
}

}  // namespace

QIcon TreeImage(TTreeImage image) {
  // Built on first use, one slot per enum value up to tiGroupOpen, indexed by the value's number;
  // each image is drawn at its first request and then reused.
  static std::vector<QIcon> icons;
  const auto at = static_cast<size_t>(image);
  if (icons.empty()) icons.resize(static_cast<size_t>(TTreeImage::tiGroupOpen) + 1);
  if (icons[at].isNull()) icons[at] = QIcon(DrawTreeImage(image));
  return icons[at];
}

QIcon StateTreeImage(int index) {
  // 0 is danger, 1 warning, any other value, such as 2 or -1, the ghosted normal image.
  switch (index) {
    case 0:
      return TreeImage(TTreeImage::tiDanger);
    case 1:
      return TreeImage(TTreeImage::tiWarning);
    default:
      return TreeImage(TTreeImage::tiNormalGhosted);
  }
}

}  // namespace kd
