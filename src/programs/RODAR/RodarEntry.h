// The start of RODAR.
//
// With an argument the program only carries out the installer command named by the first one
// ("-DK", "-KP"; anything else does nothing) and ends with exit code 0, without a user
// interface. Without one it runs as the monitor: one copy per user session (a second start
// makes the running copy show its main window and ends), the hidden tray controller, the event
// loop until the tray menu's "Close", "-KP" from another start or a termination signal.
#pragma once

namespace kd {

int RodarMain(int argc, char** argv);

}  // namespace kd
