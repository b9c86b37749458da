// TfrmTemperatureMonitorSettings: per drive with a temperature, whether the notification area
// shows its temperature icon and in which colour (the "MAIN" keys "SHOW_TEMPERATURE_ICON",
// "TEMPERATURE_ICON_COLOR" and "ICON_COLOR_NAME" of the drive's device file).
//
// One row per drive: a check box with the drive's name, and the colour's name with a swatch
// of it. The colour of a checked drive is chosen in the cell itself (TVTCustomEditor); choosing
// an item ends the edit at once and keeps both the colour and its name.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <string_view>
#include <vector>

#include "foundation/IniFile.h"
#include "settings/DeviceSettingsNodes.h"
#include "settings/qt/KDBaseSettingsFrame.h"

namespace kd {

class TfrmTemperatureMonitorSettings;

// The colour box of the editor: every colour of IconColors.h with a swatch and its name.
class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  // With a language file the colours are named in it (else by their identifiers).
  explicit TColorBox(QWidget* parent, TIniFile* language = nullptr);
  // The item data role that holds a colour's identifier ("clRed").
  static constexpr int kNameRole = Qt::UserRole + 1;
  // Selects the colour; a colour not in the list selects the box's default colour (white).
  void SetSelected(int32_t colorRef);
  int32_t Selected() const;
  // The chosen colour's identifier ("clRed"), which the device file stores.
  QString SelectedName() const;
};

// A colour's name for the user, in the language of `language` ("clMoneyGreen" -> "Money
// green"); a name outside the list is shown as it stands.
QString IconColorText(TIniFile& language, std::string_view name);

// The in-cell colour editor of column 1: a TColorBox spanning the column. Enter keeps the
// chosen colour, Escape drops the edit; Up and Down, while the box's list is closed, leave the
// box and move to another row. Selecting an item ends the edit at once.
class TVTCustomEditor : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TVTCustomEditor(TfrmTemperatureMonitorSettings* page);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TfrmTemperatureMonitorSettings* Page;
};

class TfrmTemperatureMonitorSettings : public TKDBaseSettingsFrame {
  Q_OBJECT

 public:
  static constexpr int DeviceColumnWidth = 367;
  static constexpr int ColorColumnWidth = 100;
  static constexpr int SwatchWidth = 15;

  explicit TfrmTemperatureMonitorSettings(QWidget* owner);

  void UpdateView() override;
  void SaveSettings() override;

  // The record of a row (top-level item), or null.
  TTemperatureIconNode* NodeOf(int row);
  // Whether the cell may be edited (column 1 of a checked row).
  bool CanEdit(const QModelIndex& index) const;
  // Called by the editor when it starts and when it ends with a chosen colour.
  void EditStarted();
  void SetNodeColor(int row, int32_t colorRef, const QString& name);

  std::vector<TTemperatureIconNode> Nodes;
  QTreeWidget* vstStringTree;

 private:
  void ShowNode(int row);
  void ItemChanged(QTreeWidgetItem* item, int column);
};

}  // namespace kd
