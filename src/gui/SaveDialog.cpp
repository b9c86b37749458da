/*
 * Implements a save-file dialog that adds a default extension and asks before overwriting. Execute
 * either shows the Qt dialog, whose accept override runs the checks, or, when SetSaveDialogHandler
 * has installed a handler (kept in a function-local static), loops over the handler's answers
 * through the same ConfirmOverwrite. Both paths leave the confirmed name in FileName.
 */
#include "gui/SaveDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "foundation/KDError.h"
#include "gui/Questions.h"

namespace kd {

namespace {

TSaveDialogHandler& Handler() {
  static TSaveDialogHandler handler;
  return handler;
}

// "txt|*.txt|all|*" -> "txt (*.txt);;all (*)".
QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // An odd trailing part without a mask is dropped: "txt|*.txt|all" gives only "txt (*.txt)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    filters << parts[i] + " (" + parts[i + 1] + ")";
  }
  return filters.join(";;");
}

}  // namespace

void SetSaveDialogHandler(TSaveDialogHandler handler) {
  Handler() = std::move(handler);
}

TKDSaveDialog::TKDSaveDialog(const std::string& defaultFileName, const std::string& defaultExt,
                             const std::string& filter)
    : QFileDialog(nullptr), DefaultFileName(defaultFileName), DefaultExt(defaultExt) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // Qt's own overwrite question is switched off, so ConfirmOverwrite is the only one that asks.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setNameFilter(QtFilter(filter));
  setDirectory(QDir::home());
  selectFile(QString::fromStdString(defaultFileName));
}

std::string TKDSaveDialog::WithDefaultExtension(const std::string& fileName,
                                                const std::string& defaultExt) {
  // Any "." counts, also one in a folder: "/home/a.b/report" is kept as it is. A leading "." in
  // the extension is not doubled: "report" with "txt" or with ".txt" both give "report.txt".
  if (fileName.find('.') != std::string::npos || defaultExt.empty()) return fileName;
  return fileName + (defaultExt[0] == '.' ? defaultExt : "." + defaultExt);
}

bool TKDSaveDialog::ConfirmOverwrite(std::string& fileName, const std::string& defaultExt) {
  fileName = WithDefaultExtension(fileName, defaultExt);
  const QFileInfo info(QString::fromStdString(fileName));
  if (!info.exists()) return true;
  // The existence check runs on the extended name, so "report" is checked as "report.txt".
  return AskWarning(Format("File %s already exist. Overwrite?", fileName.c_str()));
}

bool TKDSaveDialog::Execute() {
  if (Handler()) {
    // A refused answer asks the handler again; nullopt ends the loop as Cancel.
    while (std::optional<std::string> answer = Handler()(DefaultFileName)) {
      std::string name = *answer;
      if (ConfirmOverwrite(name, DefaultExt)) {
        FileName = name;
        return true;
      }
    }
    return false;
  }
  // Without a handler, accept() below sets FileName before the dialog closes as Accepted.
  return exec() == QDialog::Accepted;
}

void TKDSaveDialog::accept() {
  const QStringList files = selectedFiles();
  // With nothing selected the dialog simply stays open.
  if (files.isEmpty()) return;
  const QFileInfo chosen(files.first());
  // A folder name opens the folder, as the dialog does by itself.
  if (chosen.isDir()) {
    QFileDialog::accept();
    return;
  }
  std::string name = files.first().toStdString();
  // ConfirmOverwrite may add the extension to name, so the checks below use the extended name; a
  // No keeps the dialog open.
  if (!ConfirmOverwrite(name, DefaultExt)) return;
  const QFileInfo target(QString::fromStdString(name));
  if (!target.absoluteDir().exists()) {
    QMessageBox::warning(this, windowTitle(),
                         tr("The folder %1 does not exist.").arg(target.absolutePath()));
    return;
  }
  // A file that does not exist yet passes; only an existing read-only one is refused.
  if (target.exists() && !target.isWritable()) {
    QMessageBox::warning(this, windowTitle(),
                         tr("The file %1 is read-only.").arg(target.absoluteFilePath()));
    return;
  }
  FileName = name;
  // Calls QDialog::accept directly, bypassing QFileDialog::accept's own handling of the chosen
  // name.
  QDialog::accept();
}

}  // namespace kd
