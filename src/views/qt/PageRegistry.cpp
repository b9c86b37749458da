/*
 * Keeps the program-wide registry of device pages, the surface test window kind and the settings
 * opener, each in a function-local static. The registering functions write into these.
 * FindDevicePage, DeviceBarPages, SurfaceTestWindow and SettingsDialog read them back, and the
 * Offered conditions below decide per drive which pages it offers.
 */
#include "views/qt/PageRegistry.h"

#include <algorithm>

#include "gui/Messages.h"
#include "monitor/KDDevice.h"
#include "monitor/qt/HideForm.h"

namespace kd {

namespace {

std::vector<TDevicePage>& Pages() {
  // A function-local static is built on its first call, so registering from another file's static
  // initializer does not depend on initialization order.
  static std::vector<TDevicePage> pages;
  return pages;
}

TDeviceWindowKind& SurfaceWindow() {
  static TDeviceWindowKind kind;
  return kind;
}

TSettingsOpener& SettingsOpener() {
  static TSettingsOpener opener;
  return opener;
}

// The device bar's order of the pages it knows; any other page follows them.
constexpr uint32_t kBarOrder[] = {WM_SHOW_IDENTIFY,   WM_SHOW_SMART,    WM_SHOW_NVME_HEALTH,
                                  WM_SHOW_SELF_TEST,  WM_SHOW_FEATURES, WM_SHOW_LOG_SENSE,
                                  WM_SHOW_CACHING_CFG};

size_t BarPosition(uint32_t id) {
  // An id that is not listed gives 7, one past the end, so unknown pages sort after all known
  // ones.
  const auto* at = std::find(std::begin(kBarOrder), std::end(kBarOrder), id);
  return static_cast<size_t>(at - std::begin(kBarOrder));
}

}  // namespace

void RegisterDevicePage(TDevicePage page) {
  std::vector<TDevicePage>& pages = Pages();
  const auto same = std::find_if(pages.begin(), pages.end(),
                                 [&](const TDevicePage& p) { return p.Id == page.Id; });
  // An entry without Create removes the page; an existing Id is replaced in place, keeping its
  // position; otherwise the entry is appended.
  if (!page.Create) {
    if (same != pages.end()) pages.erase(same);
  } else if (same != pages.end()) {
    *same = std::move(page);
  } else {
    pages.push_back(std::move(page));
  }
}

// The returned pointer points into the vector and stays valid only until a registration adds or
// removes an entry.
const TDevicePage* FindDevicePage(uint32_t id) {
  for (const TDevicePage& page : Pages()) {
    if (page.Id == id) return &page;
  }
  return nullptr;
}

std::vector<const TDevicePage*> DeviceBarPages() {
  std::vector<const TDevicePage*> result;
  for (const TDevicePage& page : Pages()) {
    // Pages without a caption key get no button.
    if (!page.CaptionKey.empty()) result.push_back(&page);
  }
  // stable_sort keeps the registration order among pages at the same position, which is what
  // orders the unknown pages.
  std::stable_sort(result.begin(), result.end(), [](const TDevicePage* a, const TDevicePage* b) {
    return BarPosition(a->Id) < BarPosition(b->Id);
  });
  return result;
}

bool SmartPageOffered(TKDDevice& drive) {
  return drive.SmartList().Valid;
}

bool SelfTestPageOffered(TKDDevice& drive) {
  // An NVMe drive is judged only by its controller's self-test support, without the S.M.A.R.T.
  // list.
  if (drive.IsNVMe()) return drive.NVMe().Valid && drive.NVMe().Controller.SelfTestSupported();
  return SmartPageOffered(drive) && drive.Identify().Valid &&
         drive.Identify().SupportsSMARTSelfTest();
}

bool NVMeHealthPageOffered(TKDDevice& drive) {
  return drive.IsNVMe() && drive.NVMe().Health.Valid;
}

bool FeaturesPageOffered(TKDDevice& drive) {
  return drive.Identify().Valid;
}

bool LogSensePageOffered(TKDDevice& drive) {
  return drive.LogSense().Valid;
}

bool CachingPageOffered(TKDDevice& drive) {
  // Without a tray controller instance the caching page is not offered.
  const TfrmHideForm* controller = TfrmHideForm::Instance();
  return LogSensePageOffered(drive) && controller && controller->AdvancedMode;
}

void RegisterSurfaceTestWindow(TDeviceWindowKind kind) {
  SurfaceWindow() = std::move(kind);
}

const TDeviceWindowKind& SurfaceTestWindow() {
  return SurfaceWindow();
}

void RegisterSettingsDialog(TSettingsOpener opener) {
  SettingsOpener() = std::move(opener);
}

const TSettingsOpener& SettingsDialog() {
  return SettingsOpener();
}

}  // namespace kd
