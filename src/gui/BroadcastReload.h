// The refresh broadcast: posts WM_REFRESH_VIEWS to every window and frame of the program, so
// that each runs its UpdateView when the main thread next handles events, one after another and
// never inside the broadcast. Runs after every completed device-list update, after the S.M.A.R.T.
// reference has been stored anew, after the settings dialog is confirmed and after a language
// change. Main thread only.
//
// The walk starts at every top-level widget without a parent and goes depth first through the
// object tree; it skips (and does not descend into) windows and frames that are going away and
// descends into everything else, so frames nested in frames are reached too.
#pragma once

namespace kd {

void BroadcastReload();

}  // namespace kd
