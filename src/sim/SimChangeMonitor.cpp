#include "sim/SimChangeMonitor.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"
#include "sim/SimDeviceSystem.h"

namespace kd {

namespace {

constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
// In an entry's own folder only drive.ini matters: written, or moved in finished.
constexpr uint32_t kEntryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

bool IsBlobName(std::string_view name) {
  return name.size() > 5 && name.substr(name.size() - 5) == ".blob";
}

}  // namespace

std::optional<TDeviceChange> ClassifySimFolderEvent(uint32_t mask, std::string_view name,
                                                    bool inEntry) {
  if (inEntry) {
    if (name == "drive.ini" && (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && !(mask & IN_ISDIR))
      return TDeviceChange::dcArrival;
    return std::nullopt;
  }
  if (name.empty() || name[0] == '.') return std::nullopt;
  const bool folder = (mask & IN_ISDIR) != 0;
  if (!folder && !IsBlobName(name)) return std::nullopt;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) return TDeviceChange::dcRemoval;
  // A blob arrives when it is created and again when its writing ends (a copy appears empty
  // first, a symbolic link complete); a receiver only asks for an update, so the second arrival
  // costs one more look at the folder.
  if (mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE)) return TDeviceChange::dcArrival;
  return std::nullopt;
}

TSimChangeMonitor::TSimChangeMonitor(std::string folder) : FFolder(std::move(folder)) {}

TSimChangeMonitor::~TSimChangeMonitor() {
  Stop();
}

void TSimChangeMonitor::Start(TDeviceChangeCallback callback) {
  if (FThread.joinable()) throw EKDError("The device monitor is already running");
  TUniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) throw ESystemCallError(errno);
  const int watch = ::inotify_add_watch(inotify.Get(), FFolder.c_str(), kFolderEvents);
  if (watch < 0) {
    throw EKDError(
        Format("Simulation folder \"%s\": %s", FFolder.c_str(), SystemErrorText(errno).c_str()));
  }
  TStopEvent stop;
  if (!stop.Open()) throw ESystemCallError(errno);
  FInotify = std::move(inotify);
  FStopEvent = std::move(stop);
  FFolderWatch = watch;
  FEntryWatches.clear();
  // Entry folders that are there already may still be waiting for their drive.ini.
  if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FFolder.c_str()), ::closedir); dir) {
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      struct stat st {};
      if (name.empty() || name[0] == '.') continue;
      if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
        WatchEntry(name);
    }
  }
  FCallback = std::move(callback);
  FThread = std::thread([this] { Run(); });
}

void TSimChangeMonitor::Stop() noexcept {
  if (FThread.joinable()) {
    FStopEvent.Signal();
    FThread.join();
  }
  FInotify.Reset();
  FStopEvent.Close();
  FEntryWatches.clear();
  FFolderWatch = -1;
  FCallback = nullptr;
}

void TSimChangeMonitor::WatchEntry(const std::string& name) {
  const std::string path = FFolder + "/" + name;
  const int watch = ::inotify_add_watch(FInotify.Get(), path.c_str(), kEntryEvents);
  if (watch >= 0) FEntryWatches[watch] = name;
}

void TSimChangeMonitor::UnwatchEntry(const std::string& name) {
  // A folder moved away keeps its watch; its drive.ini is no longer this folder's business.
  for (auto it = FEntryWatches.begin(); it != FEntryWatches.end(); ++it) {
    if (it->second == name) {
      ::inotify_rm_watch(FInotify.Get(), it->first);
      FEntryWatches.erase(it);
      return;
    }
  }
}

void TSimChangeMonitor::Run() {
  alignas(inotify_event) std::array<char, 16 * 1024> buffer;
  while (FStopEvent.WaitReadable(FInotify.Get())) {
    const ssize_t n = ::read(FInotify.Get(), buffer.data(), buffer.size());
    if (n <= 0) continue;
    // The kernel hands whole events only; each is a header and a NUL-padded name.
    for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(n);) {
      inotify_event header;
      std::memcpy(&header, buffer.data() + at, sizeof header);
      const size_t nameAt = at + sizeof(inotify_event);
      if (header.len > static_cast<size_t>(n) - nameAt) break;
      const std::string name(buffer.data() + nameAt, ::strnlen(buffer.data() + nameAt, header.len));
      at = nameAt + header.len;

      if (header.mask & IN_IGNORED) {
        FEntryWatches.erase(header.wd);
        continue;
      }
      std::optional<TDeviceChange> change;
      std::string entry;
      if (header.wd == FFolderWatch) {
        change = ClassifySimFolderEvent(header.mask, name, false);
        entry = name;
        if (header.mask & IN_ISDIR) {
          if (change == TDeviceChange::dcArrival) WatchEntry(name);
          if (change == TDeviceChange::dcRemoval) UnwatchEntry(name);
        }
      } else if (const auto it = FEntryWatches.find(header.wd); it != FEntryWatches.end()) {
        change = ClassifySimFolderEvent(header.mask, name, true);
        entry = it->second;
      }
      if (!change) continue;
      try {
        FCallback(*change, SimDiskInstanceId(entry));
      } catch (...) {
        // A failing receiver must not end the watch; the next event calls it again.
      }
    }
  }
}

}  // namespace kd
