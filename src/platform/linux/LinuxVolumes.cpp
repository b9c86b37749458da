/*
 * Finds the mounted file systems that sit on block devices and describes each one.
 * EnumerateMountedVolumes reads the mount table through FOptions and parses it with
 * ParseMountInfo. It maps each entry's device number, or failing that its source path, to a sysfs
 * block path and keeps the first mount of each device. It then follows dm and md stacks down with
 * WholeDisksBelow to attach a disk number. ReadVolumeInfo later runs the space query and the
 * file-system probe supplied by FOptions and hands both results to MakeVolumeRecord.
 * StatFileSystem and ProbeFileSystemIdentity perform those two queries with statvfs and with
 * libblkid or udev properties.
 */
#include "platform/linux/LinuxVolumes.h"

#include <blkid/blkid.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "foundation/KDError.h"
#include "platform/linux/Sysfs.h"

namespace kd {

namespace {

// The mount table of a process; generous, but bounded.
constexpr size_t kMountInfoLimit = 64u << 20;
// dm and md devices stacked on each other, followed down to the disks below them.
constexpr int kMaxStackDepth = 8;
// The unit of every sector count in the volume record, whatever the device's own sector size.
constexpr uint64_t kSectorSize = 512;

// Only single spaces separate fields, and runs of them yield no empty fields; mountinfo escapes
// blanks inside a field as \040, so no field holds a raw space.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    const auto start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    auto end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    pos = end;
  }
  return fields;
}

uint32_t Saturate32(uint64_t value) {
  // Clamps rather than wraps: 5000000000 blocks report as UINT32_MAX.
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// blocks x fragment size in 512-byte sectors, without overflowing on the way.
uint64_t ToSectors(uint64_t blocks, uint64_t fragmentSize) {
  // The 128-bit product of two 64-bit values cannot overflow; 3 blocks of 4096 bytes give 12288
  // bytes, 24 sectors. Only a quotient above 64 bits saturates.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(blocks) * fragmentSize;
  const unsigned __int128 sectors = bytes / kSectorSize;
  return sectors > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sectors);
}

struct TBlkidProbeDeleter {
  // unique_ptr does not call the deleter on a null pointer, so blkid_free_probe only ever sees a
  // real probe.
  void operator()(blkid_struct_probe* probe) const noexcept { blkid_free_probe(probe); }
};

