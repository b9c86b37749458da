// The fixture of the settings dialog tests: a program folder with the shipped languages and
// skins, the four simulated drives of SettingsTestDrives.h in the program's device list, the
// user's configuration folder moved into the program folder (the autostart entry lands there),
// and the tray controller on request, reading the same device list.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "foundation/LanguageTables.h"
#include "gui/BroadcastReload.h"
#include "gui/GuiTestSupport.h"
#include "gui/MainThreadWake.h"
#include "gui/SkinManager.h"
#include "monitor/ApplicationDevices.h"
#include "monitor/UpdateDevicesThread.h"
#include "monitor/qt/HideForm.h"
#include "monitor/qt/ProgramDriveMonitor.h"
#include "settings/SettingsTestDrives.h"
#include "settings/qt/SettingsForm.h"
#include "settings/qt/SettingsQuestion.h"

namespace kd::settingstest {

// The tray controller's drive monitor over the test's device list. Updates are the test's to
// make (UpdateAndRefresh); the controller's own update thread only counts its requests.
class TListMonitor : public IDriveMonitor, public IDeviceListUpdate {
 public:
  explicit TListMonitor(TDeviceList& list) : FList(list) {}
  IDeviceListUpdate& Updater() override { return *this; }
  std::vector<TDriveSnapshot> Snapshot(TKDIniFile& settings) override {
    return SnapshotDrives(FList, settings);
  }
  TDeviceList* List() override { return &FList; }
  void WatchChanges(std::function<void()>) override {}
  void StopWatching() override {}
  void Update() override { ++Requests; }
  void Terminate() override {}

  std::atomic<int> Requests{0};

 private:
  TDeviceList& FList;
};

class TSettingsGuiTest : public guitest::TGuiTest {
 protected:
  void SetUp() override {
    guitest::TGuiTest::SetUp();
    namespace fs = std::filesystem;
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "data" / "Language", Folder / "Language",
             fs::copy_options::recursive);
    fs::copy(fs::path(RODAR_SOURCE_DIR) / "data" / "Skins", Folder / "Skins",
             fs::copy_options::recursive);
    SetLanguage("English");
    TIniFile(SettingsFileName()).WriteBool("FIRST RUN SETTINGS", "FIRST RUN", false);
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) SavedConfigHome = config;
    ::setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    SkinManager().SetSkinDirectory(QString::fromStdString((Folder / "Skins").string()));
    SkinManager().Set(QString::fromLatin1(BUILT_IN_SKIN), true);
    SetWarningQuestion([this](const QString& text) {
      Questions.push_back(text.toStdString());
      return Answer;
    });
    InstallMainThreadWake();
    List->Update();
    SetApplicationDeviceList(List.get());
  }

  void TearDown() override {
    Dialog.reset();
    Tray.reset();
    SetApplicationDeviceList(nullptr);
    RemoveMainThreadWake();
    SetWarningQuestion(nullptr);
    SkinManager().Set(QString::fromLatin1(CLASSIC_SKIN), false);
    if (SavedConfigHome.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", SavedConfigHome.c_str(), 1);
    }
    guitest::TGuiTest::TearDown();
  }

  void SetLanguage(const std::string& name) {
    TIniFile(SettingsFileName())
        .WriteString("LANGUAGE SETTINGS", "LANG_FILE_PATH", LanguageFileName(name));
  }

  TfrmSettings& OpenDialog() {
    Dialog = std::make_unique<TfrmSettings>(nullptr);
    Dialog->show();
    guitest::ProcessPendingEvents();
    return *Dialog;
  }

  template <class TPage>
  TPage& Page(int index) {
    auto* page = dynamic_cast<TPage*>(Dialog->Page(index));
    if (!page) throw std::runtime_error("page of another class");
    return *page;
  }

  // A click of the user: the click, then what it posted.
  static void Click(QAbstractButton* button) {
    button->click();
    guitest::ProcessPendingEvents();
  }

  TfrmHideForm& StartTray() {
    auto monitor = std::make_unique<TListMonitor>(*List);
    Tray = std::make_unique<TfrmHideForm>(std::move(monitor));
    guitest::ProcessPendingEvents();
    return *Tray;
  }

  // What follows every update of the device list: the list is read again and every window
  // and frame reloads.
  void UpdateAndRefresh() {
    List->Update();
    BroadcastReload();
    guitest::ProcessPendingEvents();
  }

  // The bytes of every file the dialog may write: the settings file, the device files and the
  // autostart folder.
  std::map<std::string, std::string> WrittenFiles() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const fs::path& root : {Folder / "Devices", Folder / "config"}) {
      if (!fs::exists(root)) continue;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[e.path().string()] = ReadText(e.path());
      }
    }
    files[SettingsFileName()] = ReadText(SettingsFileName());
    return files;
  }

  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string AutostartEntry() const { return (Folder / "config/autostart/Keldor.desktop"); }

  TSimulatedDrives Drives;
  std::unique_ptr<TDeviceList> List = MonitoredDriveList();
  std::unique_ptr<TfrmSettings> Dialog;
  std::unique_ptr<TfrmHideForm> Tray;
  std::vector<std::string> Questions;
  bool Answer = true;
  std::string SavedConfigHome;
};

}  // namespace kd::settingstest
