/*
 * Tests the device pages of the settings dialog (warning switches, temperature icons, parameter
 * monitoring) through their widgets. Each test opens the dialog, changes check boxes, tree items
 * or the colour editor, and clicks Apply. It then reads the tray's state, the device files or a
 * drive's snapshot state after an update and refresh. Answer sets the reply to confirmation
 * questions, Questions collects those asked, and Errors collects reported errors. The fixture adds
 * helpers that read device files directly, find a drive's snapshot state, and locate tree items
 * and tray icons.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QSystemTrayIcon>

#include <string>

#include "gui/TemperatureIcon.h"
#include "settings/qt/ParamMonitoringSet.h"
#include "settings/qt/SettingsGuiTest.h"
#include "settings/qt/TemperatureMonitorSettings.h"
#include "settings/qt/WarningSettings.h"

namespace kd {
namespace {

using namespace settingstest;
using guitest::ProcessPendingEvents;

class DeviceSettingsPages : public TSettingsGuiTest {
 protected:
  static TIniFile DeviceFile(const std::string& name) { return TIniFile(DeviceFileName(name)); }

  // Makes B a changed drive: its stored value of attribute 5 (watched) differs from the current.
  void ChangeReferenceOfB() { DeviceFile(kDriveB).WriteInteger("5", "VALUE", 99); }

  // A fresh settings file and snapshot are taken on each call, so the state reflects the latest
  // save. 0xFF marks a name that is not in the snapshot.
  uint8_t StateOf(const std::string& name) {
    TKDIniFile settings(SettingsFileName());
    for (const TDriveSnapshot& d : SnapshotDrives(*List, settings)) {
      if (d.DeviceName == name) return d.State;
    }
    return 0xFF;
  }

  // The attribute's check box item under the drive's node.
  QTreeWidgetItem* AttributeItem(TfrmParamMonitoringSet& page, const std::string& drive, int id) {
    // The prefix includes ". ", so id 1 matches "1. Raw…" but not "10. Spin…" or "194.
    // Temperature".
    QTreeWidgetItem* node = page.DeviceItem(drive);
    if (!node) return nullptr;
    const QString prefix = QString::number(id) + ". ";
    for (int i = 0; i < node->childCount(); ++i) {
      if (node->child(i)->text(0).startsWith(prefix)) return node->child(i);
    }
    return nullptr;
  }

  // Returns a pointer into the tray's entry list, so it is valid only until that list changes.
  static const TTemperatureTrayIcons::TEntry* IconOf(TfrmHideForm& tray, const std::string& name) {
    for (const auto& e : tray.TemperatureIcons->Entries()) {
      if (e.DeviceName == name) return &e;
    }
    return nullptr;
  }
};

// Each warning switch is turned off in turn and stays off. The alarm then moves from A (its own
// status) to B (changed attribute), then to C (too hot), then to no drive at all.
TEST_F(DeviceSettingsPages, WarningSwitchesTakeEffectInTheTrayAfterTheNextUpdate) {
  TfrmHideForm& tray = StartTray();
  ChangeReferenceOfB();
  UpdateAndRefresh();
  // A: the drive's own status; B: a watched attribute changed; C: too hot.
  EXPECT_EQ(tray.rtiTrayIcon->Tag(), static_cast<int>(TTrayState::tsWarning));
  EXPECT_EQ(tray.AlarmDeviceName, kDriveA);

  OpenDialog();
  auto& page = Page<TfrmWarningSettings>(TfrmSettings::piWarnings);
  struct TStep {
    QCheckBox* Box;
    TTrayState State;
    std::string Alarm;
  } steps[] = {
      {page.schbSMARTBadWarning, TTrayState::tsWarning, kDriveB},
      {page.schbParameterMonitorWarning, TTrayState::tsWarning, kDriveC},
      {page.schbTemperatureWarning, TTrayState::tsGood, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Box->objectName().toStdString());
    // Each box is checked before its own click. The earlier clicks only turned off the other
    // switches.
    EXPECT_TRUE(s.Box->isChecked()) << "every switch is on while its key is missing";
    Click(s.Box);
    Click(Dialog->sbtnApply);
    UpdateAndRefresh();
    EXPECT_EQ(tray.rtiTrayIcon->Tag(), static_cast<int>(s.State));
    EXPECT_EQ(tray.AlarmDeviceName, s.Alarm);
  }
}

// C's file sets its icon on and its colour name to clBlue before the page loads. The rows are A, B
// and C in list order.
TEST_F(DeviceSettingsPages, TemperaturePageListsTheDrivesWithATemperature) {
  DeviceFile(kDriveC).WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
  DeviceFile(kDriveC).WriteInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0xFF0000);
  DeviceFile(kDriveC).WriteString("MAIN", "ICON_COLOR_NAME", "clBlue");
  OpenDialog();
  auto& page = Page<TfrmTemperatureMonitorSettings>(TfrmSettings::piTemperatureIcon);
  QTreeWidget* tree = page.vstStringTree;
  ASSERT_EQ(tree->topLevelItemCount(), 3) << "the SCSI drive has no temperature";
  EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), kDriveA);
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "    clBlack");
  EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Checked);
  EXPECT_EQ(tree->topLevelItem(2)->text(1), "    clBlue");
  EXPECT_EQ(tree->headerItem()->text(1), "Colour");
  // Filling the rows must not enable Apply.
  EXPECT_FALSE(Dialog->sbtnApply->isEnabled()) << "loading the rows is no change";
}

// B's icon exists but is hidden at first. Switching it on and choosing red on the page, then
// applying, must store both in B's file and show the icon drawn only in red.
TEST_F(DeviceSettingsPages, TemperatureIconSwitchedOnAppearsInTheTrayWithTheChosenColour) {
  TfrmHideForm& tray = StartTray();
  UpdateAndRefresh();
  ASSERT_NE(IconOf(tray, kDriveB), nullptr);
  EXPECT_FALSE(IconOf(tray, kDriveB)->Icon->isVisible());

  OpenDialog();
  auto& page = Page<TfrmTemperatureMonitorSettings>(TfrmSettings::piTemperatureIcon);
  QTreeWidget* tree = page.vstStringTree;
  QTreeWidgetItem* rowB = tree->topLevelItem(1);
  ASSERT_EQ(rowB->text(0).toStdString(), kDriveB);

  // No colour for a drive whose icon is off.
  tree->editItem(rowB, 1);
  // The colour column gives no editor while the row's icon is off.
  EXPECT_EQ(tree->findChild<TColorBox*>(), nullptr);
  EXPECT_FALSE(Dialog->sbtnApply->isEnabled());

  rowB->setCheckState(0, Qt::Checked);
  ProcessPendingEvents();
  EXPECT_TRUE(Dialog->sbtnApply->isEnabled());
  EXPECT_TRUE(page.Nodes[1].ShowIcon);

  // Choosing an item of the colour box ends the edit and keeps the colour and its name.
  tree->editItem(rowB, 1);
  auto* box = tree->findChild<TColorBox*>();
  ASSERT_NE(box, nullptr);
  // The editor box is expected to span the whole colour column.
  EXPECT_EQ(box->geometry().width(), tree->header()->sectionSize(1)) << "spans the column";
  const int red = box->findText("clRed");
  ASSERT_GE(red, 0);
  box->setCurrentIndex(red);
  // setCurrentIndex alone does not commit, so activated is emitted as a user's choice would emit
  // it.
  emit box->activated(red);
  ProcessPendingEvents();
  EXPECT_EQ(page.Nodes[1].IconColor, 0x0000FF);
  EXPECT_EQ(page.Nodes[1].IconColorName, "clRed");
  EXPECT_EQ(rowB->text(1), "    clRed");
  EXPECT_EQ(tree->findChild<TColorBox*>(), nullptr) << "the editor is gone";

  Click(Dialog->sbtnApply);
  EXPECT_TRUE(DeviceFile(kDriveB).ReadBool("MAIN", "SHOW_TEMPERATURE_ICON", false));
  EXPECT_EQ(DeviceFile(kDriveB).ReadInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0), 0x0000FF);
  EXPECT_EQ(DeviceFile(kDriveB).ReadString("MAIN", "ICON_COLOR_NAME", ""), "clRed");

  UpdateAndRefresh();
  const auto* icon = IconOf(tray, kDriveB);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->Icon->isVisible());
  // Every pixel that is not fully transparent must be pure red. More than 20 such pixels confirm
  // the digits were drawn.
  const QImage image = icon->Icon->icon().pixmap(TEMPERATURE_ICON_SIZE).toImage();
  int red_pixels = 0, other_pixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      (c.rgb() == QColor(Qt::red).rgb() ? red_pixels : other_pixels)++;
    }
  }
  EXPECT_GT(red_pixels, 20) << "the digits in the chosen colour";
  EXPECT_EQ(other_pixels, 0);
  // A's icon was never switched on and stays hidden.
  EXPECT_FALSE(IconOf(tray, kDriveA)->Icon->isVisible());
}

// A's icon is switched on first so its colour column can be edited. Yellow is picked without
// ending the edit, and only the key decides the outcome.
TEST_F(DeviceSettingsPages, ColourEditorKeys) {
  DeviceFile(kDriveA).WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
  OpenDialog();
  auto& page = Page<TfrmTemperatureMonitorSettings>(TfrmSettings::piTemperatureIcon);
  QTreeWidget* tree = page.vstStringTree;
  auto press = [](QWidget* w, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
    ProcessPendingEvents();
  };
  struct TCase {
    const char* Title;
    int Key;
    const char* Name;  // the row's colour afterwards
  } cases[] = {
      {"Escape drops the choice", Qt::Key_Escape, "clBlack"},
      {"Enter keeps it", Qt::Key_Return, "clYellow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    tree->editItem(tree->topLevelItem(0), 1);
    auto* box = tree->findChild<TColorBox*>();
    ASSERT_NE(box, nullptr);
    {
      const QSignalBlocker quiet(box);  // a choice made without ending the edit
      box->setCurrentIndex(box->findText("clYellow"));
    }
    press(box, c.Key);
    EXPECT_EQ(tree->findChild<TColorBox*>(), nullptr);
    EXPECT_EQ(page.Nodes[0].IconColorName, c.Name);
  }
}

// B counts as changed through its watched attribute 5. Unchecking 5 and applying must make B good
// again and store CHECKED as false.
TEST_F(DeviceSettingsPages, UncheckedWatchedAttributeStopsCountingAsChanged) {
  ChangeReferenceOfB();
  UpdateAndRefresh();
  ASSERT_EQ(StateOf(kDriveB), dsParameterChanged);

  OpenDialog();
  auto& page = Page<TfrmParamMonitoringSet>(TfrmSettings::piParameterMonitoring);
  EXPECT_EQ(page.vstStringTree->topLevelItemCount(), 3) << "the SCSI drive has no attributes";
  QTreeWidgetItem* watched = AttributeItem(page, kDriveB, 5);
  ASSERT_NE(watched, nullptr);
  EXPECT_EQ(watched->text(0), "5. Reallocated Sectors Count");
  EXPECT_EQ(watched->checkState(0), Qt::Checked);
  EXPECT_EQ(AttributeItem(page, kDriveB, 1)->checkState(0), Qt::Unchecked);

  watched->setCheckState(0, Qt::Unchecked);
  ProcessPendingEvents();
  ASSERT_TRUE(Dialog->sbtnApply->isEnabled());
  Click(Dialog->sbtnApply);
  UpdateAndRefresh();
  EXPECT_EQ(StateOf(kDriveB), dsGood);
  EXPECT_FALSE(DeviceFile(kDriveB).ReadBool("5", "CHECKED", true));
  // The refresh reuses the existing tree items, so the item pointer taken before Apply is still
  // the row.
  EXPECT_EQ(AttributeItem(page, kDriveB, 5), watched)
      << "a refresh with the same drives refills the rows in place";
  EXPECT_EQ(watched->checkState(0), Qt::Unchecked) << "the reloaded page shows what was saved";
}

// The drive's reset button asks the LNG_FILE_REWRITED question. Answering no leaves VALUE at 99.
// Answering yes rewrites it to 100 and keeps the CHECKED keys of 1 and 5.
TEST_F(DeviceSettingsPages, DriveResetAsksFirstAndKeepsTheWatchedSwitches) {
  ChangeReferenceOfB();
  DeviceFile(kDriveB).WriteBool("1", "CHECKED", true);
  OpenDialog();
  auto& page = Page<TfrmParamMonitoringSet>(TfrmSettings::piParameterMonitoring);
  QToolButton* button = page.DeviceButton(kDriveB);
  ASSERT_NE(button, nullptr);
  const std::string question =
      TIniFile(LanguageFileName("English"))
          .ReadString("PARAMETER MONITORING FRAME", "LNG_FILE_REWRITED", "");

  Answer = false;
  Click(button);
  ASSERT_EQ(Questions, std::vector<std::string>{question});
  EXPECT_EQ(DeviceFile(kDriveB).ReadInteger("5", "VALUE", -1), 99) << "No changes nothing";

  Answer = true;
  Click(button);
  EXPECT_EQ(DeviceFile(kDriveB).ReadInteger("5", "VALUE", -1), 100);
  EXPECT_TRUE(DeviceFile(kDriveB).ReadBool("1", "CHECKED", false));
  EXPECT_TRUE(DeviceFile(kDriveB).ReadBool("5", "CHECKED", false));
  EXPECT_EQ(StateOf(kDriveB), dsGood);
  // A reset writes the file at once, so nothing is left pending for Apply.
  EXPECT_FALSE(Dialog->sbtnApply->isEnabled()) << "a reset acts at once; nothing is pending";
  EXPECT_TRUE(Errors.empty());
}

// The all-drives reset asks one question, LNG_FILES_REWRITED. It rewrites B's value of attribute 5
// and restores A's attribute 9 raw value to its 5000.
TEST_F(DeviceSettingsPages, ResetOfAllDrivesAsksOnceAndRewritesEveryDrive) {
  ChangeReferenceOfB();
  DeviceFile(kDriveA).WriteInteger("9", "RAW", 1);
  OpenDialog();
  auto& page = Page<TfrmParamMonitoringSet>(TfrmSettings::piParameterMonitoring);
  Click(page.sbtnAllDevicesParamReset);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], TIniFile(LanguageFileName("English"))
                              .ReadString("PARAMETER MONITORING FRAME", "LNG_FILES_REWRITED", ""));
  EXPECT_EQ(DeviceFile(kDriveB).ReadInteger("5", "VALUE", -1), 100);
  EXPECT_EQ(DeviceFile(kDriveA).ReadInteger("9", "RAW", -1), 5000);
}

// Every switch on both pages is turned on for A, B and C. B is then unplugged before Apply. A is
// saved, B stops the save, C keeps its defaults, and no error is reported.
TEST_F(DeviceSettingsPages, DriveRemovedWhileTheDialogIsOpenStopsTheSaveAtIt) {
  OpenDialog();
  auto& temperature = Page<TfrmTemperatureMonitorSettings>(TfrmSettings::piTemperatureIcon);
  for (int row = 0; row < 3; ++row) {
    temperature.vstStringTree->topLevelItem(row)->setCheckState(0, Qt::Checked);
  }
  auto& watched = Page<TfrmParamMonitoringSet>(TfrmSettings::piParameterMonitoring);
  for (const std::string& drive : {kDriveA, kDriveB, kDriveC}) {
    QTreeWidgetItem* item = watched.DeviceItem(drive);
    ASSERT_NE(item, nullptr);
    for (int i = 0; i < item->childCount(); ++i) item->child(i)->setCheckState(0, Qt::Checked);
  }
  ProcessPendingEvents();

  Drives.Unplug("B");
  UpdateAndRefresh();
  Click(Dialog->sbtnApply);

  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(DeviceFile(kDriveA).ReadBool("MAIN", "SHOW_TEMPERATURE_ICON", false));
  EXPECT_TRUE(DeviceFile(kDriveA).ReadBool("1", "CHECKED", false));
  EXPECT_FALSE(DeviceFile(kDriveC).ReadBool("MAIN", "SHOW_TEMPERATURE_ICON", true))
      << "the drive after the removed one is not saved";
  EXPECT_FALSE(DeviceFile(kDriveC).ReadBool("12", "CHECKED", true));
  // The pages show the drives of the list from the next reload on.
  Dialog->Page(TfrmSettings::piParameterMonitoring)->UpdateView();
  // After the page is reloaded, B's row is gone and C's remains.
  EXPECT_EQ(watched.DeviceItem(kDriveB), nullptr);
  EXPECT_NE(watched.DeviceItem(kDriveC), nullptr);
}

}  // namespace
}  // namespace kd
