/*
 * Builds a drive's overview page: a status picture, a general-information box, a current-state box
 * and a health box. TTabbedLabel measures its TAB-separated text into columns and paints each cell
 * at its column's left edge. UpdateView fills every label from the drive and then calls
 * PlaceBoxes, which sizes the boxes from the label widths and anchors them to the frame's right
 * and bottom edges. Resizing only places the boxes again.
 */
#include "views/qt/MainDeviceFrame.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "foundation/LanguageFormat.h"
#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "gui/Messages.h"
#include "gui/QtText.h"
#include "monitor/DeviceLookup.h"
#include "monitor/KDDevice.h"
#include "monitor/LanguageSnapshot.h"
#include "monitor/NVMeState.h"
#include "views/qt/OverviewText.h"

namespace kd {

// ---- TTabbedLabel

namespace {
// The gap added after each column: a column's left edge is the previous one plus its width plus
// this gap.
constexpr int kColumnGap = 10;
}

TTabbedLabel::TTabbedLabel(QWidget* parent) : QWidget(parent) {}

void TTabbedLabel::setText(const QString& text) {
  // Lines is empty only before the first layout, because even an empty text lays out one empty
  // line. So the first call always lays out, and later calls with the same text do nothing.
  if (text == Text && !Lines.empty()) return;
  Text = text;
  Layout();
}

void TTabbedLabel::SetMinFirstColumn(int width) {
  if (width == MinFirstColumn) return;
  MinFirstColumn = width;
  Layout();
}

int TTabbedLabel::FirstColumnWidth() const {
  return ColumnLefts.size() > 1 ? ColumnLefts[1] : 0;
}

void TTabbedLabel::Layout() {
  Lines.clear();
  QString text = Text;
  // Dropping every '\r' accepts both "\r\n" and "\n\r", and dropping one trailing '\n' keeps a
  // final line end from adding an empty line.
  text.remove('\r');
  if (text.endsWith('\n')) text.chop(1);
  const QFontMetrics metrics(font());
  std::vector<int> widths;
  for (const QString& line : text.split('\n')) {
    // A run of TABs is one column step.
    QStringList cells;
    QString cell;
    for (int i = 0; i < line.size(); ++i) {
      if (line[i] == '\t') {
        cells << cell;
        cell.clear();
        while (i + 1 < line.size() && line[i + 1] == '\t') ++i;
      } else {
        cell += line[i];
      }
    }
    cells << cell;
    // The last cell of a line is left out, so a long last cell never widens a column.
    for (int c = 0; c + 1 < cells.size(); ++c) {
      if (widths.size() <= static_cast<size_t>(c)) widths.resize(static_cast<size_t>(c) + 1, 0);
      widths[static_cast<size_t>(c)] =
          std::max(widths[static_cast<size_t>(c)], metrics.horizontalAdvance(cells[c]));
    }
    Lines.push_back(cells);
  }
  // ColumnLefts[1] is widths[0] plus the gap, so the first column ends up at least MinFirstColumn
  // wide. A minimum of 0 leaves the measured width as it is.
  if (!widths.empty()) widths[0] = std::max(widths[0], MinFirstColumn - kColumnGap);
  ColumnLefts.assign(1, 0);
  // For example, widths {80, 40} give left edges {0, 90, 140}. With MinFirstColumn 120, widths[0]
  // becomes 110 and the edges become {0, 120, 170}.
  for (const int w : widths) ColumnLefts.push_back(ColumnLefts.back() + w + kColumnGap);
  // The label is as wide as the furthest right end of any line's last cell, measured from that
  // cell's column edge.
  int width = 0;
  for (const QStringList& cells : Lines) {
    const int c = static_cast<int>(cells.size()) - 1;
    const int left =
        c < static_cast<int>(ColumnLefts.size()) ? ColumnLefts[static_cast<size_t>(c)] : 0;
    width = std::max(width, left + metrics.horizontalAdvance(cells.back()));
  }
  Size = QSize(width, metrics.lineSpacing() * static_cast<int>(Lines.size()));
  // Resizing the widget itself makes width() and height() valid at once for PlaceBoxes and for the
  // box heights set in UpdateView.
  resize(Size);
  updateGeometry();
  update();
}

QSize TTabbedLabel::sizeHint() const {
  return Size;
}

void TTabbedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics(font());
  // Each line's baseline is one line spacing below the previous one, starting at the font's
  // ascent, which matches the height worked out in Layout.
  int y = metrics.ascent();
  for (const QStringList& cells : Lines) {
    for (int c = 0; c < cells.size(); ++c) {
      const int left = c < static_cast<int>(ColumnLefts.size())
                           ? ColumnLefts[static_cast<size_t>(c)]
                           : ColumnLefts.back();
      painter.drawText(left, y, cells[c]);
    }
    y += metrics.lineSpacing();
  }
}

