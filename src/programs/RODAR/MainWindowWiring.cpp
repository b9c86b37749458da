/*
 * Registers everything the desktop program's main window needs in one call: the factory for the
 * main form, each device page, the surface test window and the settings dialog. Each page entry
 * pairs a message identifier with a text key, an optional predicate that decides whether the page
 * is offered, and a factory that builds its frame.
 */
#include "programs/RODAR/MainWindowWiring.h"

#include "gui/MainWindowHook.h"
#include "gui/Messages.h"
#include "settings/qt/SettingsForm.h"
#include "surface_test/qt/SurfaceTest.h"
#include "tools/qt/ATAFeaturesFrame.h"
#include "tools/qt/SCSICachingCfgFrame.h"
#include "tools/qt/SelfTestFrame.h"
#include "views/qt/IdentifyFrame.h"
#include "views/qt/LogSenseFrame.h"
#include "views/qt/MainDeviceFrame.h"
#include "views/qt/MainForm.h"
#include "views/qt/NVMeHealthFrame.h"
#include "views/qt/PageRegistry.h"
#include "views/qt/SmartFrame.h"

namespace kd {

void RegisterMainWindow() {
  // Each call returns a raw pointer to a newly built main form.
  RegisterMainWindowFactory([]() -> TKDBaseForm* { return new TfrmMainForm(); });
  // The overview page has an empty text key and an empty predicate, unlike every other page
  // registered here.
  RegisterDevicePage({WM_SHOW_OVERVIEW, "", {}, PageFactory<TfrmMainDeviceFrame>()});
  RegisterDevicePage({WM_SHOW_IDENTIFY, "LNG_IDENTIFY_DEVICE", {}, PageFactory<TfrmIdentify>()});
  // From here on each page is gated by its own Offered predicate.
  RegisterDevicePage(
      {WM_SHOW_SMART, "LNG_SMART_DEVICE", SmartPageOffered, PageFactory<TfrmSMART>()});
  RegisterDevicePage({WM_SHOW_NVME_HEALTH, "LNG_NVME_HEALTH", NVMeHealthPageOffered,
                      PageFactory<TfrmNVMeHealth>()});
  RegisterDevicePage({WM_SHOW_LOG_SENSE, "LNG_DEVICE_LOG_SENSE", LogSensePageOffered,
                      PageFactory<TfrmLogSense>()});
  RegisterDevicePage(
      {WM_SHOW_SELF_TEST, "LNG_SELF_TEST", SelfTestPageOffered, PageFactory<TfrmSelfTestFrame>()});
  RegisterDevicePage(
      {WM_SHOW_FEATURES, "LNG_FEATURES", FeaturesPageOffered, PageFactory<TfrmATAFeaturesFrame>()});
  RegisterDevicePage({WM_SHOW_CACHING_CFG, "LNG_CACHING_CFG", CachingPageOffered,
                      PageFactory<TfrmSCSICachingCfgFrame>()});
  RegisterSurfaceTestWindow<TfrmSurfaceTest>();
  RegisterSettingsDialog(&TfrmSettings::ExecuteSettings);
}

}  // namespace kd
