/*
 * Builds the temperature icon page and its in-cell colour editor. UpdateView loads one
 * TTemperatureIconNode per drive from Devices into Nodes and mirrors each node into a tree row;
 * the rows are only a view, and Nodes is what SaveSettings writes back. Ticking a row's box
 * updates ShowIcon through ItemChanged. Editing the colour cell opens a TColorBox through
 * TVTCustomEditor, and the chosen colour comes back through SetNodeColor, which stores both the
 * colour value and its identifier and redraws the row. The delegate paints the colour cell itself
 * as a swatch followed by the translated name.
 */
#include "settings/qt/TemperatureMonitorSettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/TemperatureIcon.h"
#include "settings/IconColors.h"

namespace kd {
namespace {

constexpr int kDeviceColumn = 0;
constexpr int kColorColumn = 1;
// Room left before the colour's name for the swatch.
constexpr const char* kSwatchRoom = "    ";

QString TemperatureText(TIniFile& language, std::string_view key) {
  return QString::fromStdString(
      LangString(language, lng::kTemperatureMonitoringSettingsFrame, key));
}

// A 16x12 pixmap filled with the colour and outlined in grey; it becomes the icon of each combo
// item.
QIcon Swatch(int32_t colorRef) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ColorFromColorRef(colorRef));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

}  // namespace

// ---- TColorBox

QString IconColorText(TIniFile& language, std::string_view name) {
  // "clMoneyGreen" -> "LNG_COLOR_MONEYGREEN"; a name not in the list is shown as it is stored.
  const QString stored = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
  if (!stored.startsWith(QLatin1String("cl"))) return stored;
  // When the language file lacks the key, the fallback is the identifier without its "cl" prefix,
  // not the stored name.
  const std::string key = "LNG_COLOR_" + stored.mid(2).toUpper().toStdString();
  return QString::fromStdString(language.ReadString(
      std::string(lng::kTemperatureMonitoringSettingsFrame), key, stored.mid(2).toStdString()));
}

TColorBox::TColorBox(QWidget* parent, TIniFile* language) : QComboBox(parent) {
  setObjectName(QStringLiteral("ColorBox"));
  for (const TIconColor& color : kIconColors) {
    // The list shows the colour's name in the program's language and keeps its identifier.
    const QString name = QString::fromLatin1(color.Name.data(), color.Name.size());
    // The item's Qt::UserRole data is the colour value, which Selected reads; kNameRole holds the
    // identifier, which SelectedName reads.
    addItem(Swatch(color.ColorRef), language ? IconColorText(*language, color.Name) : name,
            color.ColorRef);
    setItemData(count() - 1, name, kNameRole);
  }
  // A new box starts on the default colour; the editor then selects the row's colour in
  // setEditorData.
  SetSelected(ICON_COLOR_BOX_DEFAULT);
}

void TColorBox::SetSelected(int32_t colorRef) {
  int index = IconColorIndex(colorRef);
  // An unknown colour falls back to the default; if the default were missing as well, index -1
  // would leave the box with nothing selected.
  if (index < 0) index = IconColorIndex(ICON_COLOR_BOX_DEFAULT);
  setCurrentIndex(index);
}

int32_t TColorBox::Selected() const {
  return currentData().toInt();
}

QString TColorBox::SelectedName() const {
  // The identifier is cut to 255 characters before it reaches the device file.
  return currentData(kNameRole).toString().left(255);
}

// ---- TVTCustomEditor

TVTCustomEditor::TVTCustomEditor(TfrmTemperatureMonitorSettings* page)
    : QStyledItemDelegate(page), Page(page) {}

QWidget* TVTCustomEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  // Returning null makes the view open no editor, so column 0 and unchecked rows cannot be edited.
  if (!Page->CanEdit(index)) return nullptr;
  // The page is marked modified as soon as the editor opens, even if the edit is later dropped
  // with Escape.
  Page->EditStarted();
  auto* box = new TColorBox(parent, Page->Language.get());
  // commitData and closeEditor are non-const signals, so this const method needs a non-const
  // pointer to emit them from the lambda.
  auto* self = const_cast<TVTCustomEditor*>(this);
  // Choosing an item ends the edit at once.
  connect(box, qOverload<int>(&QComboBox::activated), self, [self, box] {
    emit self->commitData(box);
    emit self->closeEditor(box, QAbstractItemDelegate::NoHint);
  });
  return box;
}

void TVTCustomEditor::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = static_cast<TColorBox*>(editor);
  if (const TTemperatureIconNode* node = Page->NodeOf(index.row())) {
    const QSignalBlocker quiet(box);
    box->SetSelected(node->IconColor);
  }
}

