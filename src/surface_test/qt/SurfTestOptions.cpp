/*
 * Builds the modal options dialog for a surface scan. The dialog works on a copy of the caller's
 * options. ShowOptions loads that copy into the controls once, and UpdateView sets all texts from
 * the language tables. ChosenOptions reads the controls back and clamps the range through
 * SetScanRange. ExecuteSurfTestOptions runs the dialog and copies the result into the caller's
 * options only when OK was pressed.
 */
#include "surface_test/qt/SurfTestOptions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cfenv>
#include <cmath>
#include <memory>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"

namespace kd {

namespace {

// The edits take any number of this size; clamping does the rest.
constexpr double kEditLimit = 1e15;

// Non-finite input becomes 0, and clamping to ±1e15 keeps the value within int64 range. nearbyint
// under FE_TONEAREST rounds halves to even, so 2.5 gives 2 and 3.5 gives 4. The caller's rounding
// mode is restored afterwards.
int64_t RoundSectors(double value) {
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -kEditLimit, kEditLimit);
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(previous);
  return static_cast<int64_t>(rounded);
}

QDoubleSpinBox* LBAEdit(QWidget* parent) {
  auto* edit = new QDoubleSpinBox(parent);
  edit->setDecimals(0);
  // The edits accept negative and oversized values on purpose; SetScanRange clamps them
  // afterwards.
  edit->setRange(-kEditLimit, kEditLimit);
  edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
  // With no group separator, the edit text stays plain digits.
  edit->setGroupSeparatorShown(false);
  edit->setMinimumWidth(150);
  return edit;
}

}  // namespace

void SetScanRange(TSurfScanOptions& options, double start, double end) {
  // Only the outer limits are enforced, and start > end passes through unchanged. Example: a start
  // of -5 becomes 0, and an end of MaxLBA+10 becomes MaxLBA. MaxLBA must already be set in
  // `options`.
  options.StartLBA = std::max<int64_t>(RoundSectors(start), 0);
  options.EndLBA = std::min<int64_t>(RoundSectors(end), options.MaxLBA);
}

TfrmSurfTestOptions::TfrmSurfTestOptions(QWidget* owner, const TSurfScanOptions& options)
    : TKDBaseForm(owner), FOptions(options) {
  setObjectName("frmSurfTestOptions");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  srgOperationType = new QGroupBox(this);
  srgOperationType->setObjectName("srgOperationType");
  FOperationGroup = new QButtonGroup(this);
  auto* operationLayout = new QVBoxLayout(srgOperationType);
  // A button's id is used as its TScanOperation value in both directions (in ShowOptions and
  // ChosenOptions), so this list must follow that enum's order.
  const char* operations[] = {"Read", "Verify"};
  for (int i = 0; i < 2; ++i) {
    OperationItems[i] = new QRadioButton(operations[i], srgOperationType);
    FOperationGroup->addButton(OperationItems[i], i);
    operationLayout->addWidget(OperationItems[i]);
  }
  operationLayout->addStretch();

  srgScanDestinationType = new QGroupBox(this);
  srgScanDestinationType->setObjectName("srgScanDestinationType");
  FDestinationGroup = new QButtonGroup(this);
  auto* destinationLayout = new QVBoxLayout(srgScanDestinationType);
  // As with the operations, each id is cast to and from TScanDestination, so the order must match
  // that enum.
  const char* destinations[] = {"Direct", "Reverse", "Butterfly", "Random"};
  for (int i = 0; i < 4; ++i) {
    DestinationItems[i] = new QRadioButton(destinations[i], srgScanDestinationType);
    FDestinationGroup->addButton(DestinationItems[i], i);
    destinationLayout->addWidget(DestinationItems[i]);
  }

  slblStartLBA = new QLabel(this);
  slblEndLBA = new QLabel(this);
  nieStartLBA = LBAEdit(this);
  nieStartLBA->setObjectName("nieStartLBA");
  nieEndLBA = LBAEdit(this);
  nieEndLBA->setObjectName("nieEndLBA");
  sbtnMAX = new QPushButton("Max", this);
  sbtnMAX->setObjectName("sbtnMAX");
  sbtnOk = new QPushButton("OK", this);
  sbtnOk->setObjectName("sbtnOk");
  sbtnOk->setDefault(true);
  sbtnCancel = new QPushButton("Cancel", this);
  sbtnCancel->setObjectName("sbtnCancel");

  auto* groups = new QHBoxLayout;
  groups->addWidget(srgOperationType);
  groups->addWidget(srgScanDestinationType);

  auto* range = new QGridLayout;
  range->addWidget(slblStartLBA, 0, 0);
  range->addWidget(nieStartLBA, 0, 1);
  range->addWidget(slblEndLBA, 1, 0);
  range->addWidget(nieEndLBA, 1, 1);
  range->addWidget(sbtnMAX, 1, 2);
  range->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(sbtnOk);
  buttons->addWidget(sbtnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(range);
  layout->addLayout(buttons);

  // Only the edit changes here; the value is clamped when ChosenOptions reads it.
  connect(sbtnMAX, &QPushButton::clicked, this,
          [this] { nieEndLBA->setValue(static_cast<double>(FOptions.MaxLBA)); });
  connect(sbtnOk, &QPushButton::clicked, this, [this] { SetModalResult(ModalResultOk); });
  connect(sbtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(ModalResultCancel); });

  // The choice is shown once: a refresh while the dialog is open (the refresh broadcast after
  // each device update) changes the texts, not what the user has entered.
  ShowOptions();
  UpdateView();
}

