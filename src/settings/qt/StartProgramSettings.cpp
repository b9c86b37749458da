/*
 * Shows one check box for starting the program with the session. UpdateView reads the user's
 * autostart entry, and SaveSettings writes an entry naming this executable when the box is checked
 * or deletes the entry when it is not. Toggling the box marks the page modified unless the page is
 * loading.
 */
#include "settings/qt/StartProgramSettings.h"

#include <QCoreApplication>
#include <QHBoxLayout>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "settings/AutostartEntry.h"

namespace kd {

TfrmStartProgramSettings::TfrmStartProgramSettings(QWidget* owner) : TKDBaseSettingsFrame(owner) {
  Initializing = true;
  schbRunWithWindows = new QCheckBox(sPanel1);
  schbRunWithWindows->setObjectName(QStringLiteral("schbRunWithWindows"));
  auto* row = new QHBoxLayout(sPanel1);
  row->setContentsMargins(0, 12, 0, 0);
  row->addWidget(schbRunWithWindows, 0, Qt::AlignHCenter | Qt::AlignTop);
  connect(schbRunWithWindows, &QCheckBox::toggled, this, [this] {
    if (!Quiet()) SetModified(true);
  });

  UpdateView();
  Initializing = false;
}

void TfrmStartProgramSettings::UpdateView() {
  TKDBaseSettingsFrame::UpdateView();
  const TLoading loading(this);
  slblPageCaption->setText(QString::fromStdString(
      LangString(*Language, lng::kStartProgramSettingsFrame, "LNG_START_PROGRAM_PARAMETERS")));
  schbRunWithWindows->setText(QString::fromStdString(
      LangString(*Language, lng::kStartProgramSettingsFrame, "LNG_RUN_AT_WINDOWS")));
  // An entry found checks the box; without one the box keeps its state.
  if (!Modified() && !ReadAutostartExec(UserAutostartEntryPath()).empty()) {
    schbRunWithWindows->setChecked(true);
  }
}

std::string TfrmStartProgramSettings::ProgramFileName() {
  return QCoreApplication::applicationFilePath().toStdString();
}

void TfrmStartProgramSettings::SaveSettings() {
  TKDBaseSettingsFrame::SaveSettings();
  // The entry is written or deleted on every save of this page, whether or not this box is what
  // changed.
  if (schbRunWithWindows->isChecked()) {
    WriteAutostartEntry(UserAutostartEntryPath(), ProgramFileName());
  } else {
    DeleteAutostartEntry(UserAutostartEntryPath());
  }
}

}  // namespace kd
