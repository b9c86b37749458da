// TfrmNVMeHealth: the health log of an NVMe drive as a table, the way the S.M.A.R.T. page shows
// attributes: each value with its name, its value as people read it ("38 °C", "3 %", "6.3 TB")
// and the number the drive reports, marked against the reference stored in the drive's device
// file ("6 (+2)", green when the value is watched); an image that says whether the value puts
// the drive in danger or warning, or is a watched value that changed; a hexadecimal mode; the
// command that stores the current values as the new reference; and the page report.
//
// Each value is a top-level row with a child row below it that tells what the value means (also
// the name's hint). The temperature sensors the drive has follow, without a reference. A
// refresh rewrites the rows in order, as the S.M.A.R.T. page does, so opened rows stay open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device_model/NVMeData.h"
#include "gui/KDTreeFrame.h"

namespace kd {

struct TNVMeHealthNodeData {
  std::string Key;  // the value's key (NVMeHealthValues); empty for a temperature sensor
  std::string Name;
  std::string Description;
  std::string ValueText;  // the value as people read it, in the page's language
  std::string ValueHint;  // more of it, for the hint (the exact bytes, the kelvin)
  TUInt128 Value;
  std::optional<TUInt128> Reference;  // none: no stored reference (or a sensor)
  bool Watched = false;
  uint8_t Status = 0;  // 0 normal, 1 warning or too hot, 2 danger (NVMeValueStatus)

  bool Changed() const { return Reference && !(*Reference == Value); }
};

class TfrmNVMeHealth : public TKDTreeFrame {
  Q_OBJECT

 public:
  enum TColumn { colName, colValue, colNumber, colCount };

  TfrmNVMeHealth(QWidget* owner, std::string deviceName);

  void UpdateView() override;

  QString GetText(const TKDTreeNode& node, int column) const override;
  QIcon GetImage(const TKDTreeNode& node, int column) const override;
  QColor GetTextColor(const TKDTreeNode& node, int column) const override;
  QString GetCellHint(const TKDTreeNode& node, int column) const override;
  bool IsMultiLine(const TKDTreeNode& node) const override { return !node.TopLevel(); }
  int MultiLineColumn() const override { return colName; }

  // 0 danger, 1 warning or a watched value that changed, 3 normal (ghosted), as on the
  // S.M.A.R.T. page.
  static int ImageIndex(const TNVMeHealthNodeData& data);
  // The number cell: the value in the current base and, when it differs from the reference,
  // " (+d)" or " (-d)" with the difference in the same base.
  static std::string NumberCellText(const TNVMeHealthNodeData& data, bool hexMode);

  void miHexClick();
  // Asks, then stores the current values as the drive's new reference and refreshes every view.
  void miStoreReferenceClick();
  void miSaveClick();

  bool HexMode = false;
  QAction* miHex;
  QAction* miStoreReference;

 private:
  // Widens the value and number columns to their texts (the name column takes the rest).
  void FitValueColumns();
};

}  // namespace kd