// Called from the constructor and on every refresh. It only sets texts, so the user's current
// choices stay as they are.
void TfrmSurfTestOptions::UpdateView() {
  TKDBaseForm::UpdateView();
  auto text = [this](const char* key) {
    return QString::fromStdString(LangString(*Language, lng::kSurfaceTestOptionsForm, key));
  };
  setWindowTitle(text("LNG_SCANNING_PARAM"));
  sbtnOk->setText(text("LNG_OK_BUTTON_CAPTION"));
  sbtnCancel->setText(text("LNG_CANCEL_BUTTON_CAPTION"));
  srgOperationType->setTitle(text("LNG_OPERATION_TYPE"));
  OperationItems[0]->setText(text("LNG_READ_OPERATION"));
  OperationItems[1]->setText(text("LNG_VERIFY_OPERATION"));
  srgScanDestinationType->setTitle(text("LNG_SCAN_DESTINATION"));
  DestinationItems[0]->setText(text("LNG_DIRECT_DESTINATION"));
  DestinationItems[1]->setText(text("LNG_REVERSE_DESTINATION"));
  DestinationItems[2]->setText(text("LNG_BUTTERFLY_DESTINATION"));
  DestinationItems[3]->setText(text("LNG_RANDOM_DESTINATION"));
  slblStartLBA->setText(text("LNG_START_LBA"));
  slblEndLBA->setText(text("LNG_END_LBA"));
}

void TfrmSurfTestOptions::ShowOptions() {
  // A stored value past the last button falls back to the first button, which keeps the array
  // index in bounds.
  OperationItems[FOptions.OperationType <= soVerify ? FOptions.OperationType : 0]->setChecked(true);
  DestinationItems[FOptions.ScanDestination <= sdRandom ? FOptions.ScanDestination : 0]->setChecked(
      true);
  nieStartLBA->setValue(static_cast<double>(FOptions.StartLBA));
  nieEndLBA->setValue(static_cast<double>(FOptions.EndLBA));
}

TSurfScanOptions TfrmSurfTestOptions::ChosenOptions() const {
  TSurfScanOptions options = FOptions;
  SetScanRange(options, nieStartLBA->value(), nieEndLBA->value());
  // checkedId is -1 when no button is checked; taking the maximum with 0 picks the first option
  // and keeps the index valid.
  const int operation = std::max(FOperationGroup->checkedId(), 0);
  options.OperationType = static_cast<TScanOperation>(operation);
  // The names come from the buttons' current, translated texts. The surface test window uses them
  // in the chart series title.
  options.OperationName = OperationItems[operation]->text().toStdString();
  const int destination = std::max(FDestinationGroup->checkedId(), 0);
  options.ScanDestination = static_cast<TScanDestination>(destination);
  options.ScanDestinationName = DestinationItems[destination]->text().toStdString();
  return options;
}

bool ExecuteSurfTestOptions(QWidget* window, TSurfScanOptions& options) {
  // The unique_ptr destroys the dialog on both paths, after its choice has been read.
  auto dialog = std::make_unique<TfrmSurfTestOptions>(window, options);
  if (dialog->ShowModal() != TfrmSurfTestOptions::ModalResultOk) return false;
  options = dialog->ChosenOptions();
  return true;
}

}  // namespace kd
