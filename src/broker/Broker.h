// devbroker, the privileged helper of RODAR.
//
// RODAR runs with the rights of the logged-on user. When it may not read one of its own files
// or may not open a drive, it asks this service over the broker's Unix-domain socket
// (channel/BrokerSocket.h): one connection per client, one request record in, one reply record
// out. The service runs as root (systemd, Type=simple).
//
// Requests (RequestHandler.h):
//   INI read / write  one value of one INI file inside the file directory (IniPath.h). Reads
//                     for everyone; writes for root's programs only (an ordinary user keeps
//                     his own settings under $XDG_CONFIG_HOME/keldor).
//   open              a drive for the requesting process (below).
//   command           one command on a drive that the kernel refused the requester: an
//                     ordinary user in the disk group may open a disk but, without
//                     CAP_SYS_RAWIO, not send it HDIO_DRIVE_CMD or the vendor bridge CDBs.
//
// Who asks. The kernel names the peer of each connection (SO_PEERCRED); the record's
// ProcessId must be that process. The service pins the process (PeerProcess.h) and serves
// drives only when its executable is RODAR or rodar-report installed beside devbroker,
// compared as files. That check is no proof of identity: the user controls his own processes
// (LD_PRELOAD, ptrace, exec after connecting), so it only keeps honest mistakes out; what
// protects the drives is what follows. A drive is a whole disk this system reads (DevicePath.h).
//
// Why a requester does not simply get the drive's read-write descriptor: with it a user can
// read and write the raw disk, which is as good as root. So a descriptor goes only where it
// grants nothing new:
//   - a requester that could open the node read-write itself (root, or a member of the node's
//     group, such as disk) receives the drive's descriptor;
//   - any other requester receives a proxy handle: one end of a socket pair. The service keeps
//     the drive open and serves command records on the other end, for that one drive, limited
//     to the commands this system sends (CommandPolicy.h), until the requester closes its end
//     (ProxySessions.h). READ(10) through a proxy runs on the drive, but its data are not
//     returned (the requester sees zeros). Commands that change a drive's state (self-tests,
//     power and acoustic settings, the caching page) need authorisation (Authority.h).
//
// Serving. One thread waits on the listening socket and accepts every connection at once; each
// connection is served by a thread of its own that sleeps in recv() until a request comes, so
// a slow drive command or a silent client delays nobody else, and an idle service wakes up
// never. Limits: kMaxConnectionsPerUser connections per user (each carries one request at a
// time, so that is also the user's bound on requests in flight), kMaxConnections in all; a
// connection beyond them gets the error reply "Too many connections" and is closed. A client
// that sends anything that is not a request record of the right size (a zero-length message,
// garbage, an unknown tag) or stays silent for kSilentClientTimeout is disconnected; nothing
// else is affected. Each connection receives into one fixed buffer of one record.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "broker/BrokerSettings.h"
#include "broker/RequestHandler.h"
#include "foundation/UniqueFd.h"

namespace kd {

class IAuthority;
class TBrokerListener;
class TFileDirectory;
class TProxySessions;

// The programs that may ask for drives: RODAR and rodar-report in `programDirectory`.
std::vector<std::string> BrokerClientPrograms(const std::string& programDirectory);

class TdivODOVA {
 public:
  static constexpr size_t kMaxConnections = 256;
  static constexpr size_t kMaxConnectionsPerUser = 16;
  static constexpr uint32_t kSilentClientTimeout = 10000;  // ms without a request
  static constexpr uint32_t kReplySendTimeout = 5000;      // ms a reply may wait for the client

  // Creating the service: checks the file directory (FileAccess.h), listens on the socket,
  // prepares the proxies. Raises EKDError.
  explicit TdivODOVA(const TBrokerSettings& settings);
  TdivODOVA(const TdivODOVA&) = delete;
  TdivODOVA& operator=(const TdivODOVA&) = delete;
  // Disconnects every client and waits for the connections' threads.
  ~TdivODOVA();

  // Accepts connections until Stop(); raises the error that ended it otherwise.
  void Execute();
  // Ends Execute soon; safe from a signal handler and from any thread.
  void Stop() noexcept;

 private:
  struct TConnection;
  void AcceptWaiting();
  void Serve(const std::shared_ptr<TConnection>& connection);
  void Finish(const std::shared_ptr<TConnection>& connection);

  std::unique_ptr<TFileDirectory> Files_;
  std::unique_ptr<IAuthority> Authority_;
  std::unique_ptr<TBrokerListener> Listener_;
  std::unique_ptr<TProxySessions> Proxies_;
  std::unique_ptr<TRequestHandler> Handler_;
  TUniqueFd StopEvent_;
  std::atomic<bool> Stopped_{false};

  std::mutex Mutex_;
  std::condition_variable AllDone_;
  std::set<std::shared_ptr<TConnection>> Connections_;
  std::map<uid_t, size_t> PerUser_;
};

}  // namespace kd
