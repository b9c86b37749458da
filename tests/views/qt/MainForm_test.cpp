/*
 * Checks how the main window shows the drive list. Drives that share a display name share one
 * device bar item. The item's marker (an image index of 0) follows the selected drive, and the
 * selection moves when that drive disappears. A wait frame stays until the first completed update,
 * ShowPage reuses the page already shown, and page buttons depend on the drive and the page
 * registry. The remaining tests cover the button layout, clamping and saving the window position,
 * and the status bar text on hover. The fixture's helpers read the bar captions, the markers and
 * the drive of the current page.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "MainWindowTestSupport.h"
#include "foundation/SettingsKeys.h"
#include "gui/Wait.h"
#include "programs/RODAR/MainWindowWiring.h"
#include "views/qt/DeviceBar.h"
#include "views/qt/MainDeviceFrame.h"
#include "views/qt/MainForm.h"
#include "views/qt/PageRegistry.h"
#include "views/qt/SmartFrame.h"

namespace kd {
namespace {

using mainwintest::TMainWindowTest;

class MainForm : public TMainWindowTest {
 protected:
  std::vector<std::string> BarCaptions(const TfrmMainForm& form) const {
    std::vector<std::string> captions;
    for (int i = 0; i < form.sfbDevices->Count(); ++i) {
      captions.push_back(form.sfbDevices->Item(i).Caption());
    }
    return captions;
  }
  // Each item's image index; the tests expect 0 on the marked item and -1 on the others.
  std::vector<int> Markers(const TfrmMainForm& form) const {
    std::vector<int> markers;
    for (int i = 0; i < form.sfbDevices->Count(); ++i) {
      markers.push_back(form.sfbDevices->Item(i).ImageIndex());
    }
    return markers;
  }
  std::string PageDrive(const TfrmMainForm& form) const {
    // Pages that are not drive frames give a placeholder, so a comparison fails with a readable
    // value.
    const auto* page = qobject_cast<const TKDDeviceFrame*>(form.CurrentPage.data());
    return page ? page->DeviceName : std::string("(no drive page)");
  }
};

TEST_F(MainForm, DrivesWithOneDisplayNameShareOneBarItemInListOrder) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  Sim.AddCorpusBlob("Maxtor_96147H8--BAC51KJ0--2", "B");
  // The same drive seen twice, for example through two paths.
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "C");
  StartList().Update();
  ASSERT_EQ(List->Count(), 3);

  auto* form = new TfrmMainForm();
  EXPECT_EQ(BarCaptions(*form), (std::vector<std::string>{"SAMSUNG HD501LJ S0MUJ1NQ110060",
                                                          "Maxtor 96147H8 N80BR8EC"}));
  // The first item carries the marker.
  EXPECT_EQ(Markers(*form), (std::vector<int>{0, -1}));
  // A later view update adds no item for the duplicate.
  form->UpdateView();
  EXPECT_EQ(form->sfbDevices->Count(), 2);
}

TEST_F(MainForm, RemovedDriveLeavesTheBarAndTheSelectionMovesToTheFirstDrive) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  Sim.AddCorpusBlob("Maxtor_96147H8--BAC51KJ0--2", "B");
  devtest::AddSasDrive(Sim, "C-SAS");
  StartList().Update();
  const std::vector<std::string> names = DriveNames();
  ASSERT_EQ(names.size(), 3u);

  auto* form = new TfrmMainForm();
  // A page of the middle drive, the marker on the last one.
  form->SelectDevice(names[2]);
  EXPECT_EQ(Markers(*form), (std::vector<int>{-1, -1, 0}));
  EXPECT_EQ(PageDrive(*form), names[2]);

  // A drive without the marker goes: its item goes, the page stays.
  std::filesystem::remove(Sim.Path() / "B.blob");
  // The bar follows the list only after both the list update and the view update.
  List->Update();
  form->UpdateView();
  EXPECT_EQ(BarCaptions(*form), (std::vector<std::string>{names[0], names[2]}));
  EXPECT_EQ(PageDrive(*form), names[2]);

  // The marked drive goes: the first drive is selected and its overview shown.
  std::filesystem::remove_all(Sim.Path() / "C-SAS");
  List->Update();
  form->UpdateView();
  EXPECT_EQ(BarCaptions(*form), (std::vector<std::string>{names[0]}));
  EXPECT_EQ(Markers(*form), (std::vector<int>{0}));
  EXPECT_EQ(PageDrive(*form), names[0]);
  EXPECT_EQ(form->CurrentPageMessage, WM_SHOW_OVERVIEW);
  EXPECT_EQ(form->SelectedDevice(), names[0]);
}

TEST_F(MainForm, WaitFrameStaysUntilTheFirstCompletedUpdateAndIsReplacedOnce) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  devtest::AddSasDrive(Sim, "B-SAS");
  // No update has completed yet, so the wait frame is shown, and a view update alone does not
  // replace it.
  StartList();
  auto* form = new TfrmMainForm();
  EXPECT_TRUE(qobject_cast<TfrmWait*>(form->CurrentPage.data()));
  form->UpdateView();
  EXPECT_TRUE(qobject_cast<TfrmWait*>(form->CurrentPage.data()));

  List->Update();
  form->UpdateView();
  const std::vector<std::string> names = DriveNames();
  EXPECT_TRUE(qobject_cast<TfrmMainDeviceFrame*>(form->CurrentPage.data()));
  EXPECT_EQ(PageDrive(*form), names[0]);

  // The user's page survives later refreshes.
  form->ShowPage(WM_SHOW_SMART, names[0]);
  // The QPointer shows whether the page object is later replaced or deleted.
  QPointer<TKDBaseFrame> smart = form->CurrentPage;
  ASSERT_TRUE(qobject_cast<TfrmSMART*>(smart.data()));
  List->Update();
  form->UpdateView();
  // The same object survives the refresh.
  EXPECT_EQ(form->CurrentPage.data(), smart.data());
}

TEST_F(MainForm, ShowPageKeepsThePageAlreadyShownAndReplacesAnyOther) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  Sim.AddCorpusBlob("Maxtor_96147H8--BAC51KJ0--2", "B");
  StartList().Update();
  const std::vector<std::string> names = DriveNames();
  auto* form = new TfrmMainForm();

  SendKDMessage(form, WM_SHOW_SMART, QString::fromStdString(names[0]));
  QPointer<TKDBaseFrame> first = form->CurrentPage;
  // The same page for the same drive keeps the existing object.
  SendKDMessage(form, WM_SHOW_SMART, QString::fromStdString(names[0]));
  EXPECT_EQ(form->CurrentPage.data(), first.data());

  SendKDMessage(form, WM_SHOW_SMART, QString::fromStdString(names[1]));
  // The replaced page is gone once events run; the QPointer then becomes null.
  guitest::ProcessPendingEvents();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(PageDrive(*form), names[1]);

  // A page for a name no longer in the list is still made; it shows nothing.
  SendKDMessage(form, WM_SHOW_IDENTIFY, QStringLiteral("gone"));
  EXPECT_EQ(PageDrive(*form), "gone");
  EXPECT_EQ(form->CurrentPageMessage, WM_SHOW_IDENTIFY);
}

TEST_F(MainForm, ClickingAnOpenTitleClosesItAndStillShowsThatOverview) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  devtest::AddSasDrive(Sim, "B-SAS");
  StartList().Update();
  const std::vector<std::string> names = DriveNames();
  auto* form = new TfrmMainForm();
  TDeviceBarItem& second = form->sfbDevices->Item(1);

  // Opening the second item moves the marker to it.
  second.Title->click();
  EXPECT_TRUE(second.Opened());
  EXPECT_FALSE(form->sfbDevices->Item(0).Opened());
  EXPECT_EQ(Markers(*form), (std::vector<int>{-1, 0}));
  // Opening the first item closes the second.
  form->sfbDevices->Item(0).Title->click();
  EXPECT_FALSE(second.Opened()) << "one item open at a time";
  // A second click on the open title closes it, and that drive's overview stays shown.
  form->sfbDevices->Item(0).Title->click();
  EXPECT_FALSE(form->sfbDevices->Item(0).Opened());
  EXPECT_EQ(PageDrive(*form), names[0]);
  EXPECT_EQ(form->CurrentPageMessage, WM_SHOW_OVERVIEW);
}

TEST_F(MainForm, PageButtonsFollowWhatTheDriveReportsAndWhatIsRegistered) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  devtest::AddSasDrive(Sim, "B-SAS");
  StartList().Update();
  const std::vector<std::string> names = DriveNames();
  auto* form = new TfrmMainForm();
  const auto tags = [&](const std::string& name) {
    // Each call builds a new bar frame, so the tags reflect the registry at that moment.
    TfrmDeviceBarFrame frame(form, name);
    std::vector<int> result;
    for (QPushButton* b : frame.Buttons) result.push_back(b->property("tag").toInt());
    return result;
  };
  // Every page of the program is registered: identify, S.M.A.R.T., self-test, ATA features,
  // Log Sense, the caching page (it needs the SCSI advanced mode, which is off) and the surface
  // test window.
  EXPECT_EQ(tags(names[0]), (std::vector<int>{1, 2, 3, 7, 5}));
  EXPECT_EQ(tags(names[1]), (std::vector<int>{1, 4, 5}));
  // An unknown drive gets only the tag-1 button.
  EXPECT_EQ(tags("no such drive"), (std::vector<int>{1}));

  // A page that nothing shows has no button; another page goes after the known ones, whenever
  // it was registered.
  RegisterDevicePage({WM_SHOW_FEATURES, "", {}, {}});
  constexpr uint32_t kOtherPage = 0x4F0;
  // The ATA-only extra page's button shows tag 0 in the list.
  RegisterDevicePage({kOtherPage, "LNG_OTHER", [](TKDDevice& drive) { return drive.IsATA(); },
                      PageFactory<TKDDeviceFrame>()});
  RegisterDevicePage(
      {WM_SHOW_SELF_TEST, "LNG_SELF_TEST", SelfTestPageOffered, PageFactory<TKDDeviceFrame>()});
  EXPECT_EQ(tags(names[0]), (std::vector<int>{1, 2, 3, 0, 5}));
  EXPECT_EQ(tags(names[1]), (std::vector<int>{1, 4, 5}));
  // The extra page is cleared again with an empty entry.
  RegisterDevicePage({kOtherPage, "", {}, {}});
  RegisterMainWindow();
}

TEST_F(MainForm, PageButtonsStackAndCentre) {
  StartList();
  TfrmDeviceBarFrame frame(nullptr, "no such drive");
  frame.resize(177, frame.height());
  ASSERT_EQ(frame.Buttons.size(), 1u);
  // One 25 px button between 12 px margins at the top and bottom.
  EXPECT_EQ(frame.height(), 12 + 25 + 12);
  for (int i = 2; i <= 7; ++i) frame.AddButton(WM_SHOW_SMART, "LNG_SMART_DEVICE");
  std::vector<int> tops;
  for (QPushButton* b : frame.Buttons) tops.push_back(b->y());
  // Buttons step by 31 px (25 px plus a 6 px gap); the seventh ends at 198 + 25 = 223, and the 12
  // px margin brings the height to 235.
  EXPECT_EQ(tops, (std::vector<int>{12, 43, 74, 105, 136, 167, 198}));
  EXPECT_EQ(frame.height(), 235);
  // The bar widens the frame of an open item.
  frame.show();
  frame.resize(200, frame.height());
  for (QPushButton* b : frame.Buttons) {
    // At 200 px wide each button is 160 px with 20 px on each side.
    EXPECT_EQ(b->width(), 160);
    EXPECT_EQ(b->x(), 20);
  }
}

TEST_F(MainForm, PageButtonPostsItsPageForItsDrive) {
  Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "A");
  StartList().Update();
  auto* form = new TfrmMainForm();
  TDeviceBarItem& item = form->sfbDevices->Item(0);
  item.Title->click();
  ASSERT_TRUE(item.Opened());
  QPushButton* smart = nullptr;
  for (QPushButton* button : item.Frame->Buttons) {
    // Tag 2 marks the S.M.A.R.T. button.
    if (button->property("tag").toInt() == 2) smart = button;
  }
  ASSERT_NE(smart, nullptr);
  EXPECT_EQ(smart->text().toStdString(), "S.M.A.R.T.");
  smart->click();
  // The click only posts the page request, so events run until the page appears.
  EXPECT_TRUE(guitest::ProcessEventsUntil(
      [&] { return qobject_cast<TfrmSMART*>(form->CurrentPage.data()) != nullptr; }));
  EXPECT_EQ(PageDrive(*form), item.Caption());
}

TEST(MainFormPosition, SavedPositionIsPulledBackOntoTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize window(800, 500);
  struct TCase {
    int Left, Top;
    QPoint Expected;
  } cases[] = {
      {100, 200, {100, 200}}, {-50, -1, {0, 0}},      {5000, 100, {480, 100}},
      {100, 900, {100, 524}}, {481, 525, {480, 524}}, {480, 524, {480, 524}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TfrmMainForm::ClampedPosition(c.Left, c.Top, window, screen), c.Expected)
        << c.Left << "," << c.Top;
  }
}

TEST_F(MainForm, OpensAtTheSavedPositionAndSavesItWhenClosed) {
  const QRect screen = QApplication::primaryScreen()->geometry();
  {
    // The braces end the settings object before the form is created.
    auto settings = OpenSettingsFile();
    settings->WriteInteger(Settings::MainFormLeft.Section, Settings::MainFormLeft.Key, 100000);
    settings->WriteInteger(Settings::MainFormTop.Section, Settings::MainFormTop.Key, -30);
  }
  auto* form = new TfrmMainForm();
  // Left 100000 is pulled back to the screen width minus the window width, and top -30 to 0.
  EXPECT_EQ(form->pos(), QPoint(screen.width() - form->width(), 0));
  form->move(7, 9);
  // Deleting the form writes its position, here 7,9.
  delete form;
  auto settings = OpenSettingsFile();
  EXPECT_EQ(settings->ReadInteger(Settings::MainFormLeft.Section, Settings::MainFormLeft.Key, 0),
            7);
  EXPECT_EQ(settings->ReadInteger(Settings::MainFormTop.Section, Settings::MainFormTop.Key, 0), 9);
}

TEST_F(MainForm, ButtonsNameThemselvesInTheStatusBarAndHelpOpensTheLanguagesPage) {
  auto* form = new TfrmMainForm();
  QEvent enter(QEvent::Enter);
  // Enter shows the button's name in the status bar and swaps in image 1; Leave clears the message
  // and restores image 0.
  QApplication::sendEvent(form->ssbtnSettings, &enter);
  EXPECT_EQ(form->ssbCaptions->currentMessage().toStdString(), "Settings");
  EXPECT_EQ(form->ssbtnSettings->icon().cacheKey(), MainButtonImage(1).cacheKey());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->ssbtnSettings, &leave);
  EXPECT_TRUE(form->ssbCaptions->currentMessage().isEmpty());
  EXPECT_EQ(form->ssbtnSettings->icon().cacheKey(), MainButtonImage(0).cacheKey());

  form->ssbtnShowHelp->click();
  // Help records one opened file, the English languages page, and no error.
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(Opened[0]), Folder / "Language" / "English" / "DozavOzir.html");
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace kd
