/*
 * Decides whether a path may be opened as a drive. It must name an entry directly in the rule's
 * folder, looked at with lstat so a link is refused. That entry must be a simulated drive, or a
 * block device whose sysfs entry shows a whole disk this system reads. CheckDevicePath returns the
 * stat it judged, for CheckOpenedDevice to compare with the opened descriptor.
 */
#include "broker/DevicePath.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "foundation/KDError.h"

namespace kd {
namespace {

// The NAME of "<folder>/NAME", or "" when the path is not of that form.
std::string NameIn(const std::string& folder, const std::string& path) {
  // With folder "/dev", "/dev/sda" gives "sda", while "/dev/disk/by-id/x" and "/devx" give "".
  const std::string prefix = folder + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  std::string name = path.substr(prefix.size());
  // The two-byte view makes find_first_of look for NUL as well as "/", which a plain C string
  // literal would end at.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return {};
  }
  return name;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs file, or "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// KEY=value of a uevent file.
std::string UeventValue(const std::string& path, std::string_view key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// nvme<digits>n<digits>: a namespace of an NVMe controller (its partitions have "p" after it).
bool IsNvmeNamespace(std::string_view name) {
  auto digits = [&](size_t& i) {
    const size_t start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > start;
  };
  if (!StartsWith(name, "nvme")) return false;
  size_t i = 4;
  // "nvme0n1" passes. "nvme0n1p2" fails because the second digits must end the name, and "nvme0"
  // fails for lack of "n".
  if (!digits(i) || i >= name.size() || name[i] != 'n') return false;
  ++i;
  return digits(i) && i == name.size();
}

// Whether the whole disk at sysfs `entry` is one this system reads.
bool IsDiskOfThisSystem(const std::string& entry) {
  const std::string name = UeventValue(entry + "/uevent", "DEVNAME");
  // These are prefix tests, so names such as "loop0", "dm-3", "md127" and "sr0" are refused before
  // the device type is read.
  for (std::string_view virtualDisk : {"loop", "zram", "ram", "dm-", "md", "nbd", "sr"}) {
    if (StartsWith(name, virtualDisk)) return false;
  }
  if (IsNvmeNamespace(name)) return true;
  const std::string type = FirstLine(entry + "/device/type");
  // sysfs gives the SCSI peripheral type in decimal, so 0Eh reads "14". An unreadable file gives
  // "" and refuses the disk.
  return type == "0" || type == "14";
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) RaiseSystemError(errno);
  if (S_ISLNK(st.st_mode)) throw EKDError("Is a symbolic link");
  return st;
}

}  // namespace

struct stat CheckDevicePath(const TDeviceRule& rule, const std::string& path) {
  const std::string name = NameIn(rule.Folder, path);
  if (name.empty()) throw EKDError("Not a device path");
  const struct stat st = Lstat(path);
  if (rule.Kind == TDeviceRule::dkSimulation) {
    const bool blob =
        S_ISREG(st.st_mode) && name.size() > 5 && name.compare(name.size() - 5, 5, ".blob") == 0;
    if (!blob && !S_ISDIR(st.st_mode)) throw EKDError("Not a simulated drive");
    return st;
  }
  if (!S_ISBLK(st.st_mode)) throw EKDError("Not a block device");
  // For a node with device number 8:0 this is "/sys/dev/block/8:0". A partition's entry holds a
  // "partition" file.
  const std::string entry = rule.SysFolder + "/dev/block/" + std::to_string(major(st.st_rdev)) +
                            ":" + std::to_string(minor(st.st_rdev));
  if (!Exists(entry) || Exists(entry + "/partition")) throw EKDError("Not a whole disk");
  if (!IsDiskOfThisSystem(entry)) throw EKDError("Not a disk of this system");
  return st;
}

void CheckOpenedDevice(int fd, const struct stat& checked) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseSystemError(errno);
  // The type bits count too, so the descriptor must be the same kind of object as the checked one.
  if (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino || st.st_rdev != checked.st_rdev ||
      (st.st_mode & S_IFMT) != (checked.st_mode & S_IFMT)) {
    throw EKDError("Device changed while it was opened");
  }
}

}  // namespace kd
