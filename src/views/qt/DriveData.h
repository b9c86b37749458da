// What the pages of the main window read of a drive, and the one command they give it, in one
// place. Every function is called with the device list and the drive locked (the drive lookup of
// DeviceLookup.h) and reads the drive's own fields and readers; the texts come from the current
// language file. Nothing here decodes drive data: the tagged lines and the report tables are
// built by the Qt-free builders of views/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "foundation/IniFile.h"
#include "views/FullReport.h"
#include "views/TaggedLines.h"

namespace kd {

// The class of the drives in the program's device list, as the pages find them.
using TViewDevice = TCustomDevice;

// The health judgement of a drive (0 not supported, 1 good, 2 warning, 3 danger, 4 too hot,
// 5 a watched attribute changed).
enum TDriveState : uint8_t {
  dsNotSupported = 0,
  dsGood = 1,
  dsWarning = 2,
  dsDanger = 3,
  dsHighTemperature = 4,
  dsParameterChanged = 5,
};

// Texts of a language file as the builders ask for them.
TLanguageText LanguageTextOf(TIniFile& language);

TTaggedLines DriveSmartLines(TCustomDevice& drive);
TTaggedLines DriveIdentifyLines(TCustomDevice& drive);
TTaggedLines DriveLogSenseLines(TCustomDevice& drive);

// The drive as the report of all drives reads it; valid while the drive stays locked.
TReportDrive DriveReportData(TCustomDevice& drive);

// The health judgement with every warning kind enabled (no settings file).
uint8_t DriveState(TCustomDevice& drive);

// Runs `work` on the drive's device file (its stored reference values and watched flags).
void WithDriveFile(TCustomDevice& drive, const std::function<void(TIniFile&)>& work);

// Stores the drive's current attribute values as the new reference.
void DriveResetAttributeHistory(TCustomDevice& drive);

}  // namespace kd
