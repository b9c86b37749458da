// One RODAR per user session, and the two installer commands.
//
// The running copy holds an exclusive lock on "RODAR-<GUID>.lock" in the session folder and
// listens on the local socket "RODAR-<GUID>.socket" beside it. The session folder is
// $XDG_RUNTIME_DIR when that is a private folder of this user, else /tmp/keldor-<uid>, created
// private to the user; a folder that another user could have planted or can write is never
// used (the program then runs without the single-instance check).
//
// A second start finds the lock taken, sends "SHOW" over the socket (the running copy shows its
// main window) and ends. "-KP" sends "CLOSE" to every running copy of this user: a process of
// this user whose executable's file name, upper-cased, is "RODAR"; its socket is found in its
// own session folder (from its environment) and must be served by that very process. The copy
// answers "OK" once it has begun to end, and "-KP" then waits up to 10 s for the process to go.
//
// The protocol: one line from the client ("SHOW" or "CLOSE"), "OK" from the server once it has
// handled it. The server accepts only peers of its own user.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UniqueFd.h"

namespace kd {

inline constexpr std::string_view INSTANCE_GUID = "{273ED9EE-8B8A-4CAB-9E0B-D4A809F799E1}";
// The executable name of a copy, upper-cased.
inline constexpr std::string_view PROGRAM_EXE_NAME = "RODAR";
// The autostart entry written by the start-with-the-session setting.
inline constexpr std::string_view AUTOSTART_FILE_NAME = "Keldor.desktop";
inline constexpr std::string_view SYSTEM_AUTOSTART_FOLDER = "/etc/xdg/autostart/";
// How long "-KP" waits for a copy to end after it has answered.
inline constexpr int CLOSE_WAIT_MS = 10000;

// The session folder for a given $XDG_RUNTIME_DIR value (null or empty: unset), with a trailing
// "/"; empty when no safe folder exists. May create /tmp/keldor-<uid>.
std::string SessionFolderFor(const char* xdgRuntimeDir);
// The session folder of this process.
std::string SessionFolder();

std::string InstanceLockPath(const std::string& folder);
std::string InstanceSocketPath(const std::string& folder);

// The exclusive lock that marks the running copy; released when the object goes or the process
// ends, however it ends.
class TInstanceLock {
 public:
  // The lock, or nullptr when another copy holds it (*heldByAnother true) or the lock file
  // cannot be used (*heldByAnother false).
  static std::unique_ptr<TInstanceLock> TryAcquire(const std::string& folder,
                                                   bool* heldByAnother = nullptr);

 private:
  explicit TInstanceLock(TUniqueFd fd) : Fd(std::move(fd)) {}
  TUniqueFd Fd;
};

enum class TInstanceCommand { icNone, icShow, icClose, icInvalid };

// One client of the running copy's socket; non-blocking.
class TInstanceConnection {
 public:
  explicit TInstanceConnection(TUniqueFd fd) : Fd_(std::move(fd)) {}
  int Fd() const { return Fd_.Get(); }
  // Reads what has arrived: the command once its line is complete, icNone while it is not yet,
  // icInvalid for anything else (an unknown or overlong line, the peer gone).
  TInstanceCommand ReadCommand();
  // Answers "OK" (best effort; the client may have gone).
  void Reply();

 private:
  TUniqueFd Fd_;
  std::string Received;
};

// The running copy's listening socket; non-blocking.
class TInstanceServer {
 public:
  // Listens on the folder's socket, replacing a stale socket file (the caller holds the lock).
  // nullptr when that fails.
  static std::unique_ptr<TInstanceServer> Listen(const std::string& folder);
  ~TInstanceServer();
  int Fd() const { return Fd_.Get(); }
  // The next waiting client of this user, or nullptr when none is waiting.
  std::unique_ptr<TInstanceConnection> Accept();

 private:
  TInstanceServer(TUniqueFd fd, std::string path) : Fd_(std::move(fd)), Path(std::move(path)) {}
  TUniqueFd Fd_;
  std::string Path;
};

// Sends `command` to the copy listening on `socketPath` and waits for its answer. With
// expectedPid > 0 the peer must be that process. True when the copy answered "OK".
bool SendInstanceCommand(const std::string& socketPath, std::string_view command, pid_t expectedPid,
                         int timeoutMs);

// The other processes of this user whose executable is named RODAR (any letter case).
std::vector<pid_t> FindRunningCopies();

// Asks each of the processes to close and waits for each (see above). Errors end only the
// attempt for that process. When the caller's or a copy's environment has
// RODAR_CLOSE_SCOPE=session, only copies of the caller's own session folder are closed: a test
// that runs RODAR with a private XDG_RUNTIME_DIR never closes the user's own RODAR, and the
// user's "-KP" never closes the test's.
inline constexpr const char* kCloseScopeVariable = "RODAR_CLOSE_SCOPE";
void CloseRunningCopies(const std::vector<pid_t>& copies);

// This user's autostart entry and the system-wide one.
std::vector<std::string> AutostartEntryPaths();
// Removes the entries; a missing entry or a missing right is ignored.
void DeleteAutostartEntries(const std::vector<std::string>& paths);

// The installer commands: "-DK" removes the autostart entries, "-KP" closes every running copy,
// anything else does nothing. Never raises.
void RunInstallerCommand(std::string_view argument);

}  // namespace kd
