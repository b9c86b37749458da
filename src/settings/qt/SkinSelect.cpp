/*
 * Builds the skin page: a current-skin label, the switch to the classic look and the list of the
 * skin manager's skins. Clicking the switch or picking a list row applies that skin through
 * SkinManager at once as a preview and records it in PendingSkin. SaveSettings makes it SavedSkin
 * and writes it to the settings file, and the destructor hands SavedSkin back to the manager,
 * which undoes any preview that was never saved.
 */
#include "settings/qt/SkinSelect.h"

#include <QVBoxLayout>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/SettingsKeys.h"
#include "gui/SkinManager.h"

namespace kd {
namespace {

QString SkinText(TIniFile& language, std::string_view key) {
  return QString::fromStdString(LangString(language, lng::kSkinSettingsFrame, key));
}

bool IsClassic(const QString& skin) {
  return skin == QLatin1String(CLASSIC_SKIN);
}

}  // namespace

TfrmSkinSelect::TfrmSkinSelect(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  slblCurrentSkin = new QLabel(sPanel1);
  slblCurrentSkin->setObjectName(QStringLiteral("slblCurrentSkin"));
  schbDisableSkins = new QCheckBox(sPanel1);
  schbDisableSkins->setObjectName(QStringLiteral("schbDisableSkins"));
  slbAvailableSkins = new QListWidget(sPanel1);
  slbAvailableSkins->setObjectName(QStringLiteral("slbAvailableSkins"));
  slbAvailableSkins->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* layout = new QVBoxLayout(sPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slblCurrentSkin);
  layout->addWidget(schbDisableSkins);
  layout->addWidget(slbAvailableSkins, 1);

  // Both start from the manager's current skin, so a page closed without changes restores that
  // same skin.
  SavedSkin = PendingSkin = SkinManager().SkinName();
  schbDisableSkins->setChecked(IsClassic(SavedSkin));
  slbAvailableSkins->addItems(SkinManager().AvailableSkins());
  // Row 0 is the fallback when the current skin's name matches no row of the list.
  int selected = 0;
  for (int i = 0; i < slbAvailableSkins->count(); ++i) {
    if (slbAvailableSkins->item(i)->text() == SavedSkin) {
      selected = i;
      break;
    }
  }
  // The start row is selected before the signals are connected, so it causes no preview and no
  // change mark.
  if (slbAvailableSkins->count() > 0) slbAvailableSkins->setCurrentRow(selected);
  slbAvailableSkins->setEnabled(!schbDisableSkins->isChecked());

  connect(schbDisableSkins, &QCheckBox::clicked, this, [this] { DisableSkinsClicked(); });
  connect(slbAvailableSkins, &QListWidget::currentRowChanged, this, [this] { SkinChosen(); });

  UpdateView();
  Initializing = false;
}

TfrmSkinSelect::~TfrmSkinSelect() {
  BeginDestroy();
  // Clearing the list changes its current row; the blocker keeps SkinChosen from previewing during
  // teardown.
  const QSignalBlocker quiet(slbAvailableSkins);
  slbAvailableSkins->clear();
  // The second argument is true for every saved skin except the classic one.
  SkinManager().Set(SavedSkin, !IsClassic(SavedSkin));
}

void TfrmSkinSelect::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  slblPageCaption->setText(SkinText(*Language, "LNG_USE_SKIN"));
  slblCurrentSkin->setText(SkinText(*Language, "LNG_CURRENT_SKIN") + ' ' + SavedSkin);
  schbDisableSkins->setText(SkinText(*Language, "LNG_DISABLE_SKINS"));
}

void TfrmSkinSelect::DisableSkinsClicked() {
  // Checked gives the classic look; unchecked gives the highlighted skin, or the built-in one when
  // no row is current.
  if (schbDisableSkins->isChecked()) {
    SkinManager().Set(QString::fromLatin1(CLASSIC_SKIN), false);
  } else if (QListWidgetItem* item = slbAvailableSkins->currentItem()) {
    SkinManager().Set(item->text(), true);
  } else {
    SkinManager().Set(QString::fromLatin1(BUILT_IN_SKIN), true);
  }
  PendingSkin = SkinManager().SkinName();
  slbAvailableSkins->setEnabled(!schbDisableSkins->isChecked());
  if (!Quiet()) SetModified(true);
}

void TfrmSkinSelect::SkinChosen() {
  if (Quiet()) return;
  QListWidgetItem* item = slbAvailableSkins->currentItem();
  if (!item) return;
  SkinManager().SetSkinName(item->text());
  PendingSkin = item->text();
  SetModified(true);
}

void TfrmSkinSelect::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  SavedSkin = PendingSkin;
  Settings->WriteString(Settings::CurrentSkin.Section, Settings::CurrentSkin.Key,
                        SavedSkin.toStdString());
}

}  // namespace kd
