// Pictures of the maintenance pages (and the self-test page of an NVMe drive), for the
// documentation: runs only when RODAR_SCREENSHOT_DIR names a folder (scripts/screenshots-tools.sh
// sets it and runs this under a virtual X display). Each page is shown in a window of its own and
// taken from the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "../ToolsTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "monitor/ApplicationDevices.h"
#include "tools/SelfTestActions.h"
#include "tools/qt/ATAFeaturesFrame.h"
#include "tools/qt/SCSICachingCfgFrame.h"
#include "tools/qt/SelfTestFrame.h"

namespace kd {
namespace {

using toolstest::kSas;
using toolstest::kToshiba;
constexpr const char* kNVMe = "TEST NVME DRIVE SN0001";

class ToolsScreenshots : public toolstest::TToolsTest {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("RODAR_SCREENSHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "RODAR_SCREENSHOT_DIR is not set";
    Dir = dir;
    guitest::App();
    SetErrorDisplay([](const std::string& message) { ADD_FAILURE() << message; });
    AddToshiba();
    AddSas();
    AddNVMe();
    SetApplicationDeviceList(&Start());
  }
  void TearDown() override {
    SetApplicationDeviceList(nullptr);
    SetErrorDisplay(nullptr);
    guitest::ProcessPendingEvents();
    toolstest::TToolsTest::TearDown();
  }

  // Shows a page of class TFrame in a window of the given size and saves what the screen shows.
  template <class TFrame>
  TFrame* Shoot(const std::string& device, int width, int height, const std::string& file,
                const std::function<void(TFrame&)>& prepare = {}) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QString::fromStdString(file));
    window->resize(width, height);
    window->move(20, 20);
    auto* page = TKDDeviceFrame::CreateForDevice<TFrame>(window.get(), device, window.get());
    if (prepare) prepare(*page);
    window->show();
    EXPECT_TRUE(guitest::ProcessEventsUntil([&] { return window->isVisible(); }));
    // Let the window manager-less server map and paint it.
    for (int i = 0; i < 20; ++i) guitest::ProcessPendingEvents();
    QThread::msleep(300);
    guitest::ProcessPendingEvents();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
    EXPECT_TRUE(shot.save(QString::fromStdString(Dir + "/" + file)));
    Windows.push_back(std::move(window));
    return page;
  }

  std::string Dir;
  std::vector<std::unique_ptr<QWidget>> Windows;
};

TEST_F(ToolsScreenshots, ThreePages) {
  // A short self-test running on the Toshiba disk.
  RunOrAbortSelfTest(List.get(), kToshiba, TSelfTestKind::stShort);
  RefreshDrive(List.get(), kToshiba);
  // The main window's page area at its default size.
  Shoot<TfrmSelfTestFrame>(kToshiba, 623, 420, "tools-self-test.png");
  Shoot<TfrmATAFeaturesFrame>(kToshiba, 623, 420, "tools-ata-features.png",
                              [](TfrmATAFeaturesFrame& page) {
                                page.trkbAAMValue->setValue(200);
                                page.trkbStandbyTimerValue->setValue(241);
                              });
  Shoot<TfrmSCSICachingCfgFrame>(
      kSas, 600, 220, "tools-scsi-caching.png",
      [](TfrmSCSICachingCfgFrame& page) { page.schbWriteCacheEnable->click(); });
  // The NVMe drive's extended test, just started.
  RunOrAbortSelfTest(List.get(), kNVMe, TSelfTestKind::stExtended);
  RefreshDrive(List.get(), kNVMe);
  Shoot<TfrmSelfTestFrame>(kNVMe, 623, 420, "tools-nvme-self-test.png");
  Windows.clear();
}

}  // namespace
}  // namespace kd
