#include "tools/qt/SelfTestFrame.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "gui/QtText.h"
#include "tools/SelfTestActions.h"

namespace kd {

namespace {

constexpr int kSelfTestMargin = 24;

}  // namespace

TfrmSelfTestFrame::TfrmSelfTestFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  // The choices with the two buttons below them on the left; the description at the top right
  // and the last test's status at the bottom right. Every size comes from the texts and the
  // skin; the boxes keep their drawn sizes as minimums.
  sgbAvailableTests = new QGroupBox(this);
  sgbAvailableTests->setMinimumSize(233, 121);
  auto* choices = new QVBoxLayout(sgbAvailableTests);
  srbShort = new QRadioButton(sgbAvailableTests);
  srbExtended = new QRadioButton(sgbAvailableTests);
  srbConveyance = new QRadioButton(sgbAvailableTests);
  FButtons = {srbShort, srbExtended, srbConveyance};
  FChoices = new QButtonGroup(this);
  for (size_t i = 0; i < FButtons.size(); ++i) {
    choices->addWidget(FButtons[i]);
    FChoices->addButton(FButtons[i], static_cast<int>(i));
    FButtons[i]->setProperty("Tag", static_cast<int>(i));
    // A choice checked from code counts like a click.
    connect(FButtons[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) actTestSelect();
    });
  }
  choices->addStretch(1);

  sgbTestDescription = new QGroupBox(this);
  sgbTestDescription->setMinimumSize(273, 121);
  slblTestDescription = new QLabel(sgbTestDescription);
  slblTestDescription->setWordWrap(true);
  slblTestDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  (new QVBoxLayout(sgbTestDescription))->addWidget(slblTestDescription, 1);

  sgbLastTestStatus = new QGroupBox(this);
  sgbLastTestStatus->setMinimumSize(273, 97);
  slblLastTestStatus = new QLabel(sgbLastTestStatus);
  slblLastTestStatus->setWordWrap(true);
  slblLastTestStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  (new QVBoxLayout(sgbLastTestStatus))->addWidget(slblLastTestStatus, 1);

  sbitbtnExecute = new QPushButton(this);
  sbitbtnExecute->setMinimumSize(112, 30);
  sbitbtnExecute->setDefault(true);
  sbitbtnUpdate = new QPushButton(this);
  sbitbtnUpdate->setMinimumSize(112, 30);
  connect(sbitbtnExecute, &QPushButton::clicked, this, [this] { sbitbtnExecuteClick(); });
  connect(sbitbtnUpdate, &QPushButton::clicked, this, [this] { sbitbtnUpdateClick(); });

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(sbitbtnExecute);
  buttons->addWidget(sbitbtnUpdate);
  buttons->addStretch(1);
  auto* left = new QVBoxLayout();
  left->addWidget(sgbAvailableTests);
  left->addSpacing(8);
  left->addLayout(buttons);
  left->addStretch(1);
  auto* right = new QVBoxLayout();
  right->addWidget(sgbTestDescription, 3);
  right->addStretch(1);
  right->addWidget(sgbLastTestStatus, 2);
  auto* top = new QHBoxLayout();
  top->setSpacing(kSelfTestMargin / 2);
  top->addLayout(left, 0);
  top->addLayout(right, 1);

  // Below them, across the page, an NVMe drive's last results.
  sgbLastResults = new QGroupBox(this);
  stwLastResults = new QTreeWidget(sgbLastResults);
  stwLastResults->setColumnCount(3);
  stwLastResults->setRootIsDecorated(false);
  stwLastResults->setIndentation(0);
  stwLastResults->setSelectionMode(QAbstractItemView::NoSelection);
  stwLastResults->setFocusPolicy(Qt::NoFocus);
  stwLastResults->header()->setStretchLastSection(true);
  stwLastResults->header()->setSectionsMovable(false);
  (new QVBoxLayout(sgbLastResults))->addWidget(stwLastResults, 1);
  sgbLastResults->hide();

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(kSelfTestMargin, kSelfTestMargin, kSelfTestMargin, kSelfTestMargin);
  page->setSpacing(kSelfTestMargin / 2);
  page->addLayout(top, 1);
  page->addWidget(sgbLastResults, 1);

  for (QGroupBox* box :
       {sgbAvailableTests, sgbTestDescription, sgbLastTestStatus, sgbLastResults}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }
  // While a test runs its progress is read again every few seconds; the timer stops with it.
  tmrProgress = new QTimer(this);
  tmrProgress->setInterval(ProgressInterval);
  connect(tmrProgress, &QTimer::timeout, this, [this] { sbitbtnUpdateClick(); });

  slblTestDescription->clear();
  slblLastTestStatus->clear();
  Guarded([this] { UpdateView(); });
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
  auto word = [this](const char* key) {
    return Q(LangString(*Language, lng::kSelfTestFrame, key));
  };
  srbShort->setText(word("LNG_SHORT_TEST"));
  srbExtended->setText(word("LNG_EXTENDED_TEST"));
  srbConveyance->setText(word("LNG_CONVEYANCE_TEST"));
  sgbAvailableTests->setTitle(word("LNG_AVAILABLE_TESTS"));
  sgbTestDescription->setTitle(word("LNG_TEST_DESCRIPTION"));
  sgbLastTestStatus->setTitle(word("LNG_LAST_TEST_STATUS"));
  sbitbtnUpdate->setText(word("LNG_UPDATE"));
  sbitbtnExecute->setText(word("LNG_RUN_TEST"));
  sgbLastResults->setTitle(word("LNG_LAST_RESULTS"));
  stwLastResults->setHeaderLabels(
      {word("LNG_RESULT_TEST"), word("LNG_RESULT_HOURS"), word("LNG_RESULT_RESULT")});

  const TLanguageText lang = [this](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    return Language->ReadString(section, key, fallback);
  };
  const std::optional<TSelfTestPageData> data = ReadSelfTestPage(Devices, DeviceName, lang);
  // A drive that is gone or has no S.M.A.R.T. data leaves the choices as they are.
  if (!data) return;
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->setEnabled(data->Offered[i]);
  // An NVMe drive has no conveyance test, and lists its last results.
  srbConveyance->setVisible(!data->NVMe);
  sgbLastResults->setVisible(data->NVMe);
  if (data->NVMe) ShowResults(data->Results);
  slblLastTestStatus->setText(Q(data->StatusText));
  if (data->InProgress) sbitbtnExecute->setText(word("LNG_ABORT_TEST"));
  if (data->InProgress && !tmrProgress->isActive()) tmrProgress->start();
  if (!data->InProgress) tmrProgress->stop();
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

void TfrmSelfTestFrame::ShowResults(const std::vector<std::array<std::string, 3>>& results) {
  stwLastResults->clear();
  for (const auto& r : results) {
    auto* item = new QTreeWidgetItem(stwLastResults, {Q(r[0]), Q(r[1]), Q(r[2])});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // Rows as tall as the other pages' rows.
    const QFontMetrics metrics = stwLastResults->fontMetrics();
    for (int column = 0; column < 3; ++column) {
      item->setSizeHint(
          column, QSize(metrics.horizontalAdvance(item->text(column)) + 8, metrics.height() + 8));
    }
  }
  // The test and hours columns fit their texts; the result takes the rest.
  // An empty list keeps room for a test's name.
  static constexpr int kMinimumWidths[] = {160, 100};
  for (int column = 0; column < 2; ++column) {
    stwLastResults->resizeColumnToContents(column);
    stwLastResults->setColumnWidth(
        column, std::max(kMinimumWidths[column], stwLastResults->columnWidth(column) + 16));
  }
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
