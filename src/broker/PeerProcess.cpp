/*
 * Identifies and pins the peer of a broker connection, then reads what the broker checks about it.
 * OfConnection holds a pidfd for the SO_PEERCRED pid and opens that pid's /proc directory.
 * RunsOneOf and Credentials read through that directory and call CheckAlive afterwards, so a
 * result counts only while the pinned process lives. ParseProcessStatus and MayOpenReadWrite work
 * on credentials alone, with no process behind them.
 */
#include "broker/PeerProcess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>

#include "foundation/KDError.h"

#ifndef SO_PEERPIDFD
// Defined for headers that lack the option; on a kernel without it the getsockopt call fails, and
// OfConnection falls back to pidfd_open.
#define SO_PEERPIDFD 77
#endif

namespace kd {
namespace {

[[noreturn]] void RaisePeerError(const char* what, int error) {
  throw EKDError(ContextMessage(what, SystemErrorText(error)));
}

// The numbers after "<key>:" on one line of the status text.
std::optional<std::vector<unsigned long>> Numbers(std::string_view text, std::string_view key) {
  // Only line starts are tried: `at` is 0 or just past a newline, so a key in the middle of a line
  // is never found, and no matching line gives nothing.
  size_t at = 0;
  for (;;) {
    if (text.compare(at, key.size(), key) == 0) break;
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at + key.size(), end - at - key.size());
  // For "Uid:\t1000\t1000\t1000\t1000" the loop below yields four numbers, each 1000.
  std::vector<unsigned long> numbers;
  while (!line.empty()) {
    const size_t skip = line.find_first_not_of(" \t");
    if (skip == std::string_view::npos) break;
    line.remove_prefix(skip);
    unsigned long value = 0;
    const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // A token that is not a decimal number, or a value above 32 bits, makes the whole line
    // malformed instead of being skipped.
    if (error != std::errc() || value > 0xFFFFFFFFul) return std::nullopt;
    numbers.push_back(value);
    line.remove_prefix(static_cast<size_t>(next - line.data()));
  }
  return numbers;
}

}  // namespace

std::optional<TProcessCredentials> ParseProcessStatus(std::string_view text) {
  const auto uids = Numbers(text, "Uid:");
  const auto gids = Numbers(text, "Gid:");
  const auto groups = Numbers(text, "Groups:");
  // Uid and Gid need exactly four numbers each; the Groups line may be empty, but it must be
  // present.
  if (!uids || !gids || !groups || uids->size() != 4 || gids->size() != 4) return std::nullopt;
  TProcessCredentials credentials;
  for (int i = 0; i < 4; ++i) {
    credentials.Uid[i] = static_cast<uid_t>((*uids)[i]);
    credentials.Gid[i] = static_cast<gid_t>((*gids)[i]);
  }
  for (unsigned long g : *groups) credentials.Groups.push_back(static_cast<gid_t>(g));
  return credentials;
}

bool MayOpenReadWrite(const TProcessCredentials& credentials, const struct stat& node) {
  const uid_t fsuid = credentials.Uid[3];
  const gid_t fsgid = credentials.Gid[3];
  if (fsuid == 0) return true;
  auto both = [&](mode_t read, mode_t write) {
    return (node.st_mode & read) != 0 && (node.st_mode & write) != 0;
  };
  // Only the first class that applies counts: an owner without the owner bits is refused even
  // when the group or other bits would allow it.
  if (fsuid == node.st_uid) return both(S_IRUSR, S_IWUSR);
  // Membership counts the file-system gid and every supplementary group. For example, with mode
  // 0660, node gid 6, Groups [6] and another owner, the result is true.
  const bool member =
      fsgid == node.st_gid || std::find(credentials.Groups.begin(), credentials.Groups.end(),
                                        node.st_gid) != credentials.Groups.end();
  if (member) return both(S_IRGRP, S_IWGRP);
  return both(S_IROTH, S_IWOTH);
}

TPeerProcess TPeerProcess::OfConnection(int connection) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    RaisePeerError("Requesting process unknown", errno);
  }
  int pidfd = -1;
  length = sizeof pidfd;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0) {
    // Only a kernel without SO_PEERPIDFD falls back to the pid; a peer that has ended (ESRCH)
    // must not be looked up by a pid that may already name another process.
    if (errno != ENOPROTOOPT && errno != EINVAL)
      RaisePeerError("Requesting process unknown", errno);
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, cred.pid, 0));
  }
  if (pidfd < 0) RaisePeerError("Requesting process unknown", errno);
  TUniqueFd pinned(pidfd);
  // Opened after the pidfd is held and before CheckAlive, so the directory belongs to the pinned
  // process if it is still alive at that check.
  TUniqueFd dir(
      ::open(("/proc/" + std::to_string(cred.pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) RaisePeerError("Requesting process unknown", errno);
  TPeerProcess peer(cred.pid, std::move(pinned), std::move(dir));
  peer.CheckAlive();
  return peer;
}

void TPeerProcess::CheckAlive() const {
  // Signal 0 sends nothing and only tests the target. EPERM still means the process exists and
  // only may not be signalled from here, so any other failure counts as ended.
  if (::syscall(SYS_pidfd_send_signal, PidFd_.Get(), 0, nullptr, 0) == 0 || errno == EPERM) {
    return;
  }
  throw EKDError("Requesting process has ended");
}

bool TPeerProcess::RunsOneOf(const std::vector<std::string>& programs) const {
  struct stat exe {};
  // Flags 0 follow the exe link, so `exe` describes the executable file itself; a failed stat
  // gives false, not an error.
  if (::fstatat(ProcDir_.Get(), "exe", &exe, 0) != 0) return false;
  // After the stat, so the executable seen belongs to the pinned process.
  CheckAlive();
  return std::any_of(programs.begin(), programs.end(), [&](const std::string& program) {
    struct stat st {};
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == exe.st_dev &&
           st.st_ino == exe.st_ino;
  });
}

TProcessCredentials TPeerProcess::Credentials() const {
  TUniqueFd status(::openat(ProcDir_.Get(), "status", O_RDONLY | O_CLOEXEC));
  if (!status) RaisePeerError("Requesting process unknown", errno);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(status.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaisePeerError("Requesting process unknown", errno);
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // After the whole text is read, so the ids belong to the pinned process.
  CheckAlive();
  const auto credentials = ParseProcessStatus(text);
  if (!credentials) throw EKDError("Requesting process unknown");
  return *credentials;
}

}  // namespace kd
