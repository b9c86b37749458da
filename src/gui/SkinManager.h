// The program's skins: Qt style sheets applied to the whole application.
//
// A skin has a name. The built-in "Office2007 Black (internal)" is compiled into the program;
// every "<name>.qss" file in the skins folder (program directory + "Skins/") is the skin <name>.
// "Classic" is the plain look of the desktop: no style sheet. A switched-off manager also shows
// the plain look, whatever its skin name.
//
// The skin in use is read at start from "SKIN SETTINGS" / "CURRENT SKIN"; the skin settings page
// previews by changing the name and takes a preview back the same way. A name that names no
// skin (or that is not a plain file name) shows the plain look.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kd {

inline constexpr const char* BUILT_IN_SKIN = "Office2007 Black (internal)";
inline constexpr const char* CLASSIC_SKIN = "Classic";

class TSkinManager {
 public:
  TSkinManager();

  QString SkinDirectory() const { return SkinDirectory_; }
  void SetSkinDirectory(const QString& directory);

  QString SkinName() const { return SkinName_; }
  bool Active() const { return Active_; }
  // Each change applies the resulting look at once and then runs the after-change handlers.
  void SetSkinName(const QString& name);
  void SetActive(bool active);
  void Set(const QString& name, bool active);

  // The built-in skins, then the skins of the folder, each group sorted.
  QStringList AvailableSkins() const;

  // The style sheet of a skin; empty for "Classic" and for unknown names.
  QString StyleSheetOf(const QString& name) const;

  // Handlers run after every change of the look.
  void AddAfterChange(std::function<void()> handler);
  void ClearAfterChange();

 private:
  void Apply();

  QString SkinDirectory_;
  QString SkinName_;
  bool Active_ = false;
  std::vector<std::function<void()>> AfterChange;
};

// The program's one skin manager.
TSkinManager& SkinManager();

}  // namespace kd
