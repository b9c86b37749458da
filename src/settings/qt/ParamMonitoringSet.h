// TfrmParamMonitoringSet: which S.M.A.R.T. attributes of each drive are watched for change
// ("CHECKED" in the attribute's section of the drive's device file), and the reset of a drive's
// stored reference values.
//
// One node per drive with valid S.M.A.R.T. data, with a button that replaces the drive's stored
// values by its current ones, and under it one check box per attribute. "Reset all drives"
// (sbtnAllDevicesParamReset) does the same for every drive. Both ask first and act at once,
// not when the dialog applies.
#pragma once

#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <vector>

#include "settings/DeviceSettingsNodes.h"
#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmParamMonitoringSet : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  static constexpr int ColumnWidth = 467;

  explicit TfrmParamMonitoringSet(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  // The reset button of a drive's node, or null.
  QToolButton* DeviceButton(const std::string& deviceName) const;
  QTreeWidgetItem* DeviceItem(const std::string& deviceName) const;

  std::vector<TParamMonitorDevice> Tree;
  QTreeWidget* vstStringTree;
  QPushButton* sbtnAllDevicesParamReset;

 private:
  void ShowTree();
  // Whether the tree shows Tree's drives, in order, with as many attribute rows each.
  bool TreeShapeShown() const;
  void DeviceButtonPressed(const std::string& deviceName);
  void ResetAllPressed();
  void ItemChanged(QTreeWidgetItem* item, int column);
  QString Text(std::string_view key) const;
};

}  // namespace kd
