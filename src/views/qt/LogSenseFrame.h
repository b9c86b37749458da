// TfrmLogSense: the SCSI log parameters of a drive, one row per parameter (page, parameter code,
// name, value, the data bytes) with a wrapped description row below it. A value longer than four
// bytes shows "RAW"; the bytes column always holds them all. Parameters whose status reports a
// failure carry the failure image.
#pragma once

#include <cstdint>
#include <string>

#include "gui/KDTreeFrame.h"

namespace kd {

struct TLogNodeData {
  int32_t PageCode = 0;
  int32_t ParameterCode = 0;
  std::string Name;         // at most 255 characters
  std::string Description;  // at most 1024 characters
  int64_t Value = 0;        // -1: longer than 4 bytes
  std::string RawText;      // at most 1024 characters
  int32_t Status = 0;
};

class TfrmLogSense : public TKDTreeFrame {
  Q_OBJECT

 public:
  enum TColumn { colPage, colParameter, colName, colValue, colRaw, colCount };

  TfrmLogSense(QWidget* owner, std::string deviceName);

  void UpdateView() override;

  QString GetText(const TKDTreeNode& node, int column) const override;
  QIcon GetImage(const TKDTreeNode& node, int column) const override;
  QString GetCellHint(const TKDTreeNode& node, int column) const override;
  bool IsMultiLine(const TKDTreeNode& node) const override { return !node.TopLevel(); }
  int MultiLineColumn() const override { return colName; }

  void miHexClick();
  void miSaveClick();

  bool HexMode = false;
  QAction* miHex;
};

}  // namespace kd
