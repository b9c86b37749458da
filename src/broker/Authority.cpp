#include "broker/Authority.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "broker/CommandPolicy.h"
#include "device_access/AuthorizationError.h"
#include "device_access/BridgeCommands.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr uint32_t kAllowUserInteraction = 1;
// How long the authorisation dialog may take before the request fails.
constexpr uint64_t kPolkitTimeoutMicroseconds = 120ull * 1000 * 1000;

[[noreturn]] void Refuse(const std::string& why) {
  throw ENotAuthorized(std::string(kNotAuthorizedText) + " (" + why + ")");
}

bool AtaChangesState(const TATARegisters& r) {
  switch (r.Command) {
    case 0xB0:                    // S.M.A.R.T.
      return r.Features == 0xD4;  // EXECUTE OFF-LINE IMMEDIATE: a self-test or its abort
    case 0xEF:                    // SET FEATURES
    case 0xE0:                    // STANDBY IMMEDIATE
    case 0xE1:                    // IDLE IMMEDIATE
    case 0xE2:                    // STANDBY (with the standby timer)
    case 0xE3:                    // IDLE (with the standby timer)
    case 0xE6:                    // SLEEP
      return true;
    default:
      return false;
  }
}

// The start time of a process (field 22 of /proc/<pid>/stat), which polkit wants with the pid.
uint64_t StartTime(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!f) return 0;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  const char* p = std::strrchr(buffer, ')');
  if (!p) return 0;
  // Fields after the name: state is field 3, start time field 22.
  int field = 2;
  for (++p; *p && field < 21; ++p) {
    if (*p == ' ') ++field;
  }
  return std::strtoull(p, nullptr, 10);
}

class TAuthority final : public IAuthority {
 public:
  explicit TAuthority(TAuthoritySettings settings) : Settings_(std::move(settings)) {}
  ~TAuthority() override {
    if (Bus_) sd_bus_flush_close_unref(Bus_);
  }

  void CheckMaintenance(const TSubject& subject) override {
    if (subject.Uid == 0) return;
    if (Settings_.UsePolkit) {
      std::unique_lock lock(Mutex_);
      if (PolkitRuns()) {
        lock.unlock();
        return AskPolkit(subject);
      }
    }
    if (GroupAllowsMaintenance(subject, Settings_.MaintenanceGroup)) return;
    Refuse(Settings_.MaintenanceGroup ? Format("root and the group %u only",
                                               static_cast<unsigned>(*Settings_.MaintenanceGroup))
                                      : std::string("root only"));
  }

 private:
  // A bus connection of its own for each question: a dialog may take minutes, and other
  // requests must not wait behind it.
  sd_bus* OpenBus() {
    sd_bus* bus = nullptr;
    int r;
    if (Settings_.SystemBus.empty()) {
      r = sd_bus_open_system(&bus);
    } else {
      r = sd_bus_new(&bus);
      if (r >= 0) r = sd_bus_set_address(bus, Settings_.SystemBus.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
      if (bus) sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

  // Whether polkit owns its name now (asked once per question: polkit may start or stop).
  bool PolkitRuns() {
    if (!Bus_) Bus_ = OpenBus();
    if (!Bus_) return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(Bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               kPolkitName);
    int owned = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) {  // the bus went away: ask again next time
      sd_bus_flush_close_unref(Bus_);
      Bus_ = nullptr;
      return false;
    }
    return owned != 0;
  }

  void AskPolkit(const TSubject& subject) {
    sd_bus* bus = OpenBus();
    if (!bus) Refuse("the system bus cannot be reached");
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    auto cleanup = [&] {
      sd_bus_error_free(&error);
      sd_bus_message_unref(reply);
      sd_bus_message_unref(call);
      sd_bus_flush_close_unref(bus);
    };
    int r = sd_bus_message_new_method_call(bus, &call, kPolkitName, kPolkitPath, kPolkitInterface,
                                           "CheckAuthorization");
    // subject: ("unix-process", {pid, start-time, uid}); details: none; flags; cancellation id.
    if (r >= 0)
      r = sd_bus_message_append(
          call, "(sa{sv})", "unix-process", 3, "pid", "u", static_cast<uint32_t>(subject.Pid),
          "start-time", "t", StartTime(subject.Pid), "uid", "i", static_cast<int32_t>(subject.Uid));
    if (r >= 0)
      r = sd_bus_message_append(call, "sa{ss}us", kMaintenanceAction, 0, kAllowUserInteraction, "");
    if (r >= 0) r = sd_bus_call(bus, call, kPolkitTimeoutMicroseconds, &error, &reply);
    int authorized = 0, challenge = 0;
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
    if (r >= 0) r = sd_bus_message_read(reply, "bb", &authorized, &challenge);
    const std::string failure =
        r < 0 ? (error.message ? error.message : SystemErrorText(-r)) : std::string();
    cleanup();
    if (r < 0) Refuse("polkit: " + failure);
    if (!authorized) Refuse(std::string("polkit refused ") + kMaintenanceAction);
  }

  TAuthoritySettings Settings_;
  std::mutex Mutex_;
  sd_bus* Bus_ = nullptr;
};

}  // namespace

bool ChangesDriveState(const TCommandRequest& request) {
  if (IsDirectATAType(request.AccessType)) return AtaChangesState(request.Registers);
  // NVMe: DEVICE SELF-TEST (starting or aborting one); the other allowed commands only read.
  if (request.AccessType == atNVMe) return request.NVMe.Opcode == 0x14;
  if (request.Cdb.empty()) return false;
  if (const auto wrapped = UnwrapATACommand(request.Cdb, request.Direction)) {
    return AtaChangesState(wrapped->Registers);
  }
  switch (request.Cdb[0]) {
    case 0x15:  // MODE SELECT(6)
    case 0x55:  // MODE SELECT(10)
    case 0x1D:  // SEND DIAGNOSTIC (a SCSI self-test)
    case 0x1B:  // START STOP UNIT
      return true;
    default:
      return false;
  }
}

bool GroupAllowsMaintenance(const TSubject& subject, std::optional<gid_t> group) {
  if (subject.Uid == 0) return true;
  if (!group) return false;
  return subject.Gid == *group ||
         std::find(subject.Groups.begin(), subject.Groups.end(), *group) != subject.Groups.end();
}

std::unique_ptr<IAuthority> CreateAuthority(const TAuthoritySettings& settings) {
  return std::make_unique<TAuthority>(settings);
}

}  // namespace kd
