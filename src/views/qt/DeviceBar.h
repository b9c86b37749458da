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

#include "gui/KDDeviceFrame.h"

namespace kd {

class TKDDeviceBar;

// The content of an opened bar item: one button per registered page that the drive offers
// (PageRegistry.h), decided once when the item opens. A drive that is not found gets only the
// identify button.
class TfrmDeviceBarFrame : public TKDDeviceFrame {
  Q_OBJECT

 public:
  // The default height of a page button.
  static constexpr int ButtonHeight = 25;

  // `owner` is the window that receives the page messages (the main window).
  TfrmDeviceBarFrame(QWidget* owner, std::string deviceName);
  ~TfrmDeviceBarFrame() override;

  void UpdateView() override;
  // Appends the button of a page (the message that shows it, the language key of its caption)
  // below the others and grows the frame to hold it: top = H div 2 + n x (H + H div 4), frame
  // height = top + H + H div 2 (H the button height, n the buttons so far).
  QPushButton* AddButton(uint32_t page, const std::string& captionKey);
  // Every button 4/5 of the frame's width, centred.
  void FrameResize();

  // The tag of a page's button: 1 identify, 2 S.M.A.R.T., 3 self-test, 4 Log Sense, 5 surface
  // test, 6 SCSI caching, 7 ATA features; 0 for any other page.
  static int TagOfPage(uint32_t page);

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
  bool eventFilter(QObject* watched, QEvent* event) override;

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
