/*
 * Builds the SCSI caching page with fixed geometry and connects its check boxes, radio buttons and
 * Save button to the calls in tools/SCSICaching.h. Initializing, set through TInitializing, marks
 * the two moments when the switches are taken from the drive: creation, and the reload after a
 * save. It also keeps ControlClick from enabling Save while code changes the boxes. Save sends the
 * wanted switches and then shows the state that SaveCacheSwitches returns.
 */
#include "tools/qt/SCSICachingCfgFrame.h"

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/Messages.h"
#include "tools/SCSICaching.h"

namespace kd {

namespace {

constexpr int kCachingMargin = 32;

// Sets Initializing for a scope; cleared also when the scope ends with an error.
class TInitializing {
 public:
  explicit TInitializing(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TInitializing() { FFlag = false; }
  TInitializing(const TInitializing&) = delete;
  TInitializing& operator=(const TInitializing&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TfrmSCSICachingCfgFrame::TfrmSCSICachingCfgFrame(QWidget* owner, std::string deviceName)
    : TKDDeviceFrame(owner, std::move(deviceName)) {
  FillParent = true;
  sgbCacheSettings = new QGroupBox(this);
  sgbCacheSettings->setGeometry(kCachingMargin, kCachingMargin, 250, 96);
  schbReadCacheEnable = new QCheckBox(sgbCacheSettings);
  schbReadCacheEnable->setGeometry(16, 22, 226, 26);
  schbWriteCacheEnable = new QCheckBox(sgbCacheSettings);
  schbWriteCacheEnable->setGeometry(16, 56, 226, 26);

  sgbSaveTo = new QGroupBox(this);
  sgbSaveTo->setGeometry(kCachingMargin + 250 + 16, kCachingMargin, 270, 96);
  srbToRAM = new QRadioButton(sgbSaveTo);
  srbToRAM->setGeometry(16, 30, 246, 24);
  // Checked before the toggled connections exist, so it does not reach ControlClick.
  srbToRAM->setChecked(true);
  srbToHDD = new QRadioButton(sgbSaveTo);
  srbToHDD->setGeometry(16, 60, 246, 24);

  btnSave = new QPushButton(this);
  btnSave->setGeometry(0, kCachingMargin + 96 + 24, 120, 30);
  btnSave->setEnabled(false);

  for (QGroupBox* box : {sgbCacheSettings, sgbSaveTo}) {
    box->setObjectName(QStringLiteral("GROUPBOX"));
  }
  for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
           schbReadCacheEnable, schbWriteCacheEnable, srbToRAM, srbToHDD}) {
    // toggled fires for changes made from code too; ControlClick relies on Initializing to tell
    // them apart from clicks.
    connect(control, &QAbstractButton::toggled, this, [this] { ControlClick(); });
  }
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });

  // Mirrors the left margin on the right: x = width - box width - 32, so a width of 600 gives 600
  // - 270 - 32 = 298.
  sgbSaveTo->move(width() - sgbSaveTo->width() - sgbCacheSettings->x(), sgbSaveTo->y());
  CentreSaveButton();
  // Lives until the constructor ends, so the UpdateView below reads the switches, and their
  // setChecked calls leave Save disabled.
  TInitializing loading(Initializing);
  Guarded([this] { UpdateView(); });
}

void TfrmSCSICachingCfgFrame::CentreSaveButton() {
  // With the 120-pixel button and a width of 600: (600 - 120) / 2 = 240.
  btnSave->move((width() - btnSave->width()) / 2, btnSave->y());
}

void TfrmSCSICachingCfgFrame::ArrangeControls() {
  sgbSaveTo->move(width() - sgbSaveTo->width() - sgbCacheSettings->x(), sgbSaveTo->y());
  CentreSaveButton();
}

void TfrmSCSICachingCfgFrame::resizeEvent(QResizeEvent* event) {
  TKDDeviceFrame::resizeEvent(event);
  // Only the button is recentred here; the right box moves in ArrangeControls.
  CentreSaveButton();
}

void TfrmSCSICachingCfgFrame::UpdateView() {
  TKDDeviceFrame::UpdateView();
  ShowTexts();
  // Outside Initializing, the switches keep the user's choices.
  if (Initializing) ShowSwitches(ReadCacheSwitches(Devices, DeviceName));
}

void TfrmSCSICachingCfgFrame::ShowTexts() {
  auto word = [this](const char* key) {
    return QString::fromStdString(LangString(*Language, lng::kScsiCacheSettingsFrame, key));
  };
  sgbCacheSettings->setTitle(QString());
  schbReadCacheEnable->setText(word("LNG_READ_CACHE_ENABLE"));
  schbWriteCacheEnable->setText(word("LNG_WRITE_CACHE_ENABLE"));
  sgbSaveTo->setTitle(word("LNG_SAVE_TO"));
  srbToRAM->setText(word("LNG_TO_RAM"));
  srbToHDD->setText(word("LNG_TO_HDD"));
  btnSave->setText(word("LNG_SAVE"));
}

void TfrmSCSICachingCfgFrame::ShowSwitches(const std::optional<TCacheSwitches>& switches) {
  // A drive that is gone or not identified leaves the switches as they are.
  if (!switches) return;
  schbReadCacheEnable->setChecked(switches->ReadCache);
  schbWriteCacheEnable->setChecked(switches->WriteCache);
}

void TfrmSCSICachingCfgFrame::ControlClick() {
  if (!Initializing) btnSave->setEnabled(true);
}

void TfrmSCSICachingCfgFrame::btnSaveClick() {
  btnSave->setEnabled(false);
  Guarded([this] {
    const TCacheSwitches wanted{schbReadCacheEnable->isChecked(),
                                schbWriteCacheEnable->isChecked()};
    const TCacheSaveResult result =
        SaveCacheSwitches(Devices, DeviceName, wanted, srbToHDD->isChecked());
    // A drive that is gone returns early, leaving Save disabled until the user changes a switch.
    if (!result.Found) return;
    // The reload: the texts, and the switches as the drive reported them right after the
    // change, read while its locks were still held.
    TInitializing reloading(Initializing);
    // Only the base UpdateView runs, not this class's, so the switches come from result.Now and
    // are not read a second time.
    TKDDeviceFrame::UpdateView();
    ShowTexts();
    ShowSwitches(result.Now);
  });
}

}  // namespace kd
