/*
 * Checks that the skin manager lists its built-in skin ahead of the .qss files in its folder, and
 * that every Set call applies a style sheet, or none, to the application and runs the after-change
 * handlers once.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/GuiTestSupport.h"
#include "gui/SkinManager.h"

namespace kd {
namespace {

class Skins : public guitest::TGuiTest {
 protected:
  void SetUp() override {
    guitest::TGuiTest::SetUp();
    // Two skins and one file of another extension.
    guitest::WriteText(Folder / "Skins/Steel Blue.qss", "QWidget { color: #123456; }");
    guitest::WriteText(Folder / "Skins/Amber.qss", "QWidget { color: #654321; }");
    guitest::WriteText(Folder / "Skins/notes.txt", "not a skin");
    Manager.SetSkinDirectory(QString::fromStdString((Folder / "Skins").string()));
    // Each handler call adds one to Changes, which the change test compares with the number of Set
    // calls.
    Manager.AddAfterChange([this] { ++Changes; });
  }
  void TearDown() override {
    // The application is shared, so its style sheet is cleared for the tests that follow.
    qApp->setStyleSheet({});
    guitest::TGuiTest::TearDown();
  }
  TSkinManager Manager;
  int Changes = 0;
};

TEST_F(Skins, ListsTheBuiltInSkinFirstThenTheFolder) {
  // The built-in skin comes first and the folder's skins follow by name, so Amber comes before
  // Steel Blue; notes.txt is left out.
  EXPECT_EQ(Manager.AvailableSkins(),
            (QStringList{"Office2007 Black (internal)", "Amber", "Steel Blue"}));
}

TEST_F(Skins, EachChangeAppliesTheLookAndRunsTheHandlers) {
  struct TCase {
    const char* Name;
    bool Active;
    const char* SheetContains;  // empty: the plain look
  } cases[] = {
      {"Office2007 Black (internal)", true, "QToolTip"},
      {"Steel Blue", true, "#123456"},
      {"Steel Blue", false, ""},  // switched off
      {"Classic", true, ""},
      {"Gone", true, ""},            // no such skin
      {"../Skins/Amber", true, ""},  // names stay inside the folder
  };
  int expectedChanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Manager.Set(c.Name, c.Active);
    // Even an unknown name, or one that points outside the folder, runs the handlers once.
    EXPECT_EQ(Changes, ++expectedChanges);
    if (*c.SheetContains) {
      EXPECT_TRUE(qApp->styleSheet().contains(c.SheetContains));
    } else {
      EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
  }
}

}  // namespace
}  // namespace kd
