// Who may change a drive through the broker.
//
// Reading a drive's health is open to every local user. Commands that change its state
// (ChangesDriveState: starting or aborting a self-test (NVMe's too), SET FEATURES, the standby timer,
// STANDBY/IDLE/SLEEP, MODE SELECT, SEND DIAGNOSTIC, START STOP UNIT) need authorisation:
//   - where polkit runs (its name is owned on the system bus), the action
//     org.keldor.devbroker.drive-maintenance is checked for the requesting process, with
//     interaction allowed, so a desktop user gets the usual password dialog (the policy file
//     packaging/org.keldor.devbroker.policy: auth_admin_keep for active sessions, auth_admin
//     otherwise);
//   - without polkit (servers), root and the members of the group named in the broker's
//     settings (MAINTENANCE_GROUP, none by default) may.
// A refusal is the error "Not authorized to change the drive's state (<why>)".
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/ChannelRecords.h"

namespace kd {

inline constexpr const char* kMaintenanceAction = "org.keldor.devbroker.drive-maintenance";
inline constexpr const char* kReadHealthAction = "org.keldor.devbroker.read-health";

// Whether a command (already allowed by CheckCommand) changes the drive's state.
bool ChangesDriveState(const TCommandRequest& request);

// The process that asks, as the kernel named it when it connected.
struct TSubject {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;  // supplementary groups, when known
};

class IAuthority {
 public:
  virtual ~IAuthority() = default;
  // Returns when `subject` may change a drive; raises EKDError with the refusal otherwise.
  virtual void CheckMaintenance(const TSubject& subject) = 0;
};

struct TAuthoritySettings {
  std::optional<gid_t> MaintenanceGroup;  // without polkit: members may, besides root
  std::string SystemBus;  // the system bus's socket, "unix:path=..." ("" for the default)
  bool UsePolkit = true;  // false: never ask polkit (tests)
};

std::unique_ptr<IAuthority> CreateAuthority(const TAuthoritySettings& settings);

// The rule without polkit, exposed for tests.
bool GroupAllowsMaintenance(const TSubject& subject, std::optional<gid_t> group);

}  // namespace kd
