#include "cli/WatchCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>

#include "device_access/DeviceSystem.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "monitor/KDDevice.h"

namespace kd {
namespace {

constexpr const char* kProgram = "rodar-report";

// A descriptor closed with its owner.
class TFd {
 public:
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
  TSignalReader() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &FSet, &FOld) != 0) RaiseSystemError(errno);
    FFd = std::make_unique<TFd>(::signalfd(-1, &FSet, SFD_CLOEXEC | SFD_NONBLOCK));
    if (FFd->Get() < 0) {
      const int error = errno;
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
  sigset_t FSet{}, FOld{};
  std::unique_ptr<TFd> FFd;
};

// The monitor's thread tells the main one through a pipe that the disks changed; several
// changes before the main thread looks make one update.
class TWakePipe {
 public:
  TWakePipe() {
    int fds[2];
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
    while (::read(FRead->Get(), buffer, sizeof buffer) > 0) {
    }
  }
  int ReadFd() const { return FRead->Get(); }

 private:
  std::unique_ptr<TFd> FRead, FWrite;
};

std::vector<std::string> DriveNames(TDeviceList& list) {
  std::vector<std::string> names;
  TDeviceListLockGuard listLock(list);
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    TDeviceLockGuard lock(device);
    names.push_back(device.GetDeviceName());
  }
  return names;
}

}  // namespace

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

int RunWatchCommand(std::ostream& out, std::ostream& err) {
  try {
    TSignalReader signals;
    TWakePipe wake;
    std::unique_ptr<IDeviceChangeMonitor> monitor = DeviceSystem().CreateChangeMonitor();
    if (!monitor) throw EKDError("this system tells nothing of disks coming and going");
    monitor->Start([&wake](TDeviceChange, const std::string&) { wake.Wake(); });

    TDeviceList list(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    list.SetInitializeFailureHandler(
        [&err](const std::string& id, TCustomDevice*, const std::exception& error) {
          err << kProgram << ": " << id << " could not be read: " << error.what() << '\n';
        });
    std::vector<std::string> names;
    for (;;) {
      wake.Drain();
      try {
        list.Update();
      } catch (const std::exception& e) {
        err << kProgram << ": the device list could not be updated: " << e.what() << '\n';
      }
      std::vector<std::string> now = DriveNames(list);
      const TListChange change = CompareDriveNames(names, now);
      for (const auto& name : change.Gone) out << "- " << name << '\n';
      for (const auto& name : change.Added) out << "+ " << name << '\n';
      out.flush();
      names = std::move(now);

      pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {wake.ReadFd(), POLLIN, 0}};
      int ready;
      do {
        ready = ::poll(fds, 2, -1);
      } while (ready < 0 && errno == EINTR);
      if (ready < 0) RaiseSystemError(errno);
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
