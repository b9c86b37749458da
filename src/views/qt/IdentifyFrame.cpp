/*
 * Shows a drive's identify lines as a tree of names and values, with group and subgroup headings
 * that span both columns. BuildTree copies the tagged lines while the drive is locked and turns
 * the flat list into nodes. UpdateView rebuilds only when the language file differs from the one
 * of the last build. GetText, GetImage and GetCellHint answer the tree for each cell, and the save
 * action builds its report from the drive's lines rather than from the tree.
 */
#include "views/qt/IdentifyFrame.h"

#include <QHeaderView>

#include "device_model/DeviceList.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "gui/PageReports.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TfrmIdentify::TfrmIdentify(QWidget* owner, std::string deviceName)
    : TKDTreeFrame(owner, std::move(deviceName)) {
  DefaultNodeHeight = 25;
  Model->SetColumns({QString(), QString()});
  QHeaderView* header = vstStringTree->header();
  header->setMinimumSectionSize(100);
  header->resizeSection(0, 270);
  // Column 0 starts 270 pixels wide and column 1 takes the rest of the width; the header is
  // hidden.
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->hide();
  vstStringTree->setIconSize(QSize(16, 16));
  connect(miSave, &QAction::triggered, this, [this] { Guarded([this] { miSaveClick(); }); });
  // The heading image follows the group's state.
  connect(vstStringTree, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { vstStringTree->update(index); });
  connect(vstStringTree, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { vstStringTree->update(index); });
  UpdateView();
}

void TfrmIdentify::UpdateView() {
  TKDTreeFrame::UpdateView();
  const std::string language = CurrentLanguageFileName();
  // A refresh with the same language file keeps the existing nodes.
  if (language == BuiltForLanguage) return;
  BuildTree();
  BuiltForLanguage = language;
}

void TfrmIdentify::BuildTree() {
  Model->Clear();
  TTaggedLines lines;
  WithLockedDevice<TKDDevice>(Devices, DeviceName,
                              [&](TKDDevice& drive) { lines = drive.GetIdentifyLines(); });
  TKDTreeNode* root = &Model->Root();
  TKDTreeNode* group = root;
  // subgroup keeps pointing at the last subgroup heading even after a new group starts, and at the
  // root before any subgroup.
  TKDTreeNode* subgroup = root;
  TKDTreeNode* pendingParent = root;
  TKDTreeNode* firstGroup = nullptr;
  TIdentifyNodeData r;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int kind = LineKind(lines[i]);
    const std::string text(LineText(lines[i]));
    switch (kind) {
      case kinds::kGroup:
      case kinds::kSubgroup: {
        r.Name = text;
        r.IsHeading = 1;
        TKDTreeNode& heading = Model->AddChild(kind == kinds::kGroup ? *root : *group, r);
        vstStringTree->setFirstColumnSpanned(heading.Row, Model->IndexOf(heading.Parent), true);
        if (kind == kinds::kGroup) {
          group = &heading;
          if (!firstGroup) firstGroup = &heading;
        } else {
          subgroup = &heading;
        }
        r = TIdentifyNodeData();
        continue;
      }
      case kinds::kItemName:
      case kinds::kSubItemName:
        r.Name = text;
        pendingParent = kind == kinds::kItemName ? group : subgroup;
        break;
      case kinds::kItemValue:
      case kinds::kSubItemValue:
        r.Value = text;
        pendingParent = kind == kinds::kItemValue ? group : subgroup;
        break;
      // A line of any other kind adds nothing and leaves the pending row as it is.
      default:
        continue;
    }
    // A name followed by its value is one row; a name followed by another name or a heading is
    // a row without value.
    if (i + 1 == lines.size() || LineKind(lines[i + 1]) <= kind) {
      Model->AddChild(*pendingParent, r);
      r = TIdentifyNodeData();
    }
  }
  // Only the first group is expanded; the others start collapsed.
  if (firstGroup) vstStringTree->expand(Model->IndexOf(firstGroup));
}

QString TfrmIdentify::GetText(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TIdentifyNodeData>();
  return column == 0 ? Q(d.Name) : Q(d.Value);
}

QIcon TfrmIdentify::GetImage(const TKDTreeNode& node, int column) const {
  if (column != 0 || !node.As<TIdentifyNodeData>().IsHeading) return {};
  return vstStringTree->isExpanded(Model->IndexOf(&node)) ? TreeImage(TTreeImage::tiGroupOpen)
                                                          : TreeImage(TTreeImage::tiGroupClosed);
}

QString TfrmIdentify::GetCellHint(const TKDTreeNode& node, int) const {
  const auto& d = node.As<TIdentifyNodeData>();
  // A heading, or a name without a value, hints just the name; otherwise the hint is "Name:
  // Value".
  return d.Value.empty() ? Q(d.Name) : Q(d.Name + ": " + d.Value);
}

void TfrmIdentify::miSaveClick() {
  SavePageReport(Devices, DeviceName, kIdentifyReportSuffix,
                 [](TKDReport& report, TKDDevice& drive) {
                   report.AddIdentifyTable(drive.GetIdentifyLines());
                 });
}

}  // namespace kd
