// TfrmSurfTestOptions: the modal dialog that sets a surface scan's options: the operation, the
// order, and the range from a start LBA to an end LBA ("Max" puts the drive's last LBA into the
// end). On OK the start is raised to 0 when below it and the end lowered to the last LBA when
// above it, both rounded to whole sectors (halves to even); nothing else is checked, so a start
// above the end is accepted (that scan ends at once).
#pragma once

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "gui/KDBaseForm.h"
#include "surface_test/SurfScanTypes.h"

namespace kd {

// The range of `options` from the two edits' values, clamped as the dialog does on OK.
void SetScanRange(TSurfScanOptions& options, double start, double end);

class TfrmSurfTestOptions : public TKDBaseForm {
  Q_OBJECT

 public:
  static constexpr int ModalResultOk = 1;
  static constexpr int ModalResultCancel = 2;

  TfrmSurfTestOptions(QWidget* owner, const TSurfScanOptions& options);

  void UpdateView() override;
  // The options as the controls show them now, clamped as on OK.
  TSurfScanOptions ChosenOptions() const;

  QGroupBox* srgOperationType = nullptr;
  std::array<QRadioButton*, 2> OperationItems{};
  QGroupBox* srgScanDestinationType = nullptr;
  std::array<QRadioButton*, 4> DestinationItems{};
  QLabel* slblStartLBA = nullptr;
  QLabel* slblEndLBA = nullptr;
  QDoubleSpinBox* nieStartLBA = nullptr;
  QDoubleSpinBox* nieEndLBA = nullptr;
  QPushButton* sbtnMAX = nullptr;
  QPushButton* sbtnOk = nullptr;
  QPushButton* sbtnCancel = nullptr;

 private:
  void ShowOptions();

  TSurfScanOptions FOptions;
  QButtonGroup* FOperationGroup = nullptr;
  QButtonGroup* FDestinationGroup = nullptr;
};

// Runs the dialog for `options`; true when the user confirmed, and then `options` holds the
// choice. On Cancel `options` stays as it was.
bool ExecuteSurfTestOptions(QWidget* window, TSurfScanOptions& options);

}  // namespace kd
