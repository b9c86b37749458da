// Who is at the other end of a connection to the broker's socket.
//
// The kernel names the peer (SO_PEERCRED: pid, uid, gid at connect time). Everything else the
// broker wants to know (the executable, the current credentials) comes from /proc/<pid>, which
// could by then describe another process if the peer ended and its pid was reused. So the
// process is pinned first: a pidfd for exactly the peer (SO_PEERPIDFD; on kernels without it,
// pidfd_open right after SO_PEERCRED), then /proc/<pid> is opened and read through that
// directory, and afterwards the pidfd must still show the process alive. A living process keeps
// its pid, so what was read belongs to the peer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UniqueFd.h"

namespace kd {

// The credentials of /proc/<pid>/status: real, effective, saved and file-system ids.
struct TProcessCredentials {
  uid_t Uid[4] = {};
  gid_t Gid[4] = {};
  std::vector<gid_t> Groups;  // supplementary groups
};

// Reads the "Uid:", "Gid:" and "Groups:" lines; nothing when a line is missing or malformed.
std::optional<TProcessCredentials> ParseProcessStatus(std::string_view text);

// Whether a process with these credentials could open `node` for reading and writing itself
// (file-system uid 0, or the owner, group or other read and write bits that apply to it).
bool MayOpenReadWrite(const TProcessCredentials& credentials, const struct stat& node);

class TPeerProcess {
 public:
  // Pins the process at the other end of `connection`. Raises EKDError with the reason.
  static TPeerProcess OfConnection(int connection);

  pid_t Pid() const { return Pid_; }

  // Whether the process runs one of `programs` (paths), compared as files (device and inode),
  // not as names.
  bool RunsOneOf(const std::vector<std::string>& programs) const;

  // The current credentials, read while the process is pinned.
  TProcessCredentials Credentials() const;

 private:
  TPeerProcess(pid_t pid, TUniqueFd pidfd, TUniqueFd procDir)
      : Pid_(pid), PidFd_(std::move(pidfd)), ProcDir_(std::move(procDir)) {}
  // Raises unless the pinned process is still alive.
  void CheckAlive() const;

  pid_t Pid_;
  TUniqueFd PidFd_;
  TUniqueFd ProcDir_;
};

}  // namespace kd
