#include "tools/qt/SelfTestFrame.h"

#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "tools/SelfTestActions.h"

namespace kd {

namespace {

constexpr const char* kSection = "SELF_TEST FRAME";
constexpr int kMargin = 32;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TfrmSelfTestFrame::TfrmSelfTestFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  sgbAvailableTests = new QGroupBox(this);
  sgbAvailableTests->setGeometry(kMargin, kMargin, 233, 121);
  srbShort = new QRadioButton(sgbAvailableTests);
  srbShort->setGeometry(16, 28, 201, 24);
  srbExtended = new QRadioButton(sgbAvailableTests);
  srbExtended->setGeometry(16, 56, 201, 24);
  srbConveyance = new QRadioButton(sgbAvailableTests);
  srbConveyance->setGeometry(16, 84, 201, 24);
  FButtons = {srbShort, srbExtended, srbConveyance};
  FChoices = new QButtonGroup(this);
  for (size_t i = 0; i < FButtons.size(); ++i) {
    FChoices->addButton(FButtons[i], static_cast<int>(i));
    FButtons[i]->setProperty("Tag", static_cast<int>(i));
    // A choice checked from code counts like a click.
    connect(FButtons[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) actTestSelect();
    });
  }

  sgbTestDescription = new QGroupBox(this);
  sgbTestDescription->resize(273, 121);
  slblTestDescription = new QLabel(sgbTestDescription);
  slblTestDescription->setGeometry(12, 26, 249, 87);
  slblTestDescription->setWordWrap(true);
  slblTestDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  sgbLastTestStatus = new QGroupBox(this);
  sgbLastTestStatus->resize(273, 97);
  slblLastTestStatus = new QLabel(sgbLastTestStatus);
  slblLastTestStatus->setGeometry(12, 26, 249, 63);
  slblLastTestStatus->setWordWrap(true);
  slblLastTestStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  sbitbtnExecute = new QPushButton(this);
  sbitbtnExecute->setGeometry(kMargin, kMargin + 121 + 16, 112, 30);
  sbitbtnExecute->setDefault(true);
  sbitbtnUpdate = new QPushButton(this);
  sbitbtnUpdate->setGeometry(kMargin + 121, kMargin + 121 + 16, 112, 30);
  connect(sbitbtnExecute, &QPushButton::clicked, this, [this] { sbitbtnExecuteClick(); });
  connect(sbitbtnUpdate, &QPushButton::clicked, this, [this] { sbitbtnUpdateClick(); });

  for (QGroupBox* box : {sgbAvailableTests, sgbTestDescription, sgbLastTestStatus}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }
  slblTestDescription->clear();
  slblLastTestStatus->clear();
  Guarded([this] { UpdateView(); });
  for (QWidget* w :
       std::initializer_list<QWidget*>{sgbAvailableTests, sgbTestDescription, sgbLastTestStatus,
                                       sbitbtnExecute, sbitbtnUpdate}) {
    w->show();
  }
}

void TfrmSelfTestFrame::PlaceBoxes() {
  // The two boxes on the right keep the left box's margin to the right edge; the status box's
  // bottom margin equals the description box's top margin.
  const int left = width() - sgbTestDescription->width() - sgbAvailableTests->x();
  sgbTestDescription->move(left, sgbAvailableTests->y());
  sgbLastTestStatus->move(left, height() - sgbTestDescription->y() - sgbLastTestStatus->height());
}

void TfrmSelfTestFrame::ArrangeControls() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{sgbAvailableTests, sgbTestDescription, sgbLastTestStatus,
                                       sbitbtnExecute, sbitbtnUpdate}) {
    w->hide();
  }
  PlaceBoxes();
  for (QWidget* w :
       std::initializer_list<QWidget*>{sgbAvailableTests, sgbTestDescription, sgbLastTestStatus,
                                       sbitbtnExecute, sbitbtnUpdate}) {
    w->show();
  }
}

void TfrmSelfTestFrame::resizeEvent(QResizeEvent* event) {
  TKDDeviceFrame::resizeEvent(event);
  PlaceBoxes();
}

std::optional<TSelfTestKind> TfrmSelfTestFrame::CheckedTest() const {
  for (size_t i = 0; i < FButtons.size(); ++i) {
    if (FButtons[i]->isChecked()) return static_cast<TSelfTestKind>(i);
  }
  return std::nullopt;
}

void TfrmSelfTestFrame::actTestSelect() {
  slblTestDescription->clear();
  if (srbShort->isChecked()) slblTestDescription->setText(ShortTestText);
  if (srbExtended->isChecked()) slblTestDescription->setText(ExtendedTestText);
  if (srbConveyance->isChecked()) slblTestDescription->setText(ConveyanceTestText);
}

void TfrmSelfTestFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  auto word = [this](const char* key) { return Q(LangString(*Language, kSection, key)); };
  srbShort->setText(word("LNG_SHORT_TEST"));
  srbExtended->setText(word("LNG_EXTENDED_TEST"));
  srbConveyance->setText(word("LNG_CONVEYANCE_TEST"));
  sgbAvailableTests->setTitle(word("LNG_AVAILABLE_TESTS"));
  sgbTestDescription->setTitle(word("LNG_TEST_DESCRIPTION"));
  sgbLastTestStatus->setTitle(word("LNG_LAST_TEST_STATUS"));
  sbitbtnUpdate->setText(word("LNG_UPDATE"));
  sbitbtnExecute->setText(word("LNG_RUN_TEST"));

  const TLanguageText lang = [this](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    return Language->ReadString(section, key, fallback);
  };
  const std::optional<TSelfTestPageData> data = ReadSelfTestPage(Devices, DeviceName, lang);
  // A drive that is gone or has no S.M.A.R.T. data leaves the choices as they are.
  if (!data) return;
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->setEnabled(data->Offered[i]);
  slblLastTestStatus->setText(Q(data->StatusText));
  if (data->InProgress) sbitbtnExecute->setText(word("LNG_ABORT_TEST"));
  ShortTestText = Q(data->Descriptions[0]);
  ExtendedTestText = Q(data->Descriptions[1]);
  ConveyanceTestText = Q(data->Descriptions[2]);
  // Only the last test's choice stays checked (none when the drive does not offer it); an
  // exclusive group cannot uncheck its last button, so it is opened for the change.
  FChoices->setExclusive(false);
  for (size_t i = 0; i < FButtons.size(); ++i) {
    FButtons[i]->setChecked(data->Checked && static_cast<size_t>(*data->Checked) == i);
  }
  FChoices->setExclusive(true);
  if (data->Checked) actTestSelect();
}

void TfrmSelfTestFrame::sbitbtnExecuteClick() {
  Guarded([this] {
    if (RunOrAbortSelfTest(Devices, DeviceName, CheckedTest()) == TSelfTestRunResult::srNotFound)
      return;
    sbitbtnUpdateClick();
  });
}

void TfrmSelfTestFrame::sbitbtnUpdateClick() {
  Guarded([this] {
    if (RefreshDrive(Devices, DeviceName)) UpdateView();
  });
}

}  // namespace kd
