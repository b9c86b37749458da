// TfrmSelfTestFrame: the page on which the user starts or aborts a drive's S.M.A.R.T. self-test
// (short, extended or conveyance; an NVMe drive's DEVICE SELF-TEST, short or extended) and reads
// the outcome of the last one (an NVMe drive: the last results of its self-test log as a list). It
// never polls the drive: it shows what the drive object held at its last refresh, and its Refresh
// button re-reads the drive. The decisions live in tools/SelfTestActions.h.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "gui/KDDeviceFrame.h"
#include "monitor/SelfTest.h"

namespace kd {

class TfrmSelfTestFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  TfrmSelfTestFrame(QWidget* owner, std::string deviceName);

  void UpdateView() override;

  // The run button: abort the running test, or start the chosen one; then the update.
  void sbitbtnExecuteClick();
  // The update button: re-read the drive, then UpdateView.
  void sbitbtnUpdateClick();
  // Any choice checked: its description.
  void actTestSelect();

  // The checked choice, if any.
  std::optional<TSelfTestKind> CheckedTest() const;

  QGroupBox* sgbAvailableTests;
  QRadioButton* srbShort;
  QRadioButton* srbExtended;
  QRadioButton* srbConveyance;
  QGroupBox* sgbTestDescription;
  QLabel* slblTestDescription;
  QGroupBox* sgbLastTestStatus;
  QLabel* slblLastTestStatus;
  QPushButton* sbitbtnExecute;
  QPushButton* sbitbtnUpdate;
  // An NVMe drive's last results from its self-test log: test, power-on hours, result.
  QGroupBox* sgbLastResults;
  QTreeWidget* stwLastResults;
  // Reads the drive again while a test runs.
  QTimer* tmrProgress;
  static constexpr int ProgressInterval = 3000;

  // The three descriptions with the drive's polling times, built by UpdateView.
  QString ShortTestText, ExtendedTestText, ConveyanceTestText;

 private:
  void ShowResults(const std::vector<std::array<std::string, 3>>& results);

  QButtonGroup* FChoices;
  std::array<QRadioButton*, 3> FButtons{};
};

}  // namespace kd
