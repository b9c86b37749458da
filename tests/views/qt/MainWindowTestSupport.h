// Fixture of the main window tests: a program folder with the shipped language files and status
// pictures, a simulation folder whose drives the test chooses, the program's device list over
// it, and the questions, save dialog and link opener answered by the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "device_model/DeviceList.h"
#include "device_model/DeviceListSimFolder.h"
#include "foundation/KDIniFile.h"
#include "foundation/ProgramFiles.h"
#include "gui/About.h"
#include "gui/GuiTestSupport.h"
#include "gui/Questions.h"
#include "gui/SaveDialog.h"
#include "monitor/ApplicationDevices.h"
#include "monitor/KDDevice.h"
#include "programs/RODAR/MainWindowWiring.h"
#include "views/qt/MainForm.h"

namespace kd::mainwintest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TMainWindowTest : public guitest::TGuiTest {
 protected:
  void SetUp() override {
    guitest::TGuiTest::SetUp();
    const fs::path data = fs::path(RODAR_SOURCE_DIR) / "data";
    fs::copy(data / "Language", Folder / "Language", fs::copy_options::recursive);
    fs::copy(data / "StatusIcons", Folder / "StatusIcons", fs::copy_options::recursive);
    RegisterMainWindow();
    SetWarningQuestion([this](const std::string& text) {
      Questions.push_back(text);
      return Answer;
    });
    SetSaveDialogHandler([this](const std::string& defaultName) -> std::optional<std::string> {
      DefaultNames.push_back(defaultName);
      if (ChosenNames.empty()) return std::nullopt;
      std::string name = ChosenNames.front();
      ChosenNames.erase(ChosenNames.begin());
      return name;
    });
    SetLinkOpener([this](const QUrl& url) { Opened.push_back(url.toLocalFile().toStdString()); });
  }

  void TearDown() override {
    guitest::TGuiTest::TearDown();
    SetApplicationDeviceList(nullptr);
    List.reset();
    Simulation.reset();
    SetWarningQuestion(nullptr);
    SetSaveDialogHandler(nullptr);
    SetLinkOpener(nullptr);
  }

  // Installs the simulation folder and a device list over it (not yet updated).
  TDeviceList& StartList() {
    Simulation = std::make_unique<devtest::TInstalledSimulation>(Sim.Str());
    List = std::make_unique<TDeviceList>(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    SetApplicationDeviceList(List.get());
    return *List;
  }

  // The SAS test drive (log pages 0Dh, 2Fh, 3Eh) with one 4 GiB xfs volume on /var/lib/data.
  void AddSasDriveWithVolume(const std::string& name) {
    devtest::AddSasDrive(Sim, name);
    std::ofstream(Sim.Path() / name / "drive.ini", std::ios::app)
        << "\n[VOLUME1]\nMOUNT_POINT=/var/lib/data\nSIZE=4294967296\nFREE=1073741824\n"
           "LABEL=data\nFILE_SYSTEM=xfs\n";
  }

  std::vector<std::string> DriveNames() const {
    std::vector<std::string> names;
    TDeviceListLockGuard lock(*List);
    for (int i = 0; i < List->Count(); ++i) names.push_back(List->Items(i).GetDeviceName());
    return names;
  }

  // The device file of a drive, for the reference values.
  std::unique_ptr<TKDIniFile> DeviceFile(const std::string& name) const {
    return OpenDeviceFile(name);
  }

  simtest::TTempFolder Sim;
  std::unique_ptr<devtest::TInstalledSimulation> Simulation;
  std::unique_ptr<TDeviceList> List;

  bool Answer = true;
  std::vector<std::string> Questions;
  std::vector<std::string> ChosenNames;
  std::vector<std::string> DefaultNames;
  std::vector<std::string> Opened;
};

}  // namespace kd::mainwintest