void TTabbedLabel::changeEvent(QEvent* event) {
  // Column widths depend on the font, so a font or style change measures everything again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Layout();
  QWidget::changeEvent(event);
}

// ---- TfrmMainDeviceFrame

namespace {

constexpr int kBoxMargin = 30;
constexpr int kInfoBoxWidth = 273;
constexpr int kHealthBoxWidth = 233;
constexpr int kLabelLeft = 8;
constexpr int kGeneralBoxTop = 32;

}  // namespace

TfrmMainDeviceFrame::TfrmMainDeviceFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  // The geometries below are starting values. PlaceBoxes moves and widens the boxes to fit the
  // frame.
  FillParent = true;
  imgHDDStatus = new QLabel(this);
  imgHDDStatus->setGeometry(32, 32, 205, 160);
  imgHDDStatus->setAlignment(Qt::AlignCenter);

  sgbGeneralInfo = new QGroupBox(this);
  sgbGeneralInfo->setGeometry(0, kGeneralBoxTop, 273, 105);
  slblGeneralInfo = new TTabbedLabel(sgbGeneralInfo);
  slblGeneralInfo->move(8, 24);

  sgbCurrentInfo = new QGroupBox(this);
  sgbCurrentInfo->resize(273, 78);
  slblTemperature = new TTabbedLabel(sgbCurrentInfo);
  slblTemperature->move(8, 24);
  slblLifeTime = new TTabbedLabel(sgbCurrentInfo);
  slblLifeTime->move(8, 48);

  sgbSMARTState = new QGroupBox(this);
  sgbSMARTState->setGeometry(32, 0, kHealthBoxWidth, 76);
  slblSMARTState = new QLabel(sgbSMARTState);
  slblSMARTState->setGeometry(8, 24, 217, 41);
  slblSMARTState->setWordWrap(true);
  slblSMARTState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  for (QGroupBox* box : {sgbGeneralInfo, sgbCurrentInfo, sgbSMARTState}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }
  // A status picture that cannot be loaded is reported; the page still shows its texts.
  Guarded([this] { UpdateView(); });
  sgbGeneralInfo->show();
  sgbCurrentInfo->show();
  sgbSMARTState->show();
}

void TfrmMainDeviceFrame::ArrangeControls() {
  // Runs after the constructor has filled and shown the boxes, while the frame itself is still
  // hidden: it only places them.
  PlaceBoxes();
}

void TfrmMainDeviceFrame::resizeEvent(QResizeEvent* event) {
  TKDDeviceFrame::resizeEvent(event);
  PlaceBoxes();
}

void TfrmMainDeviceFrame::PlaceBoxes() {
  // The two information boxes share their left edge and width: 273 pixels, or wider when a
  // text needs it (a long model name or mount point), but never over the status picture.
  const int needed =
      std::max({slblGeneralInfo->width(), slblTemperature->width(), slblLifeTime->width()}) +
      2 * kLabelLeft;
  const int room = width() - kBoxMargin - (imgHDDStatus->x() + imgHDDStatus->width() + 12);
  const int boxWidth = std::max(kInfoBoxWidth, std::min(needed, room));
  sgbGeneralInfo->resize(boxWidth, sgbGeneralInfo->height());
  sgbCurrentInfo->resize(boxWidth, sgbCurrentInfo->height());
  // The boxes keep their distance to the right and bottom edges.
  const int left = width() - boxWidth - kBoxMargin;
  // The bottom margin equals the general box's top margin of 32.
  const int currentTop = height() - kGeneralBoxTop - sgbCurrentInfo->height();
  sgbGeneralInfo->move(left, kGeneralBoxTop);
  sgbCurrentInfo->move(left, currentTop);
  // The health box beside the current state box gives way to it (its text wraps), keeping a
  // gap between them.
  const int healthWidth = std::clamp(left - 16 - sgbSMARTState->x(), 150, kHealthBoxWidth);
  // The box is 35 pixels taller than its text (24 above it and 11 below) and at least 76 tall. Its
  // top lines up with the current-state box.
  const int textHeight = std::max(41, slblSMARTState->heightForWidth(healthWidth - 16));
  slblSMARTState->setGeometry(8, 24, healthWidth - 16, textHeight);
  sgbSMARTState->setGeometry(sgbSMARTState->x(), currentTop, healthWidth,
                             std::max(76, textHeight + 35));
}

