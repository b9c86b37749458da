// Pictures of every page of the settings dialog in each shipped language, for the documentation.
// Not a test: run by scripts/screenshots-settings.sh on a virtual X display, which names the
// output folder in RODAR_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/qt/ParamMonitoringSet.h"
#include "settings/qt/SettingsGuiTest.h"

namespace kd {
namespace {

using namespace settingstest;
using guitest::ProcessPendingEvents;

class SettingsPictures : public TSettingsGuiTest {};

TEST_F(SettingsPictures, DISABLED_EveryPageInEnglishAndRussian) {
  const char* out = std::getenv("RODAR_SCREENSHOT_DIR");
  ASSERT_NE(out, nullptr) << "RODAR_SCREENSHOT_DIR names the output folder";
  QDir().mkpath(out);
  // A drive with its icon on, so that the colour column shows a swatch.
  TIniFile device(DeviceFileName(kDriveC));
  device.WriteBool("MAIN", "SHOW_TEMPERATURE_ICON", true);
  device.WriteInteger("MAIN", "TEMPERATURE_ICON_COLOR", 0x0000FF);
  device.WriteString("MAIN", "ICON_COLOR_NAME", "clRed");
  const char* names[] = {"temperature", "interval", "skin",   "attributes",
                         "warnings",    "language", "startup"};
  for (const char* language : {"English", "Russian"}) {
    SetLanguage(language);
    TfrmSettings& dialog = OpenDialog();
    for (int i = 0; i < TfrmSettings::PageCount; ++i) {
      dialog.OpenPage(i);
      if (i == TfrmSettings::piParameterMonitoring) {
        // The first drive open, the others closed, as after a click on the first one.
        auto* tree = static_cast<TfrmParamMonitoringSet*>(dialog.Page(i))->vstStringTree;
        for (int d = 1; d < tree->topLevelItemCount(); ++d)
          tree->topLevelItem(d)->setExpanded(false);
      }
      ProcessPendingEvents();
      const QString file = QString("%1/settings-%2-%3-%4.png")
                               .arg(out, QString(language).toLower())
                               .arg(i)
                               .arg(names[i]);
      ASSERT_TRUE(dialog.grab().save(file)) << file.toStdString();
      std::printf("wrote %s\n", qPrintable(file));
    }
    Dialog.reset();
  }
}

}  // namespace
}  // namespace kd
