// The one device list of the running program. The tray controller creates and owns it and
// registers it here; every window and frame takes its Devices reference from here when it is
// created (the tray controller itself is created before its list and keeps an empty one).
#pragma once

namespace kd {

class TDeviceList;

TDeviceList* ApplicationDeviceList();
// The tray controller sets its list after creating it and clears it before freeing it.
void SetApplicationDeviceList(TDeviceList* list);

}  // namespace kd