const char* TfrmMainDeviceFrame::StatusPictureFile(int state) {
  switch (state) {
    // All three warning-type states share one picture. Any other value, including -1, gets the
    // "None" picture.
    case dsGood:
      return "StatusIcons/Ok.ico";
    case dsWarning:
    case dsHighTemperature:
    case dsParameterChanged:
      return "StatusIcons/Warning.ico";
    case dsDanger:
      return "StatusIcons/Danger.ico";
    default:
      return "StatusIcons/None.ico";
  }
}

const char* TfrmMainDeviceFrame::StatusTextKey(int state) {
  switch (state) {
    case dsGood:
      return "LNG_DEVICE_STATUS_GOOD";
    case dsWarning:
      return "LNG_DEVICE_STATUS_WARNING";
    case dsDanger:
      return "LNG_DEVICE_STATUS_DANGER";
    case dsHighTemperature:
      return "LNG_DEVICE_STATUS_HIGH_TEMPERATURE";
    case dsParameterChanged:
      return "LNG_DEVICE_STATUS_PARAMETER_CHANGED";
    default:
      return "LNG_DEVICE_STATUS_NOT_SUPPORTED";
  }
}

std::string TfrmMainDeviceFrame::NVMeHealthText(TKDDevice& drive, int state,
                                                const std::string& stateText) const {
  const auto nvme = [this](const std::string& key) {
    return LangString(*Language, lng::kNvme, key);
  };
  // The judgement input is fetched for every state, but only the high-temperature case uses it.
  const TNVMeJudgeInput input = drive.NVMeJudgeInput(nullptr);
  switch (state) {
    case dsWarning:
    case dsDanger:
      // When no part of the health log is named, the text falls back to the state text alone.
      if (const char* key = NVMeReasonKey(drive.NVMe().Health)) {
        return stateText + "\n" + nvme(key);
      }
      break;
    case dsHighTemperature:
      if (const char* key = NVMeHotReasonKey(input)) {
        const std::string text = nvme(key);
        // Only the general "hot" text takes a number: the warning temperature, converted from
        // kelvin to Celsius (343 K gives 70). Any other hot-reason text is added as it is.
        if (std::string_view(key) != "LNG_NVME_REASON_HOT") return stateText + "\n" + text;
        try {
          return stateText + "\n" +
                 FormatLanguageText(text, {int64_t{input.WarningTemperatureK} - 273});
        } catch (const std::exception&) {
          // When the language text cannot be formatted with that number, only the state is shown.
          return stateText;
        }
      }
      break;
    case dsParameterChanged: {
      // Which of the watched values changed, instead of the attribute text.
      std::string names;
      for (const std::string& key : drive.ChangedNVMeValues()) {
        names += (names.empty() ? "" : ", ") + nvme("LNG_NVME_" + key);
      }
      // The state text is replaced here, not added to. The changed value names follow on one line,
      // separated by commas.
      return nvme("LNG_NVME_STATUS_CHANGED") + (names.empty() ? "" : "\n" + names);
    }
    default:
      break;
  }
  return stateText;
}

void TfrmMainDeviceFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  const auto shown = WithShownDevice<TKDDevice>(Devices, DeviceName, [this](TKDDevice& drive) {
    const TWordOf word = [this](const std::string& key) {
      return LangString(*Language, lng::kMainDeviceFrame, key);
    };
    sgbGeneralInfo->setTitle(Q(word("LNG_GENERAL_INFO")));

    TInfoSource source;
    source.Vendor = drive.GetVendor();
    source.Model = drive.GetModel();
    source.SerialNumber = drive.GetSerialNumber();
    source.Revision = drive.GetRevision();
    source.SectorCount = drive.GetSectorCount();
    // The general information is gathered into one source record, and BuildInfoLines turns it into
    // text in the page's language.
    source.BlockSize = drive.GetBlockSize();
    // An NVMe namespace: its whole size in blocks of its formatted LBA size (the device's sector
    // count stops at 2^32).
    if (drive.IsNVMe() && drive.NVMe().NamespaceValid && drive.NVMe().Namespace.BlockSize() != 0) {
      source.SectorCount = drive.NVMe().Namespace.Size;
      source.BlockSize = drive.NVMe().Namespace.BlockSize();
    }
    source.VolumesValid = drive.Volumes().Valid();
    for (int i = 0; i < drive.Volumes().Count(); ++i) {
      const TVolumeRecord& v = drive.Volumes().Items(i);
      source.Volumes.push_back({v.RootName, v.TotalSectors, v.FileSystem});
    }
    std::vector<std::string> lines = BuildInfoLines(source, word);
    AlignInfoLines(lines);
    std::string info;
    for (const std::string& line : lines) info += line;
    slblGeneralInfo->setText(Q(info));
    // The box grows with the label: 24 pixels above it and 6 below.
    sgbGeneralInfo->resize(sgbGeneralInfo->width(), slblGeneralInfo->height() + 30);

    sgbCurrentInfo->setTitle(Q(word("LNG_CURRENT_INFO")));
    // A value below 1, for either the temperature or the hours, is shown as not available.
    const int temperature = drive.GetTemperature();
    slblTemperature->setText(Q(
        word("LNG_TEMPERATURE") + ": \t\t" +
        (temperature < 1 ? word("LNG_NOT_AVAILABLE") : std::to_string(temperature) + "\u00B0 C")));
    const int hours = drive.GetPowerOnHours();
    slblLifeTime->setText(Q(word("LNG_LIFETIME") + ": \t\t" +
                            (hours < 1 ? word("LNG_NOT_AVAILABLE") : FormatLifetime(hours, word))));
    // The two lines share their label column.
    slblTemperature->SetMinFirstColumn(0);
    slblLifeTime->SetMinFirstColumn(0);
    const int column =
        std::max(slblTemperature->FirstColumnWidth(), slblLifeTime->FirstColumnWidth());
    slblTemperature->SetMinFirstColumn(column);
    slblLifeTime->SetMinFirstColumn(column);
    // The label widths have just changed, and PlaceBoxes derives the box width from them.
    PlaceBoxes();

    sgbSMARTState->setTitle(Q(word("LNG_DEVICE_STATUS")));
    TLanguageSnapshot language;
    const TDriveVerdict verdict = drive.Judge(nullptr, language.Lookup());
    const int state = verdict.State;
    // Saved before the picture is loaded, so the state is kept even when loading fails.
    ShownState = state;
    // The state, why (a danger, warning or missing judgement names its cause), and whether the
    // drive was left asleep.
    std::string health = word(StatusTextKey(state));
    const bool named = verdict.Health == TDriveHealth::Warning ||
                       verdict.Health == TDriveHealth::Danger ||
                       verdict.Health == TDriveHealth::NotJudged;
    if (drive.IsNVMe()) {
      health = NVMeHealthText(drive, state, health);
    } else if (named && !verdict.Reason.empty() && !verdict.Standby) {
      health += "\n" + (verdict.LocalReason.empty() ? verdict.Reason : verdict.LocalReason);
    }
    if (verdict.Health == TDriveHealth::Standby) {
      health += "\n" + word("LNG_DEVICE_STANDBY_NOT_READ");
    } else if (verdict.Standby) {
      health += "\n" + word("LNG_DEVICE_IN_STANDBY");
    }
    slblSMARTState->setText(Q(health));
    // Placed again because the health text's height decides the health box's height.
    PlaceBoxes();
    const std::string picture = ProgramDirectory() + StatusPictureFile(state);
    QPixmap pixmap(Q(picture));
    // The exception ends the refresh after every text has been set. The constructor's Guarded call
    // reports it.
    if (pixmap.isNull()) throw EKDError(Format("Cannot load the picture %s", picture.c_str()));
    imgHDDStatus->setPixmap(
        pixmap.scaled(imgHDDStatus->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  });
  // A busy drive is read again later. The boxes keep their previous content until then.
  if (shown == TShownDevice::Busy) ReadAgainLater([this] { UpdateView(); });
}

}  // namespace kd