std::optional<TFileSystemIdentity> ProbeWithBlkid(const std::string& deviceNode) {
  std::unique_ptr<blkid_struct_probe, TBlkidProbeDeleter> probe(
      blkid_new_probe_from_filename(deviceNode.c_str()));
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  // Only label, UUID and type are requested, matching the three lookups below.
  blkid_probe_set_superblocks_flags(probe.get(),
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  // A non-zero result covers both nothing found and an error, and either way no identity is
  // reported.
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  TFileSystemIdentity identity;
  auto lookup = [&](const char* name, std::string& out) {
    const char* data = nullptr;
    size_t size = 0;
    // A missing value leaves the field empty; strnlen bounds the copy by the reported size, which
    // may include the terminating zero.
    if (blkid_probe_lookup_value(probe.get(), name, &data, &size) == 0 && data) {
      out.assign(data, strnlen(data, size));
    }
  };
  lookup("LABEL", identity.Label);
  lookup("UUID", identity.Uuid);
  lookup("TYPE", identity.Type);
  return identity;
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    // The escape needs a backslash and three octal digits, all inside the field: "a\040b" gives "a
    // b", while a trailing "\04" is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      // Three octal digits reach 511; the mask keeps the low byte, so "\777" becomes FFh.
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value & 0xFF));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string UnescapeUdevValue(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Same shape as the octal rule, with hex digits of either case: "\x20" gives a blank, while
    // "\x2" at the end or "\xg0" stays literal.
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' && hex(value[i + 2]) >= 0 &&
        hex(value[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(value[i + 2]) * 16 + hex(value[i + 3])));
      i += 3;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

std::vector<TMountInfoEntry> ParseMountInfo(std::string_view text) {
  std::vector<TMountInfoEntry> entries;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    // The last line need not end in a newline; an empty line splits into no fields and is skipped
    // below.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

    const auto fields = SplitBlanks(line);
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Fields 0 to 5 are fixed, then optional tags up to "-". Requiring a field after the "-" means
    // at least eight fields, so the indexes 2 to 4 below are in range.
    if (separator + 1 >= fields.size()) continue;  // no "-" followed by a type
    const auto numbers = fields[2];
    const auto colon = numbers.find(':');
    if (colon == std::string_view::npos) continue;
    const auto major = sysfs::ParseUnsigned(numbers.substr(0, colon));
    const auto minor = sysfs::ParseUnsigned(numbers.substr(colon + 1));
    // Both parts must parse and fit in 32 bits; "8:a" or a missing colon drops the line.
    if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) continue;

    TMountInfoEntry entry;
    entry.Major = static_cast<uint32_t>(*major);
    entry.Minor = static_cast<uint32_t>(*minor);
    entry.Root = UnescapeMountField(fields[3]);
    entry.MountPoint = UnescapeMountField(fields[4]);
    entry.FileSystem = UnescapeMountField(fields[separator + 1]);
    // Without a source, Source stays empty and the source-path lookup in EnumerateMountedVolumes
    // cannot apply.
    if (separator + 2 < fields.size()) entry.Source = UnescapeMountField(fields[separator + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

TVolumeRecord MakeVolumeRecord(const TMountedVolume& volume,
                               const std::optional<TFileSystemSpace>& space,
                               const std::optional<TFileSystemIdentity>& identity) {
  // A mount-table type counts as information, so a volume whose space query and probe both failed
  // still gets a record with only RootName and FileSystem.
  const bool haveInfo = identity.has_value() || !volume.FileSystem.empty();
  if (!space && !haveInfo) throw EKDError("Volume Information not loaded");

  TVolumeRecord record;
  record.RootName = volume.RootName;
  if (space) {
    record.BytesPerSector = kSectorSize;
    // The cluster size is the fragment size in sectors: 4096 gives 8, and a fragment smaller than
    // 512 gives 0.
    record.SectorsPerCluster = Saturate32(space->FragmentSize / kSectorSize);
    record.TotalClusters = Saturate32(space->TotalBlocks);
    record.FreeClusters = Saturate32(space->AvailableBlocks);
    record.TotalSectors = ToSectors(space->TotalBlocks, space->FragmentSize);
    record.FreeSectors = ToSectors(space->AvailableBlocks, space->FragmentSize);
    record.MaxComponentLength = space->MaxNameLength;
    record.FileSystemFlags = space->Flags;
  }
  if (identity) {
    record.VolumeLabel = sysfs::Trim(identity->Label);
    record.VolumeSerial = sysfs::Trim(identity->Uuid);
    record.FileSystem = sysfs::Trim(identity->Type);
  }
  // The trimmed superblock type wins; the mount-table name fills in only when the probe gave none
  // or a blank one.
  if (record.FileSystem.empty()) record.FileSystem = sysfs::Trim(volume.FileSystem);
  return record;
}

std::optional<TFileSystemSpace> StatFileSystem(const std::string& mountPoint) {
  struct statvfs st {};
  if (::statvfs(mountPoint.c_str(), &st) != 0) return std::nullopt;
  TFileSystemSpace space;
  // An f_frsize of 0 falls back to f_bsize.
  space.FragmentSize = st.f_frsize ? st.f_frsize : st.f_bsize;
  space.TotalBlocks = st.f_blocks;
  // f_bavail counts the blocks open to unprivileged users rather than f_bfree, so reserved blocks
  // show as used.
  space.AvailableBlocks = st.f_bavail;
  space.MaxNameLength = Saturate32(st.f_namemax);
  space.Flags = Saturate32(st.f_flag);
  return space;
}

std::optional<TFileSystemIdentity> ProbeFileSystemIdentity(
    const std::string& deviceNode, const std::string& devicePath,
    const std::function<std::optional<std::string>(const std::string&, const std::string&)>&
        udevProperty) {
  // The blkid answer is used whenever the device can be opened and probed; udev is asked only
  // otherwise, and only if a callback was given.
  if (auto identity = ProbeWithBlkid(deviceNode)) return identity;
  if (!udevProperty) return std::nullopt;
  const auto type = udevProperty(devicePath, "ID_FS_TYPE");
  // Without ID_FS_TYPE no identity is reported, even if a label or UUID is known.
  if (!type) return std::nullopt;
  TFileSystemIdentity identity;
  identity.Type = *type;
  // The encoded label comes first and is decoded with UnescapeUdevValue; the plain ID_FS_LABEL is
  // the fallback, then an empty label.
  if (const auto label = udevProperty(devicePath, "ID_FS_LABEL_ENC")) {
    identity.Label = UnescapeUdevValue(*label);
  } else {
    identity.Label = udevProperty(devicePath, "ID_FS_LABEL").value_or("");
  }
  identity.Uuid = udevProperty(devicePath, "ID_FS_UUID").value_or("");
  return identity;
}

// --- The volume queries of the Linux device system ---

std::vector<std::string> TLinuxDeviceSystem::WholeDisksBelow(const std::string& blockPath,
                                                             int depth) const {
  // The depth bound ends the recursion: a stack deeper than kMaxStackDepth, or a loop of slave
  // links, contributes no disks on that branch.
  if (depth > kMaxStackDepth) return {};
  const std::string dir = Sys(blockPath);
  // A partition resolves to its parent sysfs directory, which is the whole disk.
  if (sysfs::Exists(dir + "/partition")) return {std::string(sysfs::Dirname(blockPath))};
  const auto slaves = sysfs::ListDirectory(dir + "/slaves");
  // A device with no slaves is itself a whole disk.
  if (slaves.empty()) return {blockPath};
  // The set drops a disk reached through several members and returns the paths in sorted order.
  std::set<std::string> disks;
  for (const auto& slave : slaves) {
    const auto path = ToDevicePath(dir + "/slaves/" + slave);
    if (!path) continue;
    for (auto& disk : WholeDisksBelow(*path, depth + 1)) disks.insert(std::move(disk));
  }
  return {disks.begin(), disks.end()};
}

std::vector<TMountedVolume> TLinuxDeviceSystem::EnumerateMountedVolumes() {
  const auto text = sysfs::ReadFile(FOptions.MountInfoPath, kMountInfoLimit);
  // A failed read may leave errno at 0, and ENOENT is raised in that case.
  if (!text) RaiseSystemError(errno ? errno : ENOENT);

  std::vector<TMountedVolume> volumes;
  std::set<std::string> seen;
  for (const auto& entry : ParseMountInfo(*text)) {
    // An entry whose device number maps to no block device has no path here.
    auto blockPath = BlockDevicePath(::makedev(entry.Major, entry.Minor));
    // A file system that reports a device of its own (btrfs) is found by its source.
    if (!blockPath && !entry.Source.empty() && entry.Source.front() == '/') {
      if (const auto device = FOptions.PathDevice(entry.Source)) {
        blockPath = BlockDevicePath(*device);
      }
    }
    // Only the first mount of each block device is kept, so bind mounts and repeated mounts of one
    // device give one volume, at the mount point listed first.
    if (!blockPath || !seen.insert(*blockPath).second) continue;

    TMountedVolume volume;
    volume.RootName = entry.MountPoint;
    volume.FileSystem = entry.FileSystem;
    // DEVNAME from uevent is the node name under the device root, which need not equal the sysfs
    // directory name; the basename is the fallback.
    std::string name = sysfs::UeventValue(Sys(*blockPath), "DEVNAME");
    if (name.empty()) name = std::string(sysfs::Basename(*blockPath));
    volume.DevicePath = FOptions.DevRoot + "/" + name;
    const auto disks = WholeDisksBelow(*blockPath, 0);
    // A volume over several disks, or over none found, keeps the default DeviceNumber.
    if (disks.size() == 1) volume.DeviceNumber = DiskNumber(disks.front());
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

TVolumeRecord TLinuxDeviceSystem::ReadVolumeInfo(const TMountedVolume& volume) {
  // Either query may fail; MakeVolumeRecord decides whether what is left is enough.
  const auto space = FOptions.FileSystemSpace(volume.RootName);
  std::optional<TFileSystemIdentity> identity;
  if (!volume.DevicePath.empty()) {
    const std::string name(sysfs::Basename(volume.DevicePath));
    std::string devicePath;
    // If the sysfs lookup fails, devicePath stays empty and the probe still reads the device node.
    if (const auto path = ToDevicePath(Sys("/class/block/" + name))) devicePath = *path;
    identity = FOptions.ProbeFileSystem(volume.DevicePath, devicePath);
  }
  return MakeVolumeRecord(volume, space, identity);
}

}  // namespace kd