void TVTCustomEditor::setModelData(QWidget* editor, QAbstractItemModel*,
                                   const QModelIndex& index) const {
  const auto* box = static_cast<TColorBox*>(editor);
  // The colour is written to Nodes, not to the model; the model argument is ignored, and
  // SetNodeColor refreshes the row's text through ShowNode.
  Page->SetNodeColor(index.row(), box->Selected(), box->SelectedName());
}

void TVTCustomEditor::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  // The box spans the whole column, whatever part of the cell the text takes.
  const auto* tree = Page->vstStringTree;
  QRect rect = option.rect;
  // option.rect may cover only part of the cell, so the header's section position and size give
  // the whole column. For example, with the tree at its design widths, column 1 starts at 367 and
  // is 100 wide.
  rect.setLeft(tree->header()->sectionViewportPosition(index.column()));
  rect.setWidth(tree->header()->sectionSize(index.column()));
  editor->setGeometry(rect);
}

void TVTCustomEditor::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  // Only colour-column cells whose row has a node are custom-painted; every other cell is left to
  // the style.
  const TTemperatureIconNode* node =
      index.column() == kColorColumn ? Page->NodeOf(index.row()) : nullptr;
  if (!node) {
    QStyledItemDelegate::paint(painter, option, index);
  } else {
    // The row's background and selection first, then the swatch, then the colour's name to
    // the right of it (the leading spaces of the text only keep its place).
    QStyleOptionViewItem view = option;
    initStyleOption(&view, index);
    // trimmed() drops the kSwatchRoom spaces that ShowNode prepended. The text is then cleared so
    // that the style draws only the background and the selection.
    const QString name = view.text.trimmed();
    view.text.clear();
    const QWidget* widget = view.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &view, painter, widget);
    const QRect cell = option.rect;
    // The swatch is inset 2 pixels from the top and bottom, and runs from cell.left()+3 to
    // cell.left()+18 inclusive (SwatchWidth 15 plus the end pixel). The name therefore starts 18+5
    // = 23 pixels from the cell's left edge.
    const QRect swatch(
        QPoint(cell.left() + 3, cell.top() + 2),
        QPoint(cell.left() + 3 + TfrmTemperatureMonitorSettings::SwatchWidth, cell.bottom() - 2));
    painter->save();
    painter->fillRect(swatch, ColorFromColorRef(node->IconColor));
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(view.font);
    painter->drawText(cell.adjusted(swatch.right() - cell.left() + 5, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
  }
  // Horizontal grid lines.
  painter->save();
  painter->setPen(option.palette.color(QPalette::Mid));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}

QSize TVTCustomEditor::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Room for the colour box of the editor.
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Each row is at least the font height plus 8 pixels, e.g. 13+8 = 21 for a 13-pixel font, so the
  // colour box fits in the row.
  size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
  return size;
}

