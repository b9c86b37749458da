/*
 * Runs the watch loop. SIGINT and SIGTERM are blocked into a signalfd before the change monitor
 * starts, so the monitor's thread inherits the mask. The monitor's callback writes to a wake pipe.
 * Each pass drains the pipe, updates the device list, and prints either name membership changes or
 * JSON events. It then polls the signal descriptor and the pipe. With --json the poll also times
 * out every interval so judgements are read again. The failure handler fills `unread`, which
 * ReadDrives merges and each pass clears.
 */
#include "cli/WatchCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "cli/MonitoredDriveFacts.h"
#include "device_access/DeviceSystem.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "foundation/KDIniFile.h"
#include "foundation/ProgramFiles.h"
#include "foundation/SettingsKeys.h"
#include "monitor/KDDevice.h"
#include "monitor/LanguageSnapshot.h"
#include "report/ReportJson.h"

namespace kd {
namespace {

constexpr const char* kProgram = "rodar-report";

// A descriptor closed with its owner.
class TFd {
 public:
  // -1 marks an empty owner that closes nothing; copying is deleted so exactly one object closes
  // each descriptor.
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// SIGINT and SIGTERM blocked for the process's threads (the monitor's thread inherits the
// mask) and delivered through a descriptor; the old mask comes back at the end.
class TSignalReader {
 public:
  // The signals are blocked before the signalfd exists, so one arriving in between stays pending
  // instead of running its default action.
  TSignalReader() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &FSet, &FOld) != 0) RaiseSystemError(errno);
    // Non-blocking, so the read after poll never waits.
    FFd = std::make_unique<TFd>(::signalfd(-1, &FSet, SFD_CLOEXEC | SFD_NONBLOCK));
    if (FFd->Get() < 0) {
      const int error = errno;
      // A throwing constructor runs no destructor, so the old mask has to be restored here by
      // hand.
      pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
      RaiseSystemError(error);
    }
  }
  ~TSignalReader() {
    FFd.reset();
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TSignalReader(const TSignalReader&) = delete;
  TSignalReader& operator=(const TSignalReader&) = delete;
  int Fd() const { return FFd->Get(); }

 private:
  // FOld is the mask from before construction, restored by the destructor.
  sigset_t FSet{}, FOld{};
  std::unique_ptr<TFd> FFd;
};

// The monitor's thread tells the main one through a pipe that the disks changed; several
// changes before the main thread looks make one update.
class TWakePipe {
 public:
  TWakePipe() {
    int fds[2];
    // Both ends are non-blocking: Wake never stalls the monitor's thread on a full pipe, and Drain
    // stops with EAGAIN on an empty one instead of waiting.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) RaiseSystemError(errno);
    FRead = std::make_unique<TFd>(fds[0]);
    FWrite = std::make_unique<TFd>(fds[1]);
  }
  void Wake() const noexcept {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWrite->Get(), &byte, 1);  // full: a wake is due
  }
  void Drain() const noexcept {
    char buffer[64];
    // Reads until the pipe is empty, so any number of wakes collapse into one pass.
    while (::read(FRead->Get(), buffer, sizeof buffer) > 0) {
    }
  }
  int ReadFd() const { return FRead->Get(); }

 private:
  std::unique_ptr<TFd> FRead, FWrite;
};

// The list lock is held while the names are copied, so the count and names come from one
// consistent state.
std::vector<std::string> DriveNames(TDeviceList& list) {
  std::vector<std::string> names;
  TDeviceListLockGuard listLock(list);
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
  return names;
}

// The drives as the JSON events see them: every drive of the list, read and judged, and the
// drives that could not be read, by device node.
using TDriveMap = std::map<std::string, TDriveFacts>;

