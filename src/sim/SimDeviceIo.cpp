#include "sim/SimDeviceIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"

namespace kd {

namespace {

struct TInode {
  dev_t Dev;
  ino_t Ino;
  bool operator<(const TInode& o) const { return std::tie(Dev, Ino) < std::tie(o.Dev, o.Ino); }
};

// What tells that an entry was rewritten: the blob's, or drive.ini's and the folder's, time of
// change and size.
struct TBlobVersion {
  int64_t Sec = 0, Nsec = 0, Size = 0, IniSec = 0, IniNsec = 0, IniSize = 0;
  bool operator==(const TBlobVersion&) const = default;
};

TBlobVersion VersionOf(int fd, const struct stat& st) {
  TBlobVersion v{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, 0, 0, 0};
  if (S_ISDIR(st.st_mode)) {
    struct stat ini {};
    if (::fstatat(fd, "drive.ini", &ini, 0) == 0)
      v.IniSec = ini.st_mtim.tv_sec, v.IniNsec = ini.st_mtim.tv_nsec, v.IniSize = ini.st_size;
  }
  return v;
}

bool EndsWithBlob(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".blob") == 0;
}

class TSimDeviceIo final : public IDeviceIo {
 public:
  TSimDeviceIo(std::string folder, TSimEnvironment environment)
      : Folder_(std::move(folder)), Environment_(std::move(environment)) {}

  THandle Open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw ESystemCallError(errno);
    try {
      DeviceFor(fd, true);
    } catch (...) {
      ::close(fd);
      throw;
    }
    return fd;
  }

  void Close(THandle handle) noexcept override {
    if (handle < 0) return;
    {
      std::lock_guard lock(Mutex_);
      ByHandle_.erase(handle);
    }
    ::close(handle);
  }

  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    return DeviceFor(handle, false)->SendSCSI(cdb, direction, data);
  }

  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t /*drive*/,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    // The ATA layer puts the drive's own position into the device register, so the drive
    // number does not select anything here.
    DeviceFor(handle, false)->SendATA(kind, registers, direction, data);
  }

  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    return DeviceFor(handle, false)->SendNVMeAdmin(command, direction, data);
  }

 private:
  // The entry of the folder that `st` is, by following the folder's names (an entry may be a
  // symbolic link to its blob).
  std::string EntryNameOf(const struct stat& st) const {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Folder_.c_str()), ::closedir);
    if (!dir) return {};
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      struct stat entry {};
      if (::fstatat(::dirfd(dir.get()), name.c_str(), &entry, 0) != 0) continue;
      if (entry.st_dev != st.st_dev || entry.st_ino != st.st_ino) continue;
      if ((S_ISREG(entry.st_mode) && EndsWithBlob(name)) || S_ISDIR(entry.st_mode)) return name;
    }
    return {};
  }

  // The drive of a descriptor. A descriptor seen in the last 100 ms is taken on trust; after
  // that, and at every Open, fstat() tells which entry it is and whether that entry still exists
  // (a removed entry is noticed within that time, as the kernel notices an unplugged disk).
  std::shared_ptr<TSimDevice> DeviceFor(int fd, bool opening) {
    const auto now = std::chrono::steady_clock::now();
    if (!opening) {
      std::lock_guard lock(Mutex_);
      auto it = ByHandle_.find(fd);
      if (it != ByHandle_.end() && now - it->second.Checked < kRecheck) return it->second.Device;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw ESystemCallError(errno);
    // A removed entry is an unplugged drive: its open handles fail like a vanished device's.
    if (st.st_nlink == 0) throw ESystemCallError(ENODEV);
    const TInode key{st.st_dev, st.st_ino};
    std::shared_ptr<TSimDevice> device;
    {
      std::lock_guard lock(Mutex_);
      auto it = Devices_.find(key);
      if (it != Devices_.end() && (!opening || it->second.Version == VersionOf(fd, st)))
        device = it->second.Device;
    }
    if (!device) device = Load(fd, st, opening);
    std::lock_guard lock(Mutex_);
    ByHandle_[fd] = THandleEntry{device, now};
    return device;
  }

  std::shared_ptr<TSimDevice> Load(int fd, const struct stat& st, bool opening) {
    const std::string name = EntryNameOf(st);
    // A descriptor that is no drive of the folder: a block device ioctl on an ordinary file.
    if (name.empty()) throw ESystemCallError(opening ? ENOENT : ENOTTY);
    const TBlobVersion version = VersionOf(fd, st);
    auto drive = LoadSimDrive(Folder_, name, fd);
    const TSimState initial = InitialSimState(*drive);
    auto store = CreateFileStateStore(Folder_, name, initial);
    if (!store) store = CreateMemoryStateStore(initial);
    auto device = std::make_shared<TSimDevice>(std::move(drive), std::move(store), Environment_);
    std::lock_guard lock(Mutex_);
    Devices_[TInode{st.st_dev, st.st_ino}] = TEntry{device, version};
    return device;
  }

  static constexpr std::chrono::milliseconds kRecheck{100};

  struct THandleEntry {
    std::shared_ptr<TSimDevice> Device;
    std::chrono::steady_clock::time_point Checked;
  };

  struct TEntry {
    std::shared_ptr<TSimDevice> Device;
    TBlobVersion Version;
  };

  const std::string Folder_;
  const TSimEnvironment Environment_;
  std::mutex Mutex_;
  std::map<TInode, TEntry> Devices_;
  std::unordered_map<int, THandleEntry> ByHandle_;
};

std::string FolderOf(const std::string& folder) {
  try {
    return SimCanonicalFolder(folder);
  } catch (const EKDError&) {
    // The folder may appear later; until then every Open fails with the system's error.
    return folder;
  }
}

}  // namespace

std::unique_ptr<IDeviceIo> CreateSimulatedDeviceIo(const std::string& folder) {
  return CreateSimulatedDeviceIo(folder, TSimEnvironment::System());
}

std::unique_ptr<IDeviceIo> CreateSimulatedDeviceIo(const std::string& folder,
                                                   TSimEnvironment environment) {
  return std::make_unique<TSimDeviceIo>(FolderOf(folder), std::move(environment));
}

}  // namespace kd
