// TfrmSMART: the S.M.A.R.T. attribute table of a drive, with each value marked against the
// reference stored in the drive's device file ("100 (+2)"), the value and threshold as two bars,
// a hexadecimal mode, and the command that stores the current values as the new reference.
//
// Each attribute is a top-level row and a child row below it that shows the attribute's
// description, wrapped. A refresh rewrites the rows in order and appends only missing ones, so
// opened rows stay open; rows beyond a shorter list keep their last data.
#pragma once

#include <cstdint>
#include <string>

#include "gui/KDTreeFrame.h"

namespace kd {

struct TSmartNodeData {
  uint8_t Status = 0;  // 0 normal, 1 value below threshold, 2 flagged by the drive
  int32_t Id = 0;
  std::string Name;
  std::string Description;
  int32_t Value = 0, ReferenceValue = 0;
  int32_t Threshold = 0, ReferenceThreshold = 0;
  int32_t Worst = 0, ReferenceWorst = 0;
  int64_t Raw = 0;
  // The stored raw reference: the whole raw value (or, from older files, its low 32 bits).
  int64_t ReferenceRaw = 0;
  bool Watched = false;

  // A watched attribute whose value, threshold, worst or raw value left its reference.
  bool WatchedChange() const;
};

class TfrmSMART : public TKDTreeFrame {
  Q_OBJECT

 public:
  enum TColumn { colId, colName, colValue, colThreshold, colWorst, colRaw, colBars, colCount };

  TfrmSMART(QWidget* owner, std::string deviceName);

  void UpdateView() override;

  QString GetText(const TKDTreeNode& node, int column) const override;
  QIcon GetImage(const TKDTreeNode& node, int column) const override;
  QColor GetTextColor(const TKDTreeNode& node, int column) const override;
  QString GetCellHint(const TKDTreeNode& node, int column) const override;
  bool IsMultiLine(const TKDTreeNode& node) const override { return !node.TopLevel(); }
  int MultiLineColumn() const override { return colName; }
  void AfterCellPaint(QPainter& painter, const QRect& cell, const TKDTreeNode& node,
                      int column) const override;

  // Which image column 0 shows: 0 danger, 1 warning or a watched change, 3 normal (ghosted).
  static int ImageIndex(const TSmartNodeData& data);

  void miHexClick();
  // Asks, then stores the current values as the drive's new reference and refreshes every view.
  void miClearSMARTClick();
  void miSaveClick();

  bool HexMode = false;
  QAction* miHex;
  QAction* miClearSMART;
};

}  // namespace kd
