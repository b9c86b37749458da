/*
 * Shows the records of Tree as a tree of drive rows with checkable attribute rows, and keeps the
 * two in step. UpdateView reloads Tree from the device list unless the page holds unapplied
 * choices. ShowTree then either refills the existing rows or rebuilds the whole tree. Each item
 * carries its record's indices in Tree, so ItemChanged writes a check straight back into Tree, and
 * SaveSettings writes Tree to the device files. The reset buttons bypass Tree and rewrite the
 * device files at once, after asking first.
 */
#include "settings/qt/ParamMonitoringSet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <set>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "settings/qt/SettingsQuestion.h"

namespace kd {
namespace {

// Where an item's record lies: the drive's index in Tree, and the attribute's index or -1.
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kAttributeRole = Qt::UserRole + 1;
// The drive's name, on drive items.
constexpr int kNameRole = Qt::UserRole + 2;

// Row text is the attribute number, a dot and its name: id 194 named X gives "194. X".
QString AttributeText(const TParamMonitorNode& node) {
  return QString::number(node.AttributeId) + QStringLiteral(". ") +
         QString::fromStdString(node.AttributeName);
}

}  // namespace

TfrmParamMonitoringSet::TfrmParamMonitoringSet(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  sbtnAllDevicesParamReset = new QPushButton(this);
  sbtnAllDevicesParamReset->setObjectName(QStringLiteral("sbtnAllDevicesParamReset"));
  // The caption shares the top row with the button, centred in the width left of it.
  PageLayout->removeWidget(slblPageCaption);
  auto* top = new QHBoxLayout;
  top->addWidget(slblPageCaption, 1);
  top->addWidget(sbtnAllDevicesParamReset, 0, Qt::AlignTop);
  PageLayout->insertLayout(0, top);

  vstStringTree = new QTreeWidget(sPanel1);
  vstStringTree->setObjectName(QStringLiteral("vstStringTree"));
  vstStringTree->setColumnCount(1);
  vstStringTree->setHeaderHidden(true);
  vstStringTree->setRootIsDecorated(true);
  vstStringTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
  vstStringTree->setColumnWidth(0, ColumnWidth);
  // One column as wide as the tree: long names are cut, not scrolled to.
  vstStringTree->header()->setStretchLastSection(true);
  vstStringTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont bold = vstStringTree->font();
  bold.setBold(true);
  // The tree's font is bold. Attribute rows inherit it, and the drive labels copy it below.
  vstStringTree->setFont(bold);
  auto* layout = new QVBoxLayout(sPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vstStringTree);

  connect(vstStringTree, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { ItemChanged(item, column); });
  connect(sbtnAllDevicesParamReset, &QPushButton::clicked, this,
          [this] { Guarded([this] { ResetAllPressed(); }); });

  UpdateView();
  Initializing = false;
}

QString TfrmParamMonitoringSet::Text(std::string_view key) const {
  return QString::fromStdString(LangString(*Language, lng::kParameterMonitoringFrame, key));
}

void TfrmParamMonitoringSet::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  const TLoading loading(this);
  slblPageCaption->setText(Text("LNG_PARAMETER_CHECKING"));
  sbtnAllDevicesParamReset->setText(Text("LNG_RESET"));
  // Choices the user has made but not yet applied stay as they are.
  if (!Modified() && Devices) {
    LoadParamMonitorTree(
        *Devices, Tree,
        [this](const std::string& section, const std::string& key, const std::string& defaultText) {
          return Language->ReadString(section, key, defaultText);
        });
  }
  // ShowTree still runs, so a changed language reaches the button tooltips and, on a rebuild, the
  // whole tree.
  ShowTree();
}

bool TfrmParamMonitoringSet::TreeShapeShown() const {
  // Example: Tree holds drive A with 12 attributes and drive B with 10. The shape matches only if
  // the first row is named A with 12 children and the second is named B with 10.
  if (vstStringTree->topLevelItemCount() != static_cast<int>(Tree.size())) return false;
  for (int d = 0; d < static_cast<int>(Tree.size()); ++d) {
    const QTreeWidgetItem* item = vstStringTree->topLevelItem(d);
    const TParamMonitorDevice& device = Tree[static_cast<size_t>(d)];
    if (item->data(0, kNameRole).toString().toStdString() != device.Node.DeviceName ||
        item->childCount() != static_cast<int>(device.Attributes.size())) {
      return false;
    }
  }
  return true;
}

