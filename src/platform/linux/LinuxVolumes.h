// The mounted file systems of the disks: the mount table (/proc/self/mountinfo), statvfs for
// size and free space, libblkid (or the udev database) for label, UUID and type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_access/DiscoveryTypes.h"
#include "platform/linux/LinuxDiscovery.h"

namespace kd {

// One line of /proc/<pid>/mountinfo:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// with the octal escapes (\040 for a blank, ...) of root, mount point and source undone.
struct TMountInfoEntry {
  uint32_t Major = 0;
  uint32_t Minor = 0;
  std::string Root;  // the part of the file system mounted here
  std::string MountPoint;
  std::string FileSystem;
  std::string Source;
};

// The entries in table order; malformed lines are skipped.
std::vector<TMountInfoEntry> ParseMountInfo(std::string_view text);

// "\040" -> " "; a backslash not followed by three octal digits stays as it is.
std::string UnescapeMountField(std::string_view field);

// "\x20" -> " " (the udev database's encoding of labels).
std::string UnescapeUdevValue(std::string_view value);

// The record of a volume from what the two queries gave (either may be missing). Sizes are
// counted in 512-byte sectors, exactly in 64 bits; the 32-bit cluster counts saturate.
// The file system's type comes from its superblock, else from the mount table. Raises
// EKDError "Volume Information not loaded" when neither query gave anything.
TVolumeRecord MakeVolumeRecord(const TMountedVolume& volume,
                               const std::optional<TFileSystemSpace>& space,
                               const std::optional<TFileSystemIdentity>& identity);

// statvfs of a mount point.
std::optional<TFileSystemSpace> StatFileSystem(const std::string& mountPoint);

// Label, UUID and type of the file system on a block device: libblkid where the device can be
// read, else the udev database (ID_FS_LABEL_ENC, ID_FS_UUID, ID_FS_TYPE).
std::optional<TFileSystemIdentity> ProbeFileSystemIdentity(
    const std::string& deviceNode, const std::string& devicePath,
    const std::function<std::optional<std::string>(const std::string&, const std::string&)>&
        udevProperty);

}  // namespace kd
