/*
 * Keeps one running copy per session and serves the installer's close and autostart-removal
 * commands on Linux primitives. A session folder is taken from XDG_RUNTIME_DIR or a private folder
 * under /tmp. There the running copy holds a non-blocking flock on a lock file and listens on a
 * Unix stream socket that accepts only peers with its own effective uid. A client sends one
 * newline-ended command and reads back "OK\n". Closing copies scans /proc for this user's
 * processes by executable name, finds each one's folder from its own environment, and requires the
 * socket peer to be that pid before waiting for it to exit.
 */
#include "monitor/ProgramInstance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace kd {
namespace {

// A folder that only this user can enter and write: ours, a real directory, no group or other
// rights.
bool IsPrivateFolder(const std::string& path, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // Masking with 077 tests the group and other bits; e.g. 0700 passes, 0750 or 0711 fail, as does
  // a folder of another uid.
  return rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path as long as sun_path is refused rather
  // than cut short.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerCredentials(int fd, ucred& cred) {
  socklen_t length = sizeof cred;
  // A length other than sizeof cred is taken as failure.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The file name of a process's executable; a replaced executable reads "name (deleted)".
std::string ExecutableName(pid_t pid) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminator, so the string is built from the returned length n.
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  // Strips the kernel's suffix so a copy whose executable was replaced on disk still matches by
  // name.
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted.data()) == 0) {
    path.resize(path.size() - deleted.size());
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The value of one variable in a process's environment; nullopt-like empty plus a flag.
bool ProcessEnvironmentValue(pid_t pid, std::string_view name, std::string& value) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return false;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    // Entries are separated by NUL bytes; a last entry without a trailing NUL ends at the string's
    // end.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string_view entry(all.data() + start, end - start);
    // The '=' test stops a prefix from matching a longer variable, e.g. HOME against HOMEDIR=....
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      value = std::string(entry.substr(name.size() + 1));
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool ProcessEnded(pid_t pid) {
  // Signal 0 only probes: ESRCH means gone, while EPERM means the process exists under another
  // user and so counts as running.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  // A child of its parent that has not been reaped yet has ended, too.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The state letter follows the last ')' and one space, because the command name in parentheses
  // may itself hold ')' or spaces; "123 (a b) Z ..." gives 'Z'.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

void WaitForProcessEnd(pid_t pid, int timeoutMs) {
  // A pidfd becomes readable when the process exits, so one poll waits for the end or the timeout;
  // an interruption restarts the poll with the full timeout.
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    TUniqueFd fd(static_cast<int>(pidfd));
    pollfd p{fd.Get(), POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
    }
    return;
  }
  // Without pidfd_open the process is checked every 10 ms until it has ended or the deadline
  // passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string SessionFolderFor(const char* xdgRuntimeDir) {
  // A relative or unset value is refused; stat follows links here because the target is what must
  // be private to this user.
  if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && IsPrivateFolder(xdgRuntimeDir, true)) {
    return WithSlash(xdgRuntimeDir);
  }
  const std::string fallback = "/tmp/keldor-" + std::to_string(::geteuid());
  // EEXIST is accepted because the existing entry, whoever made it, is checked next.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Never follow a link here: anybody may create names in /tmp.
  if (!IsPrivateFolder(fallback, false)) return {};
  return WithSlash(fallback);
}

std::string SessionFolder() {
  return SessionFolderFor(std::getenv("XDG_RUNTIME_DIR"));
}

std::string InstanceLockPath(const std::string& folder) {
  // Lock and socket names differ only in their extension, so both sit side by side in the same
  // folder.
  return folder + "RODAR-" + std::string(INSTANCE_GUID) + ".lock";
}

std::string InstanceSocketPath(const std::string& folder) {
  return folder + "RODAR-" + std::string(INSTANCE_GUID) + ".socket";
}

