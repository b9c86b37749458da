/*
 * Fills an icon list with the language folders found beside the program, selects the one whose
 * file the current language was read from, and keeps the user's pick until the dialog applies.
 * UpdateView refills the list in place on every load, reusing items by position and dropping the
 * surplus. ItemSelected turns a user selection into PendingLanguageFile, and SaveSettings writes
 * that path into the settings.
 */
#include "settings/qt/LanguageSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QVBoxLayout>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"

namespace kd {
namespace {

constexpr int kIconSize = 32;

QString LanguageFolder() {
  return QString::fromStdString(ProgramDirectory()) +
         QString::fromUtf8(LANGUAGE_FOLDER.data(), LANGUAGE_FOLDER.size());
}

QString LanguageFile(const QString& name) {
  return QString::fromStdString(LanguageFileName(name.toStdString()));
}

// The languages beside the program: folders N holding N.lng, in name order.
QStringList LanguageNames() {
  QStringList names;
  const QDir folder(LanguageFolder());
  // Only direct subfolders are listed, sorted by name, and a folder without its own language file
  // is left out.
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (QFileInfo(LanguageFile(name)).isFile()) names << name;
  }
  return names;
}

// Equal strings match at once. Otherwise both paths are made absolute, so a relative stored path
// and the full path of the same file compare equal.
bool SameFile(const QString& a, const QString& b) {
  return a == b || QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

TfrmLanguageSettings::TfrmLanguageSettings(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  // Set before the list is built, so the selection made by the first UpdateView is not taken as
  // the user's choice.
  Initializing = true;
  slvLanguageSelect = new QListWidget(sPanel1);
  slvLanguageSelect->setObjectName(QStringLiteral("slvLanguageSelect"));
  slvLanguageSelect->setViewMode(QListView::IconMode);
  slvLanguageSelect->setIconSize(QSize(kIconSize, kIconSize));
  slvLanguageSelect->setGridSize(QSize(110, 70));
  slvLanguageSelect->setMovement(QListView::Static);
  slvLanguageSelect->setResizeMode(QListView::Adjust);
  slvLanguageSelect->setWordWrap(true);
  slvLanguageSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* layout = new QVBoxLayout(sPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slvLanguageSelect);
  connect(slvLanguageSelect, &QListWidget::itemSelectionChanged, this, [this] { ItemSelected(); });

  UpdateView();
  Initializing = false;
}

void TfrmLanguageSettings::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  // The guard covers refreshes after construction, when Initializing is already false.
  const TLoading loading(this);
  slblPageCaption->setText(QString::fromStdString(
      LangString(*Language, lng::kLanguageSettingsFrame, "LNG_AVAILABLE_LANGUAGE")));
  const QString current = QString::fromStdString(Language->FileName());
  const QStringList names = LanguageNames();
  // Items are reused by position: the i-th item gets the i-th name, so a refresh keeps the
  // existing items and only adds rows for new folders.
  for (int i = 0; i < names.size(); ++i) {
    QListWidgetItem* item = slvLanguageSelect->item(i);
    if (!item) item = new QListWidgetItem(slvLanguageSelect);
    item->setText(names[i]);
    const QString icon =
        LanguageFolder() + names[i] + '/' + names[i] +
        QString::fromUtf8(LANGUAGE_ICON_EXTENSION.data(), LANGUAGE_ICON_EXTENSION.size());
    // A language without its icon file gets an empty icon.
    item->setIcon(QFileInfo(icon).isFile() ? QIcon(icon) : QIcon());
    // Only the first load selects the language in use; later refreshes leave the user's selection
    // as it is.
    if (Initializing && SameFile(LanguageFile(names[i]), current)) item->setSelected(true);
  }
  // Languages that went away since the last look.
  while (slvLanguageSelect->count() > names.size()) {
    // takeItem removes the item without deleting it, so it is deleted here. Removing from the end
    // keeps the earlier indices valid.
    delete slvLanguageSelect->takeItem(slvLanguageSelect->count() - 1);
  }
}

void TfrmLanguageSettings::ItemSelected() {
  // Selections made by the page's own loading are ignored.
  if (Quiet()) return;
  const QList<QListWidgetItem*> selected = slvLanguageSelect->selectedItems();
  // Clearing the selection keeps the earlier pending choice.
  if (selected.isEmpty()) return;
  SetModified(true);
  // The full file path is derived from the item's text, which is the folder name.
  PendingLanguageFile = LanguageFile(selected.first()->text()).toStdString();
}

void TfrmLanguageSettings::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  // When nothing was chosen on this page, the stored language path is left untouched.
  if (PendingLanguageFile.empty()) return;
  // The dialog's apply ends in the refresh broadcast, which makes every view reopen its
  // language file; the page needs no broadcast of its own.
  Settings->WriteString(Settings::LangFilePath.Section, Settings::LangFilePath.Key,
                        PendingLanguageFile);
}

}  // namespace kd
