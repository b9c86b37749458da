// The device bar of the main window: one item per drive, in list order, each a title button
// that can open to show the drive's page buttons (TfrmDeviceBarFrame). One item is open at a
// time; the item of the selected drive carries the selection marker (image index 0, all others
// -1).
//
// The bar itself only arranges items; what a click on a title does and which frame an opening
// item shows are handlers set by the main window (TitleClick and CreateItemFrame).
#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "views/qt/KDDeviceFrame.h"

namespace kd {

class TKDDeviceBar;

// The content of an opened bar item: one button per page that the drive supports, decided once
// when the item opens.
class TfrmDeviceBarFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  // The default height of a page button.
  static constexpr int ButtonHeight = 25;

  // `owner` is the window that receives the page messages (the main window).
  TfrmDeviceBarFrame(QWidget* owner, std::string deviceName);
  ~TfrmDeviceBarFrame() override;

  void UpdateView() override;
  // Appends a page button below the others and grows the frame to hold it: top = H div 2 +
  // n x (H + H div 4), frame height = top + H + H div 2 (H the button height, n the buttons so
  // far).
  QPushButton* AddButton(int tag);
  // Every button 4/5 of the frame's width, centred.
  void FrameResize();

  // The page message of a button tag and the language key of its caption.
  static uint32_t MessageOfTag(int tag);
  static const char* CaptionKeyOfTag(int tag);

  QWidget* MainForm;
  std::vector<QPushButton*> Buttons;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class TDeviceBarItem : public QWidget {
  Q_OBJECT

 public:
  TDeviceBarItem(TKDDeviceBar& bar, const std::string& caption);

  const std::string& Caption() const { return Caption_; }
  // The selection marker: 0 shows it, -1 does not.
  int ImageIndex() const { return ImageIndex_; }
  void SetImageIndex(int index);
  bool Opened() const { return Frame != nullptr; }

  QToolButton* Title;
  TfrmDeviceBarFrame* Frame = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TKDDeviceBar;
  void ShowCaption();
  TKDDeviceBar& Bar;
  std::string Caption_;
  int ImageIndex_ = -1;
};

class TKDDeviceBar : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int TitleHeight = 40;

  explicit TKDDeviceBar(QWidget* parent);

  int Count() const { return static_cast<int>(Items.size()); }
  TDeviceBarItem& Item(int index) const { return *Items.at(static_cast<size_t>(index)); }
  // Appends an item with the caption; closed, without marker.
  TDeviceBarItem& Add(const std::string& caption);
  // Frees the item at `index`; the next item takes its index.
  void Delete(int index);

  // Opens an item (closing the one that is open) or closes it.
  void OpenItem(TDeviceBarItem& item);
  void CloseItem(TDeviceBarItem& item);
  // Closes every item.
  void CollapseAll();

  // Makes the frame of an opening item.
  std::function<TfrmDeviceBarFrame*(TDeviceBarItem&)> CreateItemFrame;
  // Runs when a title is clicked.
  std::function<void(TDeviceBarItem&)> TitleClick;

 private:
  QWidget* Content;
  QVBoxLayout* Column;
  std::vector<TDeviceBarItem*> Items;
};

}  // namespace kd
