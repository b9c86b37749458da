/*
 * Fills and draws the S.M.A.R.T. attribute table of one drive. UpdateView reads the drive's tagged
 * lines and gathers each attribute's fields into a TSmartNodeData until the raw line closes the
 * record. It then looks up that attribute's reference numbers in the drive's device file and
 * writes the record as one row of the model. The Get overrides derive each cell's text, image,
 * colour and hint from that row data and HexMode at draw time, and AfterCellPaint draws the value
 * and threshold bars. The hex action flips HexMode and repaints, and the reset action clears the
 * drive's attribute history and then broadcasts a reload.
 */
#include "views/qt/SmartFrame.h"

#include <algorithm>
#include <QHeaderView>
#include <QPainter>

#include <cinttypes>

#include "device_model/DeviceList.h"
#include "device_model/SMARTRawValue.h"
#include "foundation/KDError.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/TextHelpers.h"
#include "gui/BroadcastReload.h"
#include "gui/Messages.h"
#include "gui/PageReports.h"
#include "gui/QtText.h"
#include "gui/Questions.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"
#include "monitor/LanguageSnapshot.h"
#include "report/SmartLines.h"

namespace kd {

namespace {

// Hex mode prints the bit pattern as an unsigned 64-bit number with at least two uppercase digits,
// so 10 gives "0A" and -1 gives "FFFFFFFFFFFFFFFF"; otherwise the signed decimal.
std::string NumberText(int64_t value, bool hexMode) {
  if (hexMode) return Format("%.2" PRIX64, static_cast<uint64_t>(value));
  return std::to_string(value);
}

// Design captions and widths (no column narrower than 50 pixels); the name column takes what is
// left. The id column holds the status image and three digits. The bars are scaled to the last
// column: 255 fills it, 253 stops short of it.
constexpr int kMinimumColumnWidth = 50;
// The entries follow the order of TColumn, colId through colBars, so each caption and width lands
// on the column its enum value names.
constexpr TKDTreeFrame::TColumnDesign kColumns[] = {
    {"ID #", 58},
    {"Parameter Name", 100},
    {"Value", 50},
    {"Threshold", 60},
    {"Worst", 50},
    {"Raw", 90},
    {"Value/Threshold", 140},
};

}  // namespace

// The raw value goes through TSMARTRawValue and its SameAs rather than plain ==, so the rule for
// matching a stored raw reference is kept in that type.
bool TSmartNodeData::WatchedChange() const {
  if (!Watched) return false;
  return Value != ReferenceValue || Threshold != ReferenceThreshold || Worst != ReferenceWorst ||
         !TSMARTRawValue::FromAttribute(Raw).SameAs(ReferenceRaw);
}

TfrmSMART::TfrmSMART(QWidget* owner, std::string deviceName)
    : TKDTreeFrame(owner, std::move(deviceName)) {
  // Columns are set up and fitted before any row exists.
  SetUpTable(kColumns, colName, kMinimumColumnWidth);
  FitColumnsToCaptions();
  std::tie(miHex, miClearSMART) =
      AddHexAndAction([this] { miHexClick(); }, [this] { miClearSMARTClick(); });
  connect(miSave, &QAction::triggered, this, [this] { Guarded([this] { miSaveClick(); }); });
  // This call comes last because UpdateView sets miClearSMART's text, which only exists once
  // AddHexAndAction has returned.
  UpdateView();
}

void TfrmSMART::UpdateView() {
  TKDTreeFrame::UpdateView();
  const auto text = [this](const char* key) {
    return Q(LangString(*Language, lng::kSmartFrame, key));
  };
  miClearSMART->setText(text("LNG_UPDATE_DEVICE_FILE"));
  Model->SetColumnCaption(colName, text("LNG_PARAMETER_NAME"));
  Model->SetColumnCaption(colValue, text("LNG_VALUE"));
  Model->SetColumnCaption(colThreshold, text("LNG_THRESHOLD"));
  Model->SetColumnCaption(colWorst, text("LNG_WORST"));
  Model->SetColumnCaption(colRaw, text("LNG_RAW"));
  Model->SetColumnCaption(colBars, text("LNG_VALUE_THRESH"));

  // The lambda runs only when the device can be shown; its result is checked below for the busy
  // case.
  const auto shown = WithShownDevice<TKDDevice>(Devices, DeviceName, [this](TKDDevice& drive) {
    const TTaggedLines lines = drive.GetSmartLines();
    // The reference values come from the drive's device file, read once for the whole table.
    // Without a device file every reference is the current number: no markers.
    std::optional<TLanguageSnapshot> file;
    // The device file is reopened by name into a fresh TKDIniFile once per refresh. A drive
    // without one leaves `file` empty, so every lookup yields "".
    if (const TKDIniFile* devFile = drive.DevFile()) {
      file.emplace(std::make_unique<TKDIniFile>(devFile->FileName()));
    }
    const auto stored = [&](const std::string& section, const char* key) {
      return file ? file->Text(section, key, "") : std::string();
    };
    // A missing or unparsable entry falls back to the current number, making reference and value
    // equal. For example, a stored "98" with a current 100 gives a reference of 98, while no entry
    // gives 100.
    const auto storedNumber = [&](const std::string& section, const char* key, int32_t current) {
      return ParseInteger(stored(section, key)).value_or(current);
    };
    // The record is built across several lines. Only the raw line puts it into the model, so an
    // attribute's other fields must come before its raw line, and a record without a raw line is
    // never shown.
    size_t row = 0;
    TSmartNodeData r;
    for (const std::string& line : lines) {
      const std::string text(LineText(line));
      switch (LineKind(line)) {
        case kinds::kSmartStatus:
          r.Status = static_cast<uint8_t>(std::stoi(text));
          break;
        case kinds::kSmartId:
          r.Id = std::stoi(text);
          break;
        case kinds::kSmartName:
          r.Name = text;
          break;
        case kinds::kSmartDescription:
          r.Description = text;
          break;
        case kinds::kSmartValue:
          r.Value = std::stoi(text);
          break;
        case kinds::kSmartThreshold:
          r.Threshold = text.empty() ? -1 : std::stoi(text);  // empty: unknown, an empty cell
          break;
        case kinds::kSmartWorst:
          r.Worst = std::stoi(text);
          break;
        case kinds::kSmartRaw: {
          r.Raw = std::stoll(text);
          // Each attribute's references live in a section named by its decimal id, for example
          // "194".
          const std::string section = std::to_string(r.Id);
          r.ReferenceValue = storedNumber(section, DeviceFileKeys::Value, r.Value);
          // An unknown threshold (-1) keeps -1 as its reference without a lookup, so that cell
          // stays empty.
          r.ReferenceThreshold =
              r.Threshold < 0 ? r.Threshold
                              : storedNumber(section, DeviceFileKeys::Threshold, r.Threshold);
          r.ReferenceWorst = storedNumber(section, DeviceFileKeys::Worst, r.Worst);
          const std::optional<int64_t> raw =
              TSMARTRawValue::ParseStored(stored(section, DeviceFileKeys::Raw));
          // With no stored raw reference, the current raw value serves as its own reference.
          r.ReferenceRaw =
              raw ? *raw : static_cast<int64_t>(TSMARTRawValue::FromAttribute(r.Raw).Value());
          // A missing Checked entry reads as 0, so the attribute is not watched.
          r.Watched = storedNumber(section, DeviceFileKeys::Checked, 0) != 0;
          Model->PutRowWithDescription(row, r);
          ++row;
          // The reset makes the next attribute start from defaults rather than inherit this one's
          // fields.
          r = TSmartNodeData();
          break;
        }
        default:
          break;
      }
    }
  });
  // A busy device schedules another full UpdateView. The model is still told to repaint now.
  if (shown == TShownDevice::Busy) ReadAgainLater([this] { UpdateView(); });
  Model->AllChanged();
}

// A child row shows only the attribute's description, in the name column. Top-level number cells
// pair the current number with its reference through SmartCellText.
QString TfrmSMART::GetText(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TSmartNodeData>();
  if (!node.TopLevel()) return column == colName ? Q(d.Description) : QString();
  switch (column) {
    case colId:
      return Q(NumberText(d.Id, HexMode));
    case colName:
      return Q(d.Name);
    case colValue:
      return Q(SmartCellText(d.Value, d.ReferenceValue, HexMode));
    case colThreshold:
      return Q(SmartCellText(d.Threshold, d.ReferenceThreshold, HexMode));
    case colWorst:
      return Q(SmartCellText(d.Worst, d.ReferenceWorst, HexMode));
    case colRaw: {
      // Like the other number cells, a raw value or reference of -1 (in its 32-bit form) stands
      // for "no number" and leaves the cell empty.
      const TSMARTRawValue raw = TSMARTRawValue::FromAttribute(d.Raw);
      if (raw.Low32Signed() == -1 || d.ReferenceRaw == -1) return {};
      return Q(SmartRawCellText(raw, d.ReferenceRaw, HexMode));
    }
    default:
      return {};
  }
}

// The drive's own flag (2) is checked before "below threshold" (1). A normal attribute shows the
// warning image only when a watched number moved, and the ghosted normal image otherwise.
int TfrmSMART::ImageIndex(const TSmartNodeData& d) {
  if (d.Status == 2) return 0;
  if (d.Status == 1) return 1;
  return d.WatchedChange() ? 1 : 3;
}

QIcon TfrmSMART::GetImage(const TKDTreeNode& node, int column) const {
  if (column != colId || !node.TopLevel()) return {};
  return StateTreeImage(ImageIndex(node.As<TSmartNodeData>()));
}

// Only watched top-level rows are coloured. A cell turns green when its text carries a
// parenthesised difference from the reference, which is decided by re-running GetText.
QColor TfrmSMART::GetTextColor(const TKDTreeNode& node, int column) const {
  if (!node.TopLevel() || !node.As<TSmartNodeData>().Watched) return {};
  if (!GetText(node, column).contains('(')) return {};
  return QColor(0, 140, 0);
}

// Hints give the plain current number without its reference. The name cell invites a double click
// only when there is a description to open.
QString TfrmSMART::GetCellHint(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TSmartNodeData>();
  if (!node.TopLevel()) return Q(d.Description);
  switch (column) {
    case colId:
      return Q(NumberText(d.Id, HexMode));
    case colName:
      return d.Description.empty()
                 ? Q(d.Name)
                 : Q(LangString(*Language, lng::kSmartFrame, "LNG_DOUBLE_CLICK_SHOW"));
    case colValue:
      return Q(NumberText(d.Value, HexMode));
    case colThreshold:
      return Q(NumberText(d.Threshold, HexMode));
    case colWorst:
      return Q(NumberText(d.Worst, HexMode));
    case colRaw:
      return Q(NumberText(d.Raw, HexMode));
    default:
      return {};
  }
}

void TfrmSMART::AfterCellPaint(QPainter& painter, const QRect& cell, const TKDTreeNode& node,
                               int column) const {
  if (column != colBars || !node.TopLevel()) return;
  const auto& d = node.As<TSmartNodeData>();
  const int left = cell.left();
  const int top = cell.top();
  const int middle = top + cell.height() / 2;
  const int bottom = top + cell.height();
  // Normalised values run from 0 to 255; 255 reaches the cell's right edge less a margin, and
  // every step of two shows as a pixel.
  const int room = cell.width() - 6;
  const auto bar = [&](int y1, int y2, int value, const QColor& color) {
    // Rounds to the nearest pixel. With a cell 146 wide, room is 140: a value of 255 gives left +
    // 2 + (35700 + 127) / 255 = left + 142, and 128 gives left + 72. The min below keeps a narrow
    // cell's bar inside it.
    const int right = left + 2 + (std::clamp(value, 0, 255) * room + 127) / 255;
    painter.setPen(Qt::black);
    painter.setBrush(color);
    painter.drawRect(QRect(QPoint(left, y1), QPoint(std::min(right, cell.right()), y2 - 1)));
  };
  // The clip stops the rectangle's outline from spilling into neighbouring cells.
  painter.setClipRect(cell);
  // The top half shows the value in green and the bottom half shows the threshold in red.
  bar(top + 1, middle, d.Value, QColor(0, 255, 0));
  if (d.Threshold >= 0) bar(middle + 1, bottom - 1, d.Threshold, QColor(255, 0, 0));  // known
}

void TfrmSMART::miHexClick() {
  HexMode = !HexMode;
  // The action's caption names the mode a click switches to.
  miHex->setText(HexMode ? QStringLiteral("Dec") : QStringLiteral("Hex"));
  // No reread of the drive is needed, since every cell's text is derived from HexMode when it is
  // drawn.
  Model->AllChanged();
}

void TfrmSMART::miClearSMARTClick() {
  if (!AskWarning(LangString(*Language, lng::kSmartFrame, "LNG_UPDATE_DEVICE_FILE_CONFIRM"))) {
    return;
  }
  // Nothing is broadcast when the drive is no longer in the list.
  const bool found = WithLockedDevice<TKDDevice>(
      Devices, DeviceName, [](TKDDevice& drive) { drive.ResetAttributeHistory(); });
  if (found) BroadcastReload();
}

void TfrmSMART::miSaveClick() {
  // The report takes fresh S.M.A.R.T. lines from the drive, not the table's rows.
  SavePageReport(Devices, DeviceName, kSmartReportSuffix, [](TKDReport& report, TKDDevice& drive) {
    report.AddSmartTable(drive.GetSmartLines());
  });
}

}  // namespace kd
