// The desktop program's wiring: which window is the main window and which pages, windows and
// dialogs it offers.
#pragma once

namespace kd {

// Registers the main window with the tray controller, and with the page registry every page of
// this window (overview, identify, S.M.A.R.T., Log Sense, self-test, ATA features, SCSI
// caching), the surface test window and the settings dialog.
void RegisterMainWindow();

}  // namespace kd