void TfrmParamMonitoringSet::ShowTree() {
  // Keeps ItemChanged quiet while texts and check states are set, since each of those emits
  // itemChanged.
  const TLoading loading(this);
  // The same drives with the same attributes (the usual case at a refresh): the rows are
  // refilled in place, so that the view keeps its scroll position, focus and open nodes.
  if (TreeShapeShown()) {
    for (int d = 0; d < static_cast<int>(Tree.size()); ++d) {
      QTreeWidgetItem* item = vstStringTree->topLevelItem(d);
      const auto& attributes = Tree[static_cast<size_t>(d)].Attributes;
      for (int a = 0; a < static_cast<int>(attributes.size()); ++a) {
        const TParamMonitorNode& attribute = attributes[static_cast<size_t>(a)];
        item->child(a)->setText(0, AttributeText(attribute));
        item->child(a)->setCheckState(0, attribute.Checked ? Qt::Checked : Qt::Unchecked);
      }
      // Drive rows keep their name, which is known to match; only the reset button's tooltip is
      // renewed, for a possible language change.
      if (QToolButton* button = DeviceButton(Tree[static_cast<size_t>(d)].Node.DeviceName)) {
        button->setToolTip(Text("LNG_RESET_DEVICE"));
      }
    }
    return;
  }
  // What the user had opened and where the focus stood, by name, to be found again.
  std::set<std::string> expanded;
  std::set<std::string> seen;
  // Drive rows are matched by name, since their positions can change with the device list.
  for (int i = 0; i < vstStringTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = vstStringTree->topLevelItem(i);
    const std::string name = item->data(0, kNameRole).toString().toStdString();
    seen.insert(name);
    if (item->isExpanded()) expanded.insert(name);
  }
  // Repainting is paused while the tree is cleared and refilled, and it is resumed at the end.
  vstStringTree->setUpdatesEnabled(false);
  vstStringTree->clear();
  const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (int d = 0; d < static_cast<int>(Tree.size()); ++d) {
    const TParamMonitorDevice& device = Tree[static_cast<size_t>(d)];
    auto* item = new QTreeWidgetItem(vstStringTree);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The indices refer to Tree as it is now. A later reload that changes Tree's shape makes
    // ShowTree rebuild, so the stored indices stay in step with Tree.
    item->setData(0, kDeviceRole, d);
    item->setData(0, kAttributeRole, -1);
    item->setData(0, kNameRole, QString::fromStdString(device.Node.DeviceName));
    for (int a = 0; a < static_cast<int>(device.Attributes.size()); ++a) {
      const TParamMonitorNode& attribute = device.Attributes[static_cast<size_t>(a)];
      auto* child = new QTreeWidgetItem(item);
      // Only attribute rows are checkable; the drive row has no check box, and the reset button
      // takes that place.
      child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      child->setData(0, kDeviceRole, d);
      child->setData(0, kAttributeRole, a);
      child->setText(0, AttributeText(attribute));
      child->setCheckState(0, attribute.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // The drive's row: its reset button where a check box would stand, its picture, its name.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(2, 1, 2, 1);
    rowLayout->setSpacing(6);
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("DeviceResetButton"));
    button->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    button->setAutoRaise(false);
    button->setToolTip(Text("LNG_RESET_DEVICE"));
    // The name is captured by value, so the button still refers to its drive after Tree is
    // reloaded.
    const std::string name = device.Node.DeviceName;
    connect(button, &QToolButton::clicked, this,
            [this, name] { Guarded([this, name] { DeviceButtonPressed(name); }); });
    auto* picture = new QLabel(row);
    picture->setPixmap(driveIcon.pixmap(16, 16));
    auto* label = new QLabel(QString::fromStdString(name), row);
    label->setFont(vstStringTree->font());
    rowLayout->addWidget(button);
    rowLayout->addWidget(picture);
    rowLayout->addWidget(label, 1);
    // The row widget's size hint gives the item enough height for the button.
    item->setSizeHint(0, row->sizeHint());
    vstStringTree->setItemWidget(item, 0, row);
    // A drive seen for the first time shows its attributes.
    item->setExpanded(!seen.count(name) || expanded.count(name));
  }
  vstStringTree->setUpdatesEnabled(true);
}

QTreeWidgetItem* TfrmParamMonitoringSet::DeviceItem(const std::string& deviceName) const {
  for (int i = 0; i < vstStringTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = vstStringTree->topLevelItem(i);
    // This is a linear search on the name stored under kNameRole; it returns nullptr when no drive
    // row has that name.
    if (item->data(0, kNameRole).toString().toStdString() == deviceName) return item;
  }
  return nullptr;
}

QToolButton* TfrmParamMonitoringSet::DeviceButton(const std::string& deviceName) const {
  QTreeWidgetItem* item = DeviceItem(deviceName);
  if (!item) return nullptr;
  QWidget* row = vstStringTree->itemWidget(item, 0);
  // The row widget holds a single tool button, the reset button, so the first one found is that
  // button.
  return row ? row->findChild<QToolButton*>() : nullptr;
}

void TfrmParamMonitoringSet::DeviceButtonPressed(const std::string& deviceName) {
  // A declined warning leaves the files unchanged. An accepted reset is written at once and marks
  // nothing modified, so it does not enable Apply.
  if (!AskWarning(this, Text("LNG_FILE_REWRITED"))) return;
  if (Devices) ResetDeviceAttributeHistory(*Devices, deviceName);
}

void TfrmParamMonitoringSet::ResetAllPressed() {
  if (!AskWarning(this, Text("LNG_FILES_REWRITED"))) return;
  if (Devices) ResetAllAttributeHistories(*Devices);
}

void TfrmParamMonitoringSet::ItemChanged(QTreeWidgetItem* item, int column) {
  // Ignored during loads and for other columns.
  if (Quiet() || column != 0) return;
  const int d = item->data(0, kDeviceRole).toInt();
  const int a = item->data(0, kAttributeRole).toInt();
  // Drive rows carry -1 as their attribute index and are skipped. Indices outside Tree are ignored
  // rather than used.
  if (a < 0 || d < 0 || d >= static_cast<int>(Tree.size())) return;
  auto& attributes = Tree[static_cast<size_t>(d)].Attributes;
  if (a >= static_cast<int>(attributes.size())) return;
  const bool checked = item->checkState(0) == Qt::Checked;
  // itemChanged fires for any data change of the item, so an unchanged check state does not count
  // as a user change.
  if (attributes[static_cast<size_t>(a)].Checked == checked) return;
  attributes[static_cast<size_t>(a)].Checked = checked;
  SetModified(true);
}

void TfrmParamMonitoringSet::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  // Every attribute's CHECKED is written, changed or not, because SaveSettings runs for every page
  // on each apply.
  if (Devices) SaveParamMonitorTree(*Devices, Tree);
}

}  // namespace kd
