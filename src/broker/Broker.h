// devbroker, the privileged helper of RODAR.
//
// RODAR runs with the rights of the logged-on user. When it may not read or write one of its
// own files, or may not open a drive, it asks this service over the shared-memory channel
// (channel/ClientServer.h): one request record into the block, one reply record back. The
// service runs as root (systemd, Type=simple), serves the channel from one thread, one request
// at a time, and keeps no state between requests.
//
// Requests (RequestHandler.h):
//   INI read / write  one value of one INI file inside the file directory (IniPath.h). Writes
//                     use RODAR's own atomic, locked rewrite.
//   open              a drive for the requesting process (below).
//   command           one command on a drive that the kernel refused the requester: an
//                     ordinary user in the disk group may open a disk but, without
//                     CAP_SYS_RAWIO, not send it HDIO_DRIVE_CMD or the vendor bridge CDBs.
//
// Who asks. The record's ProcessId is only a claim. A requester connects to the service's
// Unix-domain socket before it writes its request; the service takes the connection whose
// kernel-checked peer (SO_PEERCRED) is that process, pins the process (PeerProcess.h), and
// serves it only when its executable is RODAR or rodar-report installed beside devbroker,
// compared as files, not as names. What a drive may be: a whole-disk block node directly
// under /dev, or with RODAR_SIMULATION set only an entry of the simulation folder
// (DevicePath.h).
//
// Why a requester does not simply get the drive's read-write descriptor: with it a user can
// read and write the raw disk, which is as good as root, and that the requester runs RODAR
// proves nothing, since the user controls that process (LD_PRELOAD, ptrace). So a descriptor
// goes only where it grants nothing new:
//   - a requester that could open the node read-write itself (root, or a member of the node's
//     group, such as disk) receives the drive's descriptor;
//   - any other requester receives a proxy handle: one end of a socket pair. The service keeps
//     the drive open and serves command records on the other end, for that one drive, limited
//     to the commands this system sends (CommandPolicy.h), until the requester closes its end
//     (ProxySessions.h). READ(10) through a proxy runs on the drive, but its data are not
//     returned (the requester sees zeros): no disk content ever reaches an unprivileged
//     process, and the surface test only measures timings. The command request applies the
//     same allow list and the same rule for READ(10) data.
// On the requester's side LinuxDeviceIo carries commands over a proxy handle like over a
// drive, and sends a command that the kernel refuses on a real descriptor (EPERM, EACCES) to
// the service as a command request.
//
// The serving loop: look at the block every 500 ms while idle, every 1 ms for a second after
// a request, so a burst (a window opening many files) is served at full speed. An unknown
// request is never answered; the same unanswered request found again does not count as new,
// so it does not keep the service polling every millisecond. An error of the channel itself
// ends the loop; the program logs "Service failed on execute: <text>" and exits with a failure
// status, and systemd restarts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "broker/BrokerSettings.h"
#include "broker/RequestHandler.h"
#include "foundation/UniqueFd.h"

namespace kd {

class TClientServer;
class TBrokerListener;
class TProxySessions;

// The programs that may ask for drives: RODAR and rodar-report in `programDirectory`.
std::vector<std::string> BrokerClientPrograms(const std::string& programDirectory);

class TdivODOVA {
 public:
  static constexpr uint32_t kWaitHint = 2000;                // ms
  static constexpr uint32_t kIdlePollDelay = kWaitHint / 4;  // 500 ms
  static constexpr uint32_t kBusyPollDelay = 1;              // ms
  static constexpr uint32_t kBusyPeriod = 1000;              // ms after the last request

  // Creating the service: the channel's objects (created for everyone, Map file open error
  // on failure), the socket and the proxies. `settings` must already be in effect for the
  // channel's names (SetChannelPlacement). Raises EKDError.
  explicit TdivODOVA(const TBrokerSettings& settings);
  TdivODOVA(const TdivODOVA&) = delete;
  TdivODOVA& operator=(const TdivODOVA&) = delete;
  ~TdivODOVA();

  // The serving loop; returns after Stop(), raises the error that ended it otherwise.
  void Execute();
  // Ends Execute soon; safe from a signal handler and from any thread.
  void Stop() noexcept;

  uint32_t PollDelay() const { return PollDelay_; }

 private:
  // Waits `milliseconds` or until Stop; true when stopped.
  bool Sleep(uint32_t milliseconds);
  void ServeOnce();

  std::unique_ptr<TClientServer> Channel;
  std::unique_ptr<TBrokerListener> Listener_;
  std::unique_ptr<TProxySessions> Proxies_;
  std::unique_ptr<TRequestHandler> Handler_;
  uint32_t PollDelay_ = kIdlePollDelay;
  uint32_t LastRequestTick = 0;
  std::vector<uint8_t> IgnoredRequest_;  // the last unknown request seen in the block
  TUniqueFd StopEvent_;
  std::atomic<bool> Stopped_{false};
};

// The system's tick count in milliseconds (wraps around).
uint32_t TickCount();

}  // namespace kd
