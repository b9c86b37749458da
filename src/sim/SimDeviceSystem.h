// Discovery over a simulation folder: IDeviceSystem for the simulated drives.
//
// Every entry of the folder that loads is one disk. An entry "F" (the file name, "Disk.blob" or
// "Disk") makes a small device tree whose identifiers are stable for as long as the entry is
// there, and the same again when it comes back:
//   /devices/sim/F           the controller the drive hangs on; for a USB drive a hub with one
//                            port (dicUSBHub), for the others a storage port (dicStoragePort)
//   /devices/sim/F/1         the device on that port; for a USB drive the USB device
//                            (dicUSBDevice), whose driver key name the hub reports on port 1
//   /devices/sim/F/1/disk    the disk (dicDisk); its interface path is the entry's path, which is
//                            what the simulated device I/O opens
// A name too long for the 255 characters of an enumeration record is shortened with a hash.
//
// The storage queries find the entry of an open handle by its device and inode numbers, as the
// simulated device I/O does. The USB device of a USB drive answers standard descriptor requests
// from drive.ini (USB_VENDOR_ID, USB_PRODUCT_ID, USB_MANUFACTURER, USB_PRODUCT, USB_SERIAL,
// USB_MAX_PACKET_SIZE): one configuration with a mass-storage interface and two bulk endpoints.
// The volumes are the [VOLUME...] sections of the loaded drives.
//
// Drives are loaded once per version of their entry and kept. An entry that fails to load is
// left out of the enumeration, and its error is written once to the warning sink (standard
// error by default) until the entry changes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device_access/DeviceSystem.h"

namespace kd {

using TSimWarningSink = std::function<void(const std::string& message)>;

// The device system of the drives in `folder`. The folder need not exist yet: until it does,
// the disks cannot be enumerated.
std::unique_ptr<IDeviceSystem> CreateSimulatedDeviceSystem(const std::string& folder);
std::unique_ptr<IDeviceSystem> CreateSimulatedDeviceSystem(const std::string& folder,
                                                           TSimWarningSink warn);

// The instance identifier of the disk of an entry ("Disk.blob", "Disk").
std::string SimDiskInstanceId(const std::string& entryFileName);

// The device number of an entry's disk: a hash of the entry's file name with bit 0 clear (the
// position of the only device on its link), so that every process numbers a drive alike.
int32_t SimDeviceNumberHash(const std::string& entryFileName);

}  // namespace kd
