// TKDSaveDialog: where a report goes. The user picks a file name; a name without any "." (in
// the file name or in a folder name) gets the default extension, and an existing file is only
// replaced after the question "File <name> already exist. Overwrite?" is answered with OK (No,
// or Esc, keeps the dialog open for another name). The folder must exist and an existing file
// must be writable.
//
// Tests install a handler that answers in place of the user (SetSaveDialogHandler).
#pragma once

#include <QFileDialog>

#include <functional>
#include <optional>
#include <string>

namespace kd {

class TKDSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  // `filter` holds pairs "name|mask" separated by "|": "txt|*.txt".
  TKDSaveDialog(const std::string& defaultFileName, const std::string& defaultExt,
                const std::string& filter);

  // Shows the dialog; true when the user confirmed a file, which is then in FileName.
  bool Execute();

  // The close query for a chosen name: adds the default extension when the name has no "."
  // anywhere, then asks before an existing file is overwritten. True when the dialog may close.
  static bool ConfirmOverwrite(std::string& fileName, const std::string& defaultExt);
  // The name with the default extension when it holds no "." anywhere.
  static std::string WithDefaultExtension(const std::string& fileName,
                                          const std::string& defaultExt);

  std::string FileName;
  const std::string DefaultFileName;
  const std::string DefaultExt;

 protected:
  void accept() override;
};

// A handler that answers the dialog: given the default file name, the name "typed" by the user,
// or nothing for Cancel. The answer goes through ConfirmOverwrite like a typed one; when that
// refuses it, the handler is asked again.
using TSaveDialogHandler = std::function<std::optional<std::string>(const std::string&)>;
void SetSaveDialogHandler(TSaveDialogHandler handler);

}  // namespace kd
