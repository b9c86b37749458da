// TfrmIdentify: everything known about a drive's identity and configuration as a two-column
// tree of groups (name and value). The tree is built once for a language and rebuilt only when
// the language changes, so groups stay open or closed as the user left them; after a build only
// the first group is open.
#pragma once

#include <cstdint>
#include <string>

#include "gui/KDTreeFrame.h"

namespace kd {

struct TIdentifyNodeData {
  std::string Name;
  std::string Value;
  uint8_t IsHeading = 0;
};

class TfrmIdentify : public TKDTreeFrame {
  Q_OBJECT

 public:
  TfrmIdentify(QWidget* owner, std::string deviceName);

  void UpdateView() override;
  void BuildTree();

  QString GetText(const TKDTreeNode& node, int column) const override;
  QIcon GetImage(const TKDTreeNode& node, int column) const override;
  QString GetCellHint(const TKDTreeNode& node, int column) const override;

  void miSaveClick();

  // The language file the tree was last built with.
  std::string BuiltForLanguage;
};

}  // namespace kd