// Settings and language texts are looked up once per pass. A drive whose judgement throws keeps
// NotJudged with the error as its reason. A drive whose facts throw is stored as unread under its
// device path.
TDriveMap ReadDrives(TDeviceList& list, const std::vector<TDriveFacts>& unread) {
  TDriveMap drives;
  std::unique_ptr<TKDIniFile> settings = OpenSettingsFile();
  TLanguageSnapshot lang;
  const TLanguageText texts = lang.Lookup();
  TDeviceListLockGuard listLock(list);
  for (int i = 0; i < list.Count(); ++i) {
    auto& device = static_cast<TKDDevice&>(list.Items(i));
    TDeviceLockGuard lock(device);
    TDriveHealth health = TDriveHealth::NotJudged;
    std::string reason;
    try {
      // The judgement of the report: a drive left asleep and never read is in standby.
      const TDriveVerdict verdict = device.Judge(settings.get(), texts);
      health = verdict.Health;
      reason = VerdictCause(verdict);
    } catch (const std::exception& e) {
      reason = std::string("could not be judged: ") + e.what();
    }
    try {
      drives[device.DevicePath()] = MonitoredDriveFacts(device, health, reason, texts);
    } catch (const std::exception& e) {
      drives[device.DevicePath()] =
          UnreadDriveFacts(device.DevicePath(), device.GetDeviceName(), e.what());
    }
  }
  // emplace does not overwrite, so a node read from the list keeps its facts over an unread entry
  // with the same node.
  for (const TDriveFacts& d : unread) drives.emplace(d.Device, d);
  return drives;
}

// The events between two readings: drives gone, drives come, drives whose state changed.
void PrintEvents(const TDriveMap& before, const TDriveMap& now, std::ostream& out) {
  // One timestamp is shared by every event of this pass.
  const int64_t time = static_cast<int64_t>(std::time(nullptr));
  // The map iterates by device node, so vanished nodes are reported first in node order, then
  // changes at the remaining nodes.
  for (const auto& [node, drive] : before)
    if (!now.count(node)) out << WatchEventJsonLine("removed", drive, std::nullopt, time);
  for (const auto& [node, drive] : now) {
    const auto old = before.find(node);
    if (old != before.end() && old->second.Name != drive.Name) {
      // Another disk at the same node.
      out << WatchEventJsonLine("removed", old->second, std::nullopt, time);
      out << WatchEventJsonLine("added", drive, std::nullopt, time);
    } else if (old == before.end()) {
      out << WatchEventJsonLine("added", drive, std::nullopt, time);
    } else if (old->second.Health != drive.Health) {
      out << WatchEventJsonLine("state", drive, old->second.Health, time);
    }
  }
}

// A missing, zero, negative or unreadable setting falls back to the default.
int32_t SettingsInterval() {
  try {
    const int32_t seconds = OpenSettingsFile()->ReadInteger(
        Settings::TimeValue.Section, Settings::TimeValue.Key, Settings::TimeValueDefault);
    return seconds > 0 ? seconds : Settings::TimeValueDefault;
  } catch (const std::exception&) {
    return Settings::TimeValueDefault;
  }
}

}  // namespace

// Each option may appear once. The token after --interval must be entirely digits with a value of
// at least 1: "10s" fails the end check, "0" fails the minimum, and an out-of-range value fails
// from_chars.
TWatchOptions ParseWatchArguments(const std::vector<std::string>& arguments) {
  TWatchOptions options;
  bool interval = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--json") {
      if (options.Json) throw EKDError("--json is given twice");
      options.Json = true;
    } else if (a == "--interval") {
      if (interval) throw EKDError("--interval is given twice");
      interval = true;
      if (i + 1 >= arguments.size()) throw EKDError("--interval needs a value");
      const std::string& value = arguments[++i];
      int32_t seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds < 1)
        throw EKDError("--interval takes a number of seconds from 1 on, not \"" + value + "\"");
      options.IntervalSeconds = seconds;
    } else {
      throw EKDError("--watch takes --json and --interval, not \"" + a + "\"");
    }
  }
  // Without --json nothing is reread on a timer, so an interval would have no effect.
  if (interval && !options.Json)
    throw EKDError("--interval goes with --json (the names alone change only with the drives)");
  return options;
}

