/*
 * Tests the about box, its title and contacts, and the wait frame, each against a live offscreen
 * application. The about-box fixture swaps the link opener for a recorder that captures a
 * test-local vector by reference, so its TearDown resets the opener to null before the base
 * teardown runs. The wait-frame test writes its own language file into the per-test folder and
 * then calls the timer slot by hand instead of waiting on the timer.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "gui/About.h"
#include "gui/GuiTestSupport.h"
#include "gui/KDBaseFrame.h"
#include "gui/Wait.h"

namespace kd {
namespace {

TEST(ApplicationAbout, TitleKeepsTheVersionUpToItsSecondDot) {
  struct TCase {
    const char* Version;
    const char* Title;
  } cases[] = {{"2.3.0.15", "Keldor 2.3"},
               {"1.0.0", "Keldor 1.0"},
               {"10.2", "Keldor 10.2"},
               {"7", "Keldor 7"},
               {"", "Keldor "}};
  for (const auto& c : cases) {
    EXPECT_EQ(TApplicationAbout("Keldor", c.Version, "").GetTitle(), c.Title) << c.Version;
  }
  EXPECT_EQ(TApplicationAbout().ProductName, "Keldor");
  // A default-built about record takes its version from the build's RODAR_VERSION constant.
  EXPECT_EQ(TApplicationAbout().FileVersion, RODAR_VERSION);
}

class AboutBox : public guitest::TGuiTest {
 protected:
  void TearDown() override {
    SetLinkOpener(nullptr);
    guitest::TGuiTest::TearDown();
  }
};

TEST_F(AboutBox, RussianLanguageFileSelectsTheRussianContactsAndLinksOpen) {
  std::vector<QString> opened;
  SetLinkOpener([&](const QUrl& url) { opened.push_back(url.toString()); });
  const TContactPair international =
      ContactsForLanguageFile("/opt/keldor/Language/English/English.lng");
  const TContactPair russian = ContactsForLanguageFile("/opt/keldor/Language/Russian/Russian.lng");
  EXPECT_NE(international.EMail, russian.EMail);
  EXPECT_NE(international.Web, russian.Web);
  // Exactly this spelling.
  EXPECT_EQ(ContactsForLanguageFile("/x/russian.lng").EMail, international.EMail);

  // The settings file is written before the box is built, because the box's contacts are checked
  // right after construction with no reload.
  guitest::WriteText(Folder / "Keldor.ini", "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=" +
                                                (Folder / "Language/Russian/Russian.lng").string() +
                                                "\n");
  TAboutBox box;
  EXPECT_EQ(box.swlEMail->text().toStdString(), russian.EMail);
  EXPECT_EQ(box.lbProductName->text(), "Keldor");
  // The box has a fixed design size rather than one fitted to its contents.
  EXPECT_EQ(box.size(), QSize(397, 123));
  box.lbEMailClick();
  box.lbWebClick();
  ASSERT_EQ(opened.size(), 2u);
  // The mail link carries the product name as its subject.
  EXPECT_EQ(opened[0].toStdString(), "mailto:" + russian.EMail + "?subject=Keldor");
  EXPECT_EQ(opened[1].toStdString(), russian.Web);
}

TEST_F(AboutBox, EscapeClosesTheModalBox) {
  // A zero-delay timer fires only once ExecuteModal's own loop handles events, so by then the box
  // is the active modal widget. A failing ASSERT here leaves only the lambda, not the test.
  QTimer::singleShot(0, [] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
  });
  TKDBaseForm::ExecuteModal<TAboutBox>(nullptr);  // returns only once the box has closed
}

class WaitFrame : public guitest::TGuiTest {};

// With a 600-wide panel the bar is a third of the width (200) and starts at 200, which centres it.
// It is also centred vertically, and the label ends 10 pixels above it.
TEST_F(WaitFrame, FillsThePanelCentresTheBarAndCyclesEvery100Steps) {
  guitest::WriteText(Folder / "Language/English/English.lng",
                     "[WAIT FORM]\nLNG_PLEASE_WAIT=Please wait...\n");
  QWidget panel;
  panel.resize(600, 300);
  panel.show();
  auto* wait = TKDBaseFrame::CreateInParent<TfrmWait>(&panel, &panel);
  EXPECT_EQ(wait->slblWait->text(), "Please wait...");
  EXPECT_EQ(wait->size(), QSize(600, 300));
  const QRect bar = wait->sProgressBar->geometry();
  EXPECT_EQ(bar.width(), 200);
  EXPECT_EQ(bar.left(), 200);
  EXPECT_EQ(bar.top(), (300 - bar.height()) / 2);
  EXPECT_EQ(wait->slblWait->geometry().bottom() + 1, bar.top() - 10);
  EXPECT_EQ(wait->Timer1->interval(), 40);
  EXPECT_TRUE(wait->Timer1->isActive());

  EXPECT_EQ(wait->sProgressBar->value(), 0);
  // Each tick adds one, so 100 ticks take the bar from 0 to 100 and the 101st wraps it back to 0.
  for (int i = 0; i < 100; ++i) wait->Timer1Timer();
  EXPECT_EQ(wait->sProgressBar->value(), 100);
  wait->Timer1Timer();
  EXPECT_EQ(wait->sProgressBar->value(), 0);

  // The frame follows the panel's size, and the bar stays a third of the new width: 900 / 3 = 300.
  panel.resize(900, 450);
  EXPECT_EQ(wait->sProgressBar->geometry().width(), 300);
}

}  // namespace
}  // namespace kd