bool TVTCustomEditor::eventFilter(QObject* object, QEvent* event) {
  auto* box = qobject_cast<TColorBox*>(object);
  // Only key presses on the colour box are handled here; every other event gets the delegate's
  // default filtering.
  if (!box || event->type() != QEvent::KeyPress)
    return QStyledItemDelegate::eventFilter(object, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit commitData(box);
      emit closeEditor(box, QAbstractItemDelegate::NoHint);
      Page->vstStringTree->setFocus();
      return true;
    case Qt::Key_Escape:
      // Closing without commitData means setModelData is never called, so the node keeps its
      // colour.
      emit closeEditor(box, QAbstractItemDelegate::RevertModelCache);
      Page->vstStringTree->setFocus();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // This applies only to unmodified Up and Down while the popup is closed; with the popup
      // open, the keys fall through to the default handling.
      if (key->modifiers() == Qt::NoModifier && !box->view()->isVisible()) {
        // The row changes: the edit is dropped and the key goes to the tree.
        const int code = key->key();
        emit closeEditor(box, QAbstractItemDelegate::RevertModelCache);
        QTreeWidget* tree = Page->vstStringTree;
        tree->setFocus();
        // A fresh key press is sent to the tree, so it moves the current row as if the tree had
        // received the key itself.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(tree, &press);
        return true;
      }
      break;
    default:
      break;
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

// ---- TfrmTemperatureMonitorSettings

TfrmTemperatureMonitorSettings::TfrmTemperatureMonitorSettings(QWidget* owner)
    : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  vstStringTree = new QTreeWidget(sPanel1);
  vstStringTree->setObjectName(QStringLiteral("vstStringTree"));
  vstStringTree->setColumnCount(2);
  vstStringTree->setRootIsDecorated(false);
  vstStringTree->setUniformRowHeights(true);
  vstStringTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts only on a click on an already selected row, a double click or the platform edit
  // key. Even then, createEditor still refuses any cell that CanEdit rejects.
  vstStringTree->setEditTriggers(QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed);
  vstStringTree->setItemDelegate(new TVTCustomEditor(this));
  // The drive's name takes what the colour column leaves.
  QHeaderView* header = vstStringTree->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  vstStringTree->setColumnWidth(kDeviceColumn, DeviceColumnWidth);
  vstStringTree->setColumnWidth(kColorColumn, ColorColumnWidth);
  header->setSectionResizeMode(kDeviceColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(kColorColumn, QHeaderView::Fixed);
  auto* layout = new QVBoxLayout(sPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vstStringTree);
  // itemChanged fires for text changes and check changes alike; ItemChanged keeps only the check
  // in column 0.
  connect(vstStringTree, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { ItemChanged(item, column); });

  UpdateView();
  Initializing = false;
}

void TfrmTemperatureMonitorSettings::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  const TLoading loading(this);
  slblPageCaption->setText(TemperatureText(*Language, "LNG_TEMPERATURE_MONITORING_FRAME_CAPTION"));
  vstStringTree->setHeaderLabels(
      {TemperatureText(*Language, "LNG_DEVICE"), TemperatureText(*Language, "LNG_ICON_COLOR")});
  // Choices the user has made but not yet applied stay as they are.
  if (Modified() || !Devices) return;
  // Nodes are reloaded on every UpdateView that finds no pending change, so a refresh broadcast
  // picks up drives added or removed since the last load.
  Nodes = LoadTemperatureIconNodes(*Devices);
  for (int row = 0; row < static_cast<int>(Nodes.size()); ++row) ShowNode(row);
  // Rows are reused in place; rows left over from an earlier load with more drives are deleted
  // from the end.
  while (vstStringTree->topLevelItemCount() > static_cast<int>(Nodes.size())) {
    delete vstStringTree->takeTopLevelItem(vstStringTree->topLevelItemCount() - 1);
  }
}

void TfrmTemperatureMonitorSettings::ShowNode(int row) {
  QTreeWidgetItem* item = vstStringTree->topLevelItem(row);
  // Missing rows are created as the node list grows; existing rows only get new texts.
  if (!item) {
    item = new QTreeWidgetItem(vstStringTree);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsEditable);
  }
  const TTemperatureIconNode& node = Nodes[static_cast<size_t>(row)];
  item->setText(kDeviceColumn, QString::fromStdString(node.DeviceName));
  item->setToolTip(kDeviceColumn, QString::fromStdString(node.DeviceName));
  item->setText(kColorColumn, kSwatchRoom + IconColorText(*Language, node.IconColorName));
  // setCheckState emits itemChanged; the callers of ShowNode wrap it in TLoading.
  item->setCheckState(kDeviceColumn, node.ShowIcon ? Qt::Checked : Qt::Unchecked);
}

TTemperatureIconNode* TfrmTemperatureMonitorSettings::NodeOf(int row) {
  if (row < 0 || row >= static_cast<int>(Nodes.size())) return nullptr;
  return &Nodes[static_cast<size_t>(row)];
}

bool TfrmTemperatureMonitorSettings::CanEdit(const QModelIndex& index) const {
  if (index.column() != kColorColumn || index.parent().isValid()) return false;
  const int row = index.row();
  // A row whose icon is not shown has no editable colour; ticking its box first enables the cell.
  return row >= 0 && row < static_cast<int>(Nodes.size()) &&
         Nodes[static_cast<size_t>(row)].ShowIcon;
}

void TfrmTemperatureMonitorSettings::EditStarted() {
  SetModified(true);
}

void TfrmTemperatureMonitorSettings::SetNodeColor(int row, int32_t colorRef, const QString& name) {
  TTemperatureIconNode* node = NodeOf(row);
  if (!node) return;
  node->IconColor = colorRef;
  node->IconColorName = name.toStdString();
  const TLoading loading(this);
  ShowNode(row);
}

void TfrmTemperatureMonitorSettings::ItemChanged(QTreeWidgetItem* item, int column) {
  if (Quiet() || column != kDeviceColumn) return;
  TTemperatureIconNode* node = NodeOf(vstStringTree->indexOfTopLevelItem(item));
  if (!node) return;
  const bool checked = item->checkState(kDeviceColumn) == Qt::Checked;
  // A notification with an unchanged check state neither marks the page nor touches the node.
  if (checked == node->ShowIcon) return;
  SetModified(true);
  node->ShowIcon = checked;
}

void TfrmTemperatureMonitorSettings::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  // Without Devices nothing is written. Nodes would be empty in that case anyway, because
  // UpdateView loads them only when Devices is set.
  if (Devices) SaveTemperatureIconNodes(*Devices, Nodes);
}

}  // namespace kd
