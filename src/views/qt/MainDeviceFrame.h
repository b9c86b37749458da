// TfrmMainDeviceFrame: the overview page of a drive: a large status picture, the general
// information (model, serial number, firmware, capacity, logical drives), the temperature and
// the power-on time, and the verdict on the drive's health. Every refresh rebuilds it all.
#pragma once

#include <QGroupBox>
#include <QLabel>

#include <string>
#include <vector>

#include "gui/KDDeviceFrame.h"

namespace kd {

class TKDDevice;

// A label whose lines are cut into columns at TABs: a run of TABs moves to the next column, and
// each column is as wide as its widest cell that is followed by another (the last cell of a
// line runs on). Line ends are "\n" with an optional "\r" before or after it. So the TAB-aligned
// texts of the overview line up whatever the font.
class TTabbedLabel : public QWidget {
 public:
  explicit TTabbedLabel(QWidget* parent);
  void setText(const QString& text);
  QString text() const { return Text; }
  // The first column is at least this wide (to line up two labels).
  void SetMinFirstColumn(int width);
  int FirstColumnWidth() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Layout();
  QString Text;
  std::vector<QStringList> Lines;
  std::vector<int> ColumnLefts;
  int MinFirstColumn = 0;
  QSize Size;
};

class TfrmMainDeviceFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  TfrmMainDeviceFrame(QWidget* owner, std::string deviceName);

  void UpdateView() override;
  void ArrangeControls() override;

  // The picture file of a health state, relative to the program directory.
  static const char* StatusPictureFile(int state);
  static const char* StatusTextKey(int state);

  QLabel* imgHDDStatus;
  QGroupBox* sgbGeneralInfo;
  TTabbedLabel* slblGeneralInfo;
  QGroupBox* sgbCurrentInfo;
  TTabbedLabel* slblTemperature;
  TTabbedLabel* slblLifeTime;
  QGroupBox* sgbSMARTState;
  QLabel* slblSMARTState;
  // The state shown at the last refresh (-1 before the drive was found).
  int ShownState = -1;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceBoxes();
  // The health text of an NVMe drive: the state and, in the page's language, why (the part of
  // the health log that decided, the warning temperature reached, the watched values changed).
  std::string NVMeHealthText(TKDDevice& drive, int state, const std::string& stateText) const;
};

}  // namespace kd
