/*
 * Fills the NVMe health table of one drive and answers the tree's questions about each cell.
 * UpdateView takes the drive and writes one row per health value. Each row holds its readable
 * text, its hint, the reference and watch flag from the drive's device file, and its status. One
 * row per temperature sensor follows, then the model is told that everything changed and the
 * columns are refitted. GetText, GetImage, GetTextColor and GetCellHint read those stored rows
 * back, with HexMode deciding the base of the number column. The hex command flips HexMode and
 * repaints; the reference command resets the drive's history and makes every view reload.
 */
#include "views/qt/NVMeHealthFrame.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <clocale>
#include <cstdio>

#include "device_model/DeviceList.h"
#include "foundation/LanguageFormat.h"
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
#include "monitor/NVMeState.h"
#include "report/NVMeLines.h"

namespace kd {

namespace {

using TWide = unsigned __int128;

// Joins the two 64-bit halves into one native 128-bit number so that comparing and subtracting can
// be done directly.
TWide Wide(const TUInt128& v) {
  return (TWide{v.High} << 64) | v.Low;
}

// Splits back: the cast keeps the low 64 bits and the shift gives the high ones, handed over low
// half first.
TUInt128 Narrow(TWide v) {
  return TUInt128{static_cast<uint64_t>(v), static_cast<uint64_t>(v >> 64)};
}

// A number in decimal, or in upper-case hexadecimal with at least two digits.
std::string NumberText(const TUInt128& value, bool hexMode) {
  if (!hexMode) return value.ToDecimal();
  char text[40];
  if (value.High != 0) {
    // A non-zero high half is printed unpadded and the low half padded to sixteen digits, so 2^64
    // gives "10000000000000000".
    std::snprintf(text, sizeof text, "%llX%016llX", static_cast<unsigned long long>(value.High),
                  static_cast<unsigned long long>(value.Low));
  } else {
    // A precision on an integer conversion sets the minimum digit count: 5 gives "05", 300 gives
    // "12C".
    std::snprintf(text, sizeof text, "%.2llX", static_cast<unsigned long long>(value.Low));
  }
  return text;
}

// Bytes in decimal units with one decimal and the locale's separator: "6.3 TB", "512 GB".
std::string ByteSizeText(long double bytes, const TLanguageText& lang) {
  // Terabytes from 10^12 bytes up, gigabytes below: 6.3e12 bytes give "6.3 TB", 5.12e11 bytes give
  // "512 GB".
  const bool tera = bytes >= 1e12L;
  const long double amount = bytes / (tera ? 1e12L : 1e9L);
  char text[64];
  std::snprintf(text, sizeof text, "%.1Lf", amount);
  std::string number = text;
  // A trailing ".0" is dropped, so "512.0" becomes "512" while "6.3" stays.
  if (number.size() > 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  const lconv* conventions = std::localeconv();
  if (conventions && conventions->decimal_point && *conventions->decimal_point) {
    if (const auto dot = number.find('.'); dot != std::string::npos) {
      number.replace(dot, 1, conventions->decimal_point);
    }
  }
  // The unit word comes from the NVMe language section, or "Error" when the key is missing.
  return number + " " +
         lang(std::string(lng::kNvme), tera ? "LNG_NVME_TERABYTE" : "LNG_NVME_GIGABYTE", "Error");
}

// Placeholder captions and starting widths of the three columns; UpdateView puts in the language's
// captions.
constexpr TKDTreeFrame::TColumnDesign kColumns[] = {
    {"Health value", 300},
    {"Value", 150},
    {"Number", 110},
};

}  // namespace

TfrmNVMeHealth::TfrmNVMeHealth(QWidget* owner, std::string deviceName)
    : TKDTreeFrame(owner, std::move(deviceName)) {
  SetUpTable(kColumns, colName, 60);
  std::tie(miHex, miStoreReference) =
      AddHexAndAction([this] { miHexClick(); }, [this] { miStoreReferenceClick(); });
  connect(miSave, &QAction::triggered, this, [this] { Guarded([this] { miSaveClick(); }); });
  // Fills the table at once rather than waiting for the first refresh.
  UpdateView();
}

void TfrmNVMeHealth::UpdateView() {
  TKDTreeFrame::UpdateView();
  // Adapts the language object to the three-argument lookup that NVMeHealthValueText and
  // ByteSizeText take.
  const TLanguageText lang = [this](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    return Language->ReadString(section, key, fallback);
  };
  const std::string section(lng::kNvme);
  const auto text = [&](const std::string& key) { return lang(section, key, "Error"); };
  // This command's caption is read from the S.M.A.R.T. page's section, not the NVMe one.
  miStoreReference->setText(Q(LangString(*Language, lng::kSmartFrame, "LNG_UPDATE_DEVICE_FILE")));
  Model->SetColumnCaption(colName, Q(text("LNG_NVME_COLUMN_NAME")));
  Model->SetColumnCaption(colValue, Q(text("LNG_NVME_COLUMN_VALUE")));
  Model->SetColumnCaption(colNumber, Q(text("LNG_NVME_COLUMN_NUMBER")));

  // Runs the lambda with the drive held; the result is Busy when the drive could not be taken now.
  const auto shown = WithShownDevice<TKDDevice>(Devices, DeviceName, [&](TKDDevice& drive) {
    const TNVMeData& nvme = drive.NVMe();
    // Without a valid health log no row is written.
    if (!nvme.Health.Valid) return;
    // The reference comes from the drive's device file, read once for the whole table.
    std::optional<TLanguageSnapshot> file;
    // A drive without a device file gets no reference, so none of its rows count as changed or
    // watched.
    if (const TKDIniFile* devFile = drive.DevFile()) {
      file.emplace(std::make_unique<TKDIniFile>(devFile->FileName()));
    }
    const TNVMeJudgeInput judge = drive.NVMeJudgeInput(nullptr);
    // The row index runs on across both loops, so sensor rows follow the health values.
    size_t row = 0;
    for (const TNVMeHealthValue& v : NVMeHealthValues(nvme.Health)) {
      TNVMeHealthNodeData r;
      r.Key = v.Key;
      r.Name = text("LNG_NVME_" + r.Key);
      r.Description = lang(section, "LNG_NVME_" + r.Key + "_CAPTION", "");
      r.Value = v.Value;
      r.ValueText = NVMeHealthValueText(v, lang);
      // The data-unit counters are shown as a size in TB or GB, and the value's own text moves to
      // the hint.
      if (r.Key == "DATA_UNITS_READ" || r.Key == "DATA_UNITS_WRITTEN") {
        // The 128-bit count becomes High × 2^64 + Low in long double before the multiplication by
        // the unit size, so counts beyond 64 bits still give a size.
        const long double bytes =
            (static_cast<long double>(v.Value.High) * 18446744073709551616.0L +
             static_cast<long double>(v.Value.Low)) *
            static_cast<long double>(kNVMeDataUnitBytes);
        r.ValueText = ByteSizeText(bytes, lang);
        r.ValueHint = NVMeHealthValueText(v, lang);
      } else if (r.Key == "TEMPERATURE") {
        // The temperature's number is in kelvin; the hint shows it as, for example, "311 K".
        r.ValueHint = v.Value.ToDecimal() + " K";
      }
      if (file) {
        // The reference sits in the section "NVME <key>", e.g. "NVME TEMPERATURE".
        const std::string stored = "NVME " + r.Key;
        r.Reference = TUInt128::FromDecimal(file->Text(stored, DeviceFileKeys::Value, ""));
        // A missing or unreadable Checked entry counts as 0, so the value is not watched.
        r.Watched = ParseInteger(file->Text(stored, DeviceFileKeys::Checked, "")).value_or(0) != 0;
      }
      r.Status = NVMeValueStatus(judge, r.Key);
      Model->PutRowWithDescription(row++, r);
    }
    // The sensors the drive has, without a reference.
    const std::string sensor = text("LNG_NVME_SENSOR");
    for (size_t i = 0; i < nvme.Health.SensorTemperatureK.size(); ++i) {
      const uint16_t kelvin = nvme.Health.SensorTemperatureK[i];
      // A sensor reading 0 K is left out, but the numbering follows the slot: sensor 3 is still
      // called 3 when sensor 2 is absent.
      if (kelvin == 0) continue;
      TNVMeHealthNodeData r;
      try {
        // If the language text cannot be formatted with the number, the plain text is used as the
        // name.
        r.Name = FormatLanguageText(sensor, {int64_t(i + 1)});
      } catch (const std::exception&) {
        r.Name = sensor;
      }
      r.Description = lang(section, "LNG_NVME_SENSOR_CAPTION", "");
      // The reading goes into the low half; Reference stays empty, so sensor rows are never marked
      // changed.
      r.Value = TUInt128{kelvin, 0};
      // Formatted as a temperature, so a sensor reads like the drive's own temperature row.
      r.ValueText = NVMeHealthValueText({"TEMPERATURE", r.Value, false}, lang);
      r.ValueHint = std::to_string(kelvin) + " K";
      Model->PutRowWithDescription(row++, r);
    }
  });
  // A busy drive is read again later; the model is still told to repaint now with the rows it
  // holds.
  if (shown == TShownDevice::Busy) ReadAgainLater([this] { UpdateView(); });
  Model->AllChanged();
  FitValueColumns();
}

void TfrmNVMeHealth::FitValueColumns() {
  // Each column takes the widest of its caption plus 24 pixels and its cells plus 16, and at least
  // 60. Only top-level rows are measured; the name column is left alone.
  const QFontMetrics metrics(vstStringTree->font());
  QHeaderView* header = vstStringTree->header();
  for (const int column : {colValue, colNumber}) {
    int width = metrics.horizontalAdvance(
                    Model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                24;
    for (const auto& node : Model->Root().Children) {
      width = std::max(width, metrics.horizontalAdvance(GetText(*node, column)) + 16);
    }
    header->resizeSection(column, std::max(width, 60));
  }
}

std::string TfrmNVMeHealth::NumberCellText(const TNVMeHealthNodeData& d, bool hexMode) {
  std::string text = NumberText(d.Value, hexMode);
  // Without a reference that differs, the number stands alone.
  if (!d.Changed()) return text;
  // The difference is computed in 128 bits, the smaller subtracted from the larger so it never
  // wraps: value 6 against reference 4 gives "6 (+2)", 4 against 6 gives "4 (-2)".
  const TWide value = Wide(d.Value);
  const TWide reference = Wide(*d.Reference);
  const bool up = value > reference;
  const TUInt128 difference = Narrow(up ? value - reference : reference - value);
  return text + (up ? " (+" : " (-") + NumberText(difference, hexMode) + ")";
}

QString TfrmNVMeHealth::GetText(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TNVMeHealthNodeData>();
  // Child rows carry the description, in the name column only.
  if (!node.TopLevel()) return column == colName ? Q(d.Description) : QString();
  switch (column) {
    case colName:
      return Q(d.Name);
    case colValue:
      return Q(d.ValueText);
    case colNumber:
      return Q(NumberCellText(d, HexMode));
    default:
      return {};
  }
}

int TfrmNVMeHealth::ImageIndex(const TNVMeHealthNodeData& d) {
  // The status wins over the watch mark; a watched value that changed otherwise shows the warning
  // image.
  if (d.Status == 2) return 0;
  if (d.Status == 1) return 1;
  return d.Watched && d.Changed() ? 1 : 3;
}

QIcon TfrmNVMeHealth::GetImage(const TKDTreeNode& node, int column) const {
  if (column != colName || !node.TopLevel()) return {};
  return StateTreeImage(ImageIndex(node.As<TNVMeHealthNodeData>()));
}

QColor TfrmNVMeHealth::GetTextColor(const TKDTreeNode& node, int column) const {
  if (!node.TopLevel() || column != colNumber) return {};
  const auto& d = node.As<TNVMeHealthNodeData>();
  // Only watched values that changed are coloured green, and only in the number column.
  if (!d.Watched || !d.Changed()) return {};
  return QColor(0, 140, 0);
}

QString TfrmNVMeHealth::GetCellHint(const TKDTreeNode& node, int column) const {
  const auto& d = node.As<TNVMeHealthNodeData>();
  // Child rows hint their description in every column.
  if (!node.TopLevel()) return Q(d.Description);
  switch (column) {
    case colName:
      return Q(d.Description.empty() ? d.Name : d.Description);
    case colValue:
      return Q(d.ValueHint.empty() ? d.ValueText : d.ValueHint);
    case colNumber:
      return Q(d.Reference && d.Changed() ? NumberCellText(d, HexMode)
                                          : NumberText(d.Value, HexMode));
    default:
      return {};
  }
}

void TfrmNVMeHealth::miHexClick() {
  HexMode = !HexMode;
  // The caption names the base that the next click switches to.
  miHex->setText(HexMode ? QStringLiteral("Dec") : QStringLiteral("Hex"));
  // Every cell repaints in the new base, and the columns are refitted because hexadecimal texts
  // have other widths.
  Model->AllChanged();
  FitValueColumns();
}

void TfrmNVMeHealth::miStoreReferenceClick() {
  // Nothing changes unless the warning is confirmed.
  if (!AskWarning(LangString(*Language, lng::kNvme, "LNG_NVME_STORE_REFERENCE_CONFIRM"))) return;
  const bool found = WithLockedDevice<TKDDevice>(
      Devices, DeviceName, [](TKDDevice& drive) { drive.ResetAttributeHistory(); });
  if (found) BroadcastReload();
}

void TfrmNVMeHealth::miSaveClick() {
  // Writes the drive's health lines as an identify-style table into the page report under the
  // health suffix.
  SavePageReport(Devices, DeviceName, kNVMeHealthReportSuffix,
                 [](TKDReport& report, TKDDevice& drive) {
                   report.AddIdentifyTable(drive.GetNVMeHealthLines());
                 });
}

}  // namespace kd
