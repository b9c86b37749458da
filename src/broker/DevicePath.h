// Which paths the broker opens as drives.
//
// Two rules, never both: a broker serves the kernel's disks, or (started with RODAR_SIMULATION)
// the simulated drives of one folder, and then nothing else.
//   Block nodes: "/dev/NAME", NAME without "/", that is itself a block device (a symbolic link
//                is refused, not followed) and a whole disk this system reads: its sysfs entry
//                /sys/dev/block/MAJOR:MINOR exists and is no partition, and it is either a
//                SCSI disk (device/type 0, direct access, or 0Eh, simplified direct access;
//                ATA disks behind libata, USB and SAS disks are such) or an NVMe namespace
//                (kernel name nvmeXnY). Optical drives (type 5), loop, zram, ram, dm, md and
//                nbd devices are refused by name as well.
//   Simulation:  "<folder>/NAME", directly in the simulation folder, that is itself (not
//                through a symbolic link) a drive entry: a regular file NAME.blob, or a folder.
// After the open, the descriptor is compared with what was checked (device and inode), so a
// path that changed in between is not served.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kd {

struct TDeviceRule {
  enum TKind { dkBlockNodes, dkSimulation };
  TKind Kind = dkBlockNodes;
  std::string Folder = "/dev";     // "/dev", or the canonical simulation folder
  std::string SysFolder = "/sys";  // where /sys/dev/block lives (block nodes only)
};

// Checks `path` against the rule and returns what it names (lstat). Raises EKDError with the
// reason ("Not a device path", "Is a symbolic link", "Not a block device", "Not a whole disk",
// "Not a disk of this system", "Not a simulated drive", or the system's text).
struct stat CheckDevicePath(const TDeviceRule& rule, const std::string& path);

// Raises "Device changed while it was opened" unless `fd` is the object `checked` describes.
void CheckOpenedDevice(int fd, const struct stat& checked);

}  // namespace kd