// Each name of `after` removes one matching entry from a copy of `before`. Unmatched names are
// added and the leftovers are gone. Example: before {A, A, B}, after {A, C} gives Added {C}, Gone
// {A, B}.
TListChange CompareDriveNames(const std::vector<std::string>& before,
                              const std::vector<std::string>& after) {
  TListChange change;
  std::vector<std::string> remaining = before;
  for (const auto& name : after) {
    const auto it = std::find(remaining.begin(), remaining.end(), name);
    if (it == remaining.end()) {
      change.Added.push_back(name);
    } else {
      remaining.erase(it);
    }
  }
  change.Gone = std::move(remaining);
  return change;
}

// Any exception from setup or from the loop is reported and yields status 2. Leaving through a
// signal yields 0.
int RunWatchCommand(const TWatchOptions& options, std::ostream& out, std::ostream& err) {
  try {
    TSignalReader signals;
    TWakePipe wake;
    std::unique_ptr<IDeviceChangeMonitor> monitor = DeviceSystem().CreateChangeMonitor();
    if (!monitor) throw EKDError("this system tells nothing of disks coming and going");
    // The change kind and path are ignored; a change only triggers a full pass.
    monitor->Start([&wake](TDeviceChange, const std::string&) { wake.Wake(); });

    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    std::vector<TDriveFacts> unread;  // of the last update
    // Runs during list.Update. It records a failed drive by its device path, or by the id when
    // there is no device or its path is empty.
    list.SetInitializeFailureHandler(
        [&](const std::string& id, TCustomDevice* device, const std::exception& error) {
          // With --json the drive's events carry the reason.
          if (!options.Json)
            err << kProgram << ": " << id << " could not be read: " << error.what() << '\n';
          std::string node = device && !device->DevicePath().empty() ? device->DevicePath() : id;
          unread.push_back(UnreadDriveFacts(node, "", error.what()));
        });
    // Without --json nothing but the membership is printed: the list is read again only when
    // the disks change.
    const int64_t seconds =
        options.Json ? (options.IntervalSeconds > 0 ? options.IntervalSeconds : SettingsInterval())
                     : -1;
    const int timeout =
        seconds < 0 ? -1 : static_cast<int>(std::min<int64_t>(seconds * 1000, INT_MAX));
    std::vector<std::string> names;
    TDriveMap drives;
    for (;;) {
      // Draining before the update means a change that arrives during the pass leaves a byte
      // behind. That byte wakes the next poll, so the change is not lost.
      wake.Drain();
      try {
        // A failed update is reported and the pass goes on with whatever the list still holds.
        list.Update();
      } catch (const std::exception& e) {
        err << kProgram << ": the device list could not be updated: " << e.what() << '\n';
      }
      if (options.Json) {
        // On the first pass `drives` is empty, so every drive is reported as added. The same holds
        // for `names` in the plain branch.
        TDriveMap now = ReadDrives(list, unread);
        PrintEvents(drives, now, out);
        drives = std::move(now);
      } else {
        std::vector<std::string> now = DriveNames(list);
        const TListChange change = CompareDriveNames(names, now);
        for (const auto& name : change.Gone) out << "- " << name << '\n';
        for (const auto& name : change.Added) out << "+ " << name << '\n';
        names = std::move(now);
      }
      out.flush();
      // Cleared after use, so each pass reports only the drives that failed in its own Update.
      unread.clear();

      pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {wake.ReadFd(), POLLIN, 0}};
      int ready;
      do {
        ready = ::poll(fds, 2, timeout);
      } while (ready < 0 && errno == EINTR);
      // Any poll error other than EINTR raises and ends the command with status 2.
      if (ready < 0) RaiseSystemError(errno);
      // Only a signal ends the loop; a wake or a timeout starts another pass.
      if (fds[0].revents) {
        // Taken from the queue, so that it does not end the process once unblocked again.
        signalfd_siginfo info{};
        [[maybe_unused]] const ssize_t n = ::read(signals.Fd(), &info, sizeof info);
        break;
      }
    }
    monitor->Stop();
    return 0;
  } catch (const std::exception& e) {
    err << kProgram << ": watching the disks failed: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace kd
