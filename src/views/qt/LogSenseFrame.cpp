/*
 * Shows a drive's log sense parameters as one top-level row per parameter, with its description as
 * a child row. UpdateView turns the drive's tagged lines into row records, GetText, GetImage and
 * GetCellHint format those records for each cell, and HexMode switches the parameter and value
 * columns between hexadecimal and decimal. The constructor fixes the columns and adds the Hex item
 * to the tree menu, and the Save item writes the same lines to a report.
 */
#include "views/qt/LogSenseFrame.h"

#include <QHeaderView>

#include <cinttypes>

#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "gui/PageReports.h"
#include "gui/QtText.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"

namespace kd {

namespace {

// Cuts a UTF-8 text to at most `limit` characters.
std::string Cut(const std::string& text, size_t limit) {
  // Counts UTF-8 lead bytes, so continuation bytes (10xxxxxx) never count. When the lead byte of
  // character number limit+1 turns up, the text is cut just before it. For example, with limit 2
  // and "aéb", the 'b' at byte 3 is the third lead byte, so the result is "aé" and the é is never
  // split.
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == limit) {
      return text.substr(0, i);
    }
  }
  return text;
}

// In hex mode the value is upper-case hexadecimal with at least hexDigits digits, zero-padded and
// ending in "h": 13 with 2 digits gives "0Dh", and 1 with 4 digits gives "0001h".
std::string Number(int64_t value, bool hexMode, int hexDigits) {
  if (hexMode) return Format("%.*" PRIX64 "h", hexDigits, static_cast<uint64_t>(value));
  return std::to_string(value);
}

}  // namespace

TfrmLogSense::TfrmLogSense(QWidget* owner, std::string deviceName)
    : TKDTreeFrame(owner, std::move(deviceName)) {
  Model->SetColumns({QStringLiteral("Page #"), QStringLiteral("Param #"), QStringLiteral("Descr"),
                     QStringLiteral("Value"), QStringLiteral("Raw")});
  QHeaderView* header = vstStringTree->header();
  header->setMinimumSectionSize(50);
  // The bytes column takes the spare width: eight bytes of a counter fit beside a 250-pixel name.
  const int widths[colCount] = {60, 60, 250, 80, 10};
  // The widths are applied before the last column is set to stretch, so that column first takes
  // the 10 pixels given here.
  for (int i = 0; i < colCount; ++i) header->resizeSection(i, widths[i]);
  header->setSectionResizeMode(colRaw, QHeaderView::Stretch);
  FitColumnsToCaptions();
  vstStringTree->setRootIsDecorated(false);
  vstStringTree->setIndentation(0);

  pmTreeMenu->addSeparator();
  miHex = pmTreeMenu->addAction(QStringLiteral("Hex"));
  // The menu item's caption names the mode a click switches to.
  connect(miHex, &QAction::triggered, this, [this] { miHexClick(); });
  connect(miSave, &QAction::triggered, this, [this] { Guarded([this] { miSaveClick(); }); });
  UpdateView();
}

void TfrmLogSense::UpdateView() {
  TKDTreeFrame::UpdateView();
  // The lambda only runs when the drive is found and free. A busy drive is read again later.
  const auto shown = WithShownDevice<TKDDevice>(Devices, DeviceName, [this](TKDDevice& drive) {
    const auto text = [this](const char* key) {
      return Q(LangString(*Language, lng::kLogSenseFrame, key));
    };
    // The captions are set on every refresh, so a language change shows up here too.
    Model->SetColumnCaption(colPage, text("LNG_PAGE"));
    Model->SetColumnCaption(colParameter, text("LNG_PARAMETER_CODE"));
    Model->SetColumnCaption(colName, text("LNG_PARAMETER_NAME"));
    Model->SetColumnCaption(colValue, text("LNG_VALUE"));
    Model->SetColumnCaption(colRaw, text("LNG_RAW"));
    const TTaggedLines lines = drive.GetLogSenseLines();
    size_t row = 0;
    TLogNodeData r;
    // The fields of a parameter arrive one tagged line at a time and build up in r. A raw-text
    // line closes the parameter: its row is written and r starts over. A field that is missing for
    // a parameter keeps its default value. Lines of any other kind are skipped.
    for (const std::string& line : lines) {
      const std::string text(LineText(line));
      switch (LineKind(line)) {
        case kinds::kLogPage:
          r.PageCode = std::stoi(text);
          break;
        case kinds::kLogParameter:
          r.ParameterCode = std::stoi(text);
          break;
        case kinds::kLogName:
          r.Name = Cut(text, 255);
          break;
        case kinds::kLogDescription:
          r.Description = Cut(text, 1024);
          break;
        case kinds::kLogStatus:
          r.Status = std::stoi(text);
          break;
        case kinds::kLogValue:
          r.Value = std::stoll(text);
          break;
        case kinds::kLogRawText: {
          r.RawText = Cut(text, 1024);
          Model->PutRowWithDescription(row, r);
          ++row;
          r = TLogNodeData();
          break;
        }
        default:
          break;
      }
    }
  });
  if (shown == TShownDevice::Busy) ReadAgainLater([this] { UpdateView(); });
  // Runs even when the drive was not shown, so the view always repaints.
  Model->AllChanged();
}

QString TfrmLogSense::GetText(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TLogNodeData>();
  // Child rows are description rows. They show the text only in the name column, which is the
  // multi-line column.
  if (!node.TopLevel()) return column == colName ? Q(d.Description) : QString();
  switch (column) {
    case colPage:
      // Page codes are known by their hexadecimal form (0Dh, 2Fh), whatever the number mode.
      return Q(Number(d.PageCode, true, 2));
    case colParameter:
      return Q(Number(d.ParameterCode, HexMode, 4));
    case colName:
      return Q(d.Name);
    case colValue:
      // A negative value marks a value longer than four bytes. Its bytes appear only in the raw
      // column.
      return d.Value < 0 ? QStringLiteral("RAW") : Q(Number(d.Value, HexMode, 2));
    case colRaw:
      return Q(d.RawText);
    default:
      return {};
  }
}

QIcon TfrmLogSense::GetImage(const TKDTreeNode& node, int column) const {
  if (column != colPage || !node.TopLevel()) return {};
  // Status 2 gets the danger image. Every other status gets the normal one, and only in the page
  // column of parameter rows.
  return node.As<TLogNodeData>().Status == 2 ? TreeImage(TTreeImage::tiDanger)
                                             : TreeImage(TTreeImage::tiNormal);
}

QString TfrmLogSense::GetCellHint(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TLogNodeData>();
  if (!node.TopLevel()) return Q(d.Description);
  // When a parameter has a description, the name hint tells the user to double-click to see it.
  if (column == colName) {
    return d.Description.empty()
               ? Q(d.Name)
               : Q(LangString(*Language, lng::kLogSenseFrame, "LNG_DOUBLE_CLICK_SHOW"));
  }
  // Any other cell's hint repeats its text, so cut-off cells can still be read in full.
  return GetText(node, column);
}

void TfrmLogSense::miHexClick() {
  HexMode = !HexMode;
  miHex->setText(HexMode ? QStringLiteral("Dec") : QStringLiteral("Hex"));
  // GetText reads HexMode on every call, so a repaint is enough. The page column is not affected.
  Model->AllChanged();
}

void TfrmLogSense::miSaveClick() {
  SavePageReport(Devices, DeviceName, kLogSenseReportSuffix,
                 [](TKDReport& report, TKDDevice& drive) {
                   report.AddLogSenseTable(drive.GetLogSenseLines());
                 });
}

}  // namespace kd