std::unique_ptr<TInstanceLock> TInstanceLock::TryAcquire(const std::string& folder,
                                                         bool* heldByAnother) {
  if (heldByAnother) *heldByAnother = false;
  if (folder.empty()) return nullptr;
  TUniqueFd fd(
      ::open(InstanceLockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return nullptr;
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; any other error leaves heldByAnother
  // false.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (heldByAnother) *heldByAnother = (errno == EWOULDBLOCK);
    return nullptr;
  }
  // The flock lasts as long as the descriptor, which the object owns.
  return std::unique_ptr<TInstanceLock>(new TInstanceLock(std::move(fd)));
}

TInstanceCommand TInstanceConnection::ReadCommand() {
  constexpr size_t kLongestLine = 16;
  char buffer[kLongestLine + 1];
  for (;;) {
    // Each read asks for one byte more than the longest line, and the loop drains everything that
    // has arrived until EAGAIN.
    const ssize_t n = ::recv(Fd_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // n == 0 is end of stream: the client closed before sending a complete line.
    if (n <= 0) return TInstanceCommand::icInvalid;
    Received.append(buffer, static_cast<size_t>(n));
    // Once more than 17 bytes have piled up the connection is rejected, so a stream without a
    // newline cannot grow the buffer further.
    if (Received.size() > kLongestLine + 1) return TInstanceCommand::icInvalid;
  }
  const size_t end = Received.find('\n');
  if (end == std::string::npos) {
    // A partial line of up to 16 bytes waits for more data; e.g. "CLO" gives icNone, 17 bytes
    // without a newline give icInvalid.
    return Received.size() > kLongestLine ? TInstanceCommand::icInvalid : TInstanceCommand::icNone;
  }
  // Only the first line is looked at, and it must match exactly; "show" or "SHOW\r" is invalid.
  const std::string line = Received.substr(0, end);
  if (line == "SHOW") return TInstanceCommand::icShow;
  if (line == "CLOSE") return TInstanceCommand::icClose;
  return TInstanceCommand::icInvalid;
}

void TInstanceConnection::Reply() {
  static constexpr char kOk[] = "OK\n";
  (void)::send(Fd_.Get(), kOk, sizeof kOk - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::unique_ptr<TInstanceServer> TInstanceServer::Listen(const std::string& folder) {
  if (folder.empty()) return nullptr;
  const std::string path = InstanceSocketPath(folder);
  sockaddr_un address;
  if (!FillAddress(path, address)) return nullptr;
  TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  ::unlink(path.c_str());
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), 8) != 0) {
    return nullptr;
  }
  return std::unique_ptr<TInstanceServer>(new TInstanceServer(std::move(fd), path));
}

TInstanceServer::~TInstanceServer() {
  ::unlink(Path.c_str());
}

std::unique_ptr<TInstanceConnection> TInstanceServer::Accept() {
  for (;;) {
    TUniqueFd client(::accept4(Fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) {
      // EINTR and ECONNABORTED concern only that attempt, so the next waiting client is tried;
      // EAGAIN and other errors return nullptr.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return nullptr;
    }
    ucred cred{};
    // A client of another uid is closed when client goes out of scope, and the loop moves on to
    // the next one.
    if (PeerCredentials(client.Get(), cred) && cred.uid == ::geteuid()) {
      return std::make_unique<TInstanceConnection>(std::move(client));
    }
  }
}

bool SendInstanceCommand(const std::string& socketPath, std::string_view command, pid_t expectedPid,
                         int timeoutMs) {
  sockaddr_un address;
  if (!FillAddress(socketPath, address)) return false;
  TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  ucred cred{};
  // Commands go only to a socket served by this user, so a socket that another user bound at the
  // path is not used.
  if (!PeerCredentials(fd.Get(), cred) || cred.uid != ::geteuid()) return false;
  // Ties the socket to the process found in /proc, so a different process listening at that path
  // is not asked in its place.
  if (expectedPid > 0 && cred.pid != expectedPid) return false;
  const std::string line = std::string(command) + "\n";
  if (::send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    return false;
  }
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Stops at the first newline or after 8 bytes, so a peer that never ends its line cannot grow
  // the answer; "OK\n" usually ends the loop after one read.
  while (answer.find('\n') == std::string::npos && answer.size() < 8) {
    // The time left is recomputed on each turn, so several partial reads share one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd.Get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[8];
    const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    answer.append(buffer, static_cast<size_t>(n));
  }
  // Anything other than exactly "OK\n", including extra bytes after it, counts as failure.
  return answer == "OK\n";
}

std::vector<pid_t> FindRunningCopies() {
  std::vector<pid_t> copies;
  DIR* proc = ::opendir("/proc");
  if (!proc) return copies;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only entries whose whole name is a positive number are processes; the caller's own pid is
    // skipped so it is not in the list.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    struct stat st {};
    // The owner of /proc/<pid> is compared with this process's effective uid to keep only this
    // user's processes.
    if (::stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    // The name is upper-cased before comparing, so any letter case matches; an unreadable link
    // gives an empty name, which does not match.
    if (UpperAscii(ExecutableName(static_cast<pid_t>(pid))) == PROGRAM_EXE_NAME) {
      copies.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return copies;
}

static bool SessionScoped(const char* scope) {
  return scope && std::string_view(scope) == "session";
}

void CloseRunningCopies(const std::vector<pid_t>& copies) {
  const bool ownScoped = SessionScoped(std::getenv(kCloseScopeVariable));
  // The caller's folder is needed only when the caller itself is scoped.
  const std::string ownFolder = ownScoped ? SessionFolder() : std::string();
  for (const pid_t pid : copies) {
    try {
      std::string runtimeDir;
      // Each copy's folder comes from its own XDG_RUNTIME_DIR because its socket lives there, not
      // necessarily in the caller's folder.
      const bool hasRuntimeDir = ProcessEnvironmentValue(pid, "XDG_RUNTIME_DIR", runtimeDir);
      const std::string folder = SessionFolderFor(hasRuntimeDir ? runtimeDir.c_str() : nullptr);
      if (folder.empty()) continue;
      std::string scope;
      const bool theirScoped =
          ProcessEnvironmentValue(pid, kCloseScopeVariable, scope) && SessionScoped(scope.c_str());
      // If either side is scoped, a copy is closed only when its folder equals the caller's; e.g.
      // a test copy with its own runtime folder is skipped by an unscoped caller.
      if ((ownScoped || theirScoped) && folder != (ownScoped ? ownFolder : SessionFolder())) {
        continue;  // a copy of another session that asked to be left alone, or we asked to
      }
      // A process is waited for only after it has answered OK, so one copy can take up to 10 s for
      // the answer plus 10 s to end.
      if (SendInstanceCommand(InstanceSocketPath(folder), "CLOSE", pid, CLOSE_WAIT_MS)) {
        WaitForProcessEnd(pid, CLOSE_WAIT_MS);
      }
    } catch (...) {
      // The next copy.
    }
  }
}

std::vector<std::string> AutostartEntryPaths() {
  std::string config;
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config; with neither set, only the
  // system entry is listed.
  if (xdgConfig && xdgConfig[0] == '/') {
    config = xdgConfig;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    config = std::string(home) + "/.config";
  }
  std::vector<std::string> paths;
  if (!config.empty())
    paths.push_back(WithSlash(config) + "autostart/" + std::string(AUTOSTART_FILE_NAME));
  paths.push_back(std::string(SYSTEM_AUTOSTART_FOLDER) + std::string(AUTOSTART_FILE_NAME));
  return paths;
}

void DeleteAutostartEntries(const std::vector<std::string>& paths) {
  // The result of unlink is ignored, so a missing file or a refused system entry does not stop the
  // other paths.
  for (const std::string& path : paths) ::unlink(path.c_str());
}

void RunInstallerCommand(std::string_view argument) {
  try {
    // Arguments must match exactly, letter case included.
    if (argument == "-DK") {
      DeleteAutostartEntries(AutostartEntryPaths());
    } else if (argument == "-KP") {
      CloseRunningCopies(FindRunningCopies());
    }
  } catch (...) {
    // Installer commands never report errors.
  }
}

}  // namespace kd
