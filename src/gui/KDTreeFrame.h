// TKDTreeFrame: the base of the pages that show drive data as a grid-like tree (S.M.A.R.T.
// attributes, IDENTIFY data, SCSI log parameters).
//
// The tree is a QTreeView over TKDTreeModel, a model of plain nodes whose cells the page
// supplies on demand, the way a virtual tree asks its owner: GetText, GetImage, GetTextColor,
// GetCellHint (shown as the cell's tool tip when it is not blank), IsMultiLine (a row whose text
// wraps in its column and whose height follows the text) and AfterCellPaint (drawing over a
// cell, for bars). Each node carries the page's record in Data. Pages refresh by rewriting the
// records of the rows they already have and appending only what is new, so a refresh keeps the
// rows the user opened and does not flicker; NodesCreated counts every node ever added.
//
// The tree's menu has "collapse all" and "save"; pages add their own items and the save handler.
#pragma once

#include <QAbstractItemModel>
#include <QAction>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <any>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/KDDeviceFrame.h"

namespace kd {

class TKDTreeFrame;

struct TKDTreeNode {
  TKDTreeNode* Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<TKDTreeNode>> Children;
  std::any Data;

  template <class T>
  T& As() {
    return *std::any_cast<T>(&Data);
  }
  template <class T>
  const T& As() const {
    return *std::any_cast<T>(&Data);
  }
  bool TopLevel() const { return Parent && !Parent->Parent; }
};

class TKDTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TKDTreeModel(TKDTreeFrame& frame);

  TKDTreeNode& Root() { return RootNode; }
  TKDTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TKDTreeNode* node, int column = 0) const;

  // Appends a child under `parent` (the root for a top-level row).
  TKDTreeNode& AddChild(TKDTreeNode& parent, std::any data);
  // Top-level row `row` with its one description child, both carrying `data`: rewritten in
  // place when the row exists (a refresh keeps rows, their expansion and the scroll position),
  // appended otherwise.
  void PutRowWithDescription(size_t row, const std::any& data);
  void Clear();
  // Every cell of every row changed (texts, images, colours): one repaint.
  void AllChanged();
  void SetColumns(std::vector<QString> captions);
  void SetColumnCaption(int column, const QString& caption);

  // Nodes added since the model was made.
  int NodesCreated = 0;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  TKDTreeFrame& Frame;
  TKDTreeNode RootNode;
  std::vector<QString> Captions;
};

class TKDTreeDelegate : public QStyledItemDelegate {
 public:
  TKDTreeDelegate(TKDTreeFrame& frame, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TKDTreeFrame& Frame;
};

class TKDTreeFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  // A column of a table page: its design caption (UpdateView puts the language's text there) and
  // its width.
  struct TColumnDesign {
    const char* Caption;
    int Width;
  };

  TKDTreeFrame(QWidget* owner, std::string deviceName);
  ~TKDTreeFrame() override;

  void UpdateView() override;

  // What the page shows in a cell; the base shows nothing.
  virtual QString GetText(const TKDTreeNode& node, int column) const;
  virtual QIcon GetImage(const TKDTreeNode& node, int column) const;
  // An invalid colour keeps the normal text colour.
  virtual QColor GetTextColor(const TKDTreeNode& node, int column) const;
  virtual QString GetCellHint(const TKDTreeNode& node, int column) const;
  // Rows whose text wraps; their height is what the text needs in TextColumn + 4 pixels, never
  // less than the default row height.
  virtual bool IsMultiLine(const TKDTreeNode& node) const;
  virtual int MultiLineColumn() const { return 1; }
  virtual void AfterCellPaint(QPainter& painter, const QRect& cell, const TKDTreeNode& node,
                              int column) const;

  // Collapses every top-level row (children keep their own state).
  void miCollapseAllClick();
  // Widens every column that does not take the spare width to at least its caption (captions
  // change with the language, and fonts differ between desktops).
  void FitColumnsToCaptions();

  // The height of a row that is not multi-line.
  int DefaultNodeHeight = 20;

  QTreeView* vstStringTree;
  TKDTreeModel* Model;
  QMenu* pmTreeMenu;
  QAction* miCollapseAll;
  QAction* miSave;

 protected:
  // Makes the tree a flat table of these columns: `stretch` takes the spare width, no column is
  // narrower than `minimumWidth`.
  void SetUpTable(std::span<const TColumnDesign> columns, int stretch, int minimumWidth);
  // Adds the "Hex" switch and one more action, after a separator, to the tree's menu; `onHex`
  // runs when the switch is chosen, `onAction` (an error of it goes to the user) when the
  // action is. Returns the two actions.
  std::pair<QAction*, QAction*> AddHexAndAction(std::function<void()> onHex,
                                                std::function<void()> onAction);

  void resizeEvent(QResizeEvent* event) override;
  // The row heights of multi-line rows follow the width of their column.
  void RelayoutRows();

 private:
  bool RelayoutPending = false;
};

// Small images of the tree pages.
enum class TTreeImage {
  tiDanger,
  tiWarning,
  tiNormal,
  tiNormalGhosted,
  tiGroupClosed,
  tiGroupOpen
};
QIcon TreeImage(TTreeImage image);
// The image of a row by its state index as the S.M.A.R.T. and health pages count it: 0 danger,
// 1 warning, anything else normal (ghosted).
QIcon StateTreeImage(int index);

}  // namespace kd
