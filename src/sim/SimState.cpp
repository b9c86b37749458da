#include "sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/KDError.h"
#include "sim/SimAtaWords.h"
#include "sim/SimDrive.h"

namespace kd {

namespace {

constexpr char kMagic[8] = {'R', 'O', 'D', 'A', 'R', 'S', 'I', 'M'};
constexpr uint32_t kVersion = 1;

// FNV-1a over the bytes that decide the initial state.
uint64_t Fnv(uint64_t hash, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

uint64_t Fingerprint(const TSimDrive& drive) {
  uint64_t hash = 0xCBF29CE484222325ull;
  if (drive.Ata) {
    hash = Fnv(hash, drive.Ata->Identify);
    if (drive.Ata->SmartData) hash = Fnv(hash, *drive.Ata->SmartData);
  }
  if (auto it = drive.ModePages.find(0x08); it != drive.ModePages.end())
    hash = Fnv(hash, it->second);
  return hash;
}

class TMemoryStore final : public TSimStateStore {
 public:
  explicit TMemoryStore(const TSimState& initial) : State_(initial) {}
  void Update(const std::function<void(TSimState&)>& change) override {
    std::lock_guard lock(Mutex_);
    change(State_);
  }

 private:
  std::mutex Mutex_;
  TSimState State_;
};

class TFileStore final : public TSimStateStore {
 public:
  TFileStore(int fd, const TSimState& initial) : Fd_(fd), Initial_(initial) {}
  ~TFileStore() override { ::close(Fd_); }

  void Update(const std::function<void(TSimState&)>& change) override {
    // flock() excludes other open files of the state (other processes, other simulators of
    // this process); threads sharing this open file are excluded by the mutex.
    std::lock_guard lock(Mutex_);
    while (::flock(Fd_, LOCK_EX) != 0)
      if (errno != EINTR) RaiseSystemError(errno);
    struct Unlock {
      int Fd;
      ~Unlock() { ::flock(Fd, LOCK_UN); }
    } unlock{Fd_};

    TSimState state;
    const ssize_t got = ::pread(Fd_, &state, sizeof state, 0);
    if (got < 0) RaiseSystemError(errno);
    const bool usable =
        got == static_cast<ssize_t>(sizeof state) && IsUsableSimState(state, Initial_.Fingerprint);
    if (!usable) state = Initial_;
    TSimState before = state;
    change(state);
    if (!usable || std::memcmp(&before, &state, sizeof state) != 0) {
      const ssize_t put = ::pwrite(Fd_, &state, sizeof state, 0);
      if (put < 0) RaiseSystemError(errno);
      if (put != static_cast<ssize_t>(sizeof state)) RaiseSystemError(ENOSPC);
    }
  }

 private:
  int Fd_;
  TSimState Initial_;
  std::mutex Mutex_;
};

}  // namespace

TSimState InitialSimState(const TSimDrive& drive) {
  TSimState s{};
  std::memcpy(s.Magic, kMagic, sizeof kMagic);
  s.Version = kVersion;
  s.Size = sizeof(TSimState);
  s.Fingerprint = Fingerprint(drive);
  if (drive.Ata) {
    const auto& id = drive.Ata->Identify;
    s.SmartEnabled = sim::WordBit(id, 85, 0);
    s.WriteCache = sim::WordBit(id, 85, 5);
    s.ApmEnabled = sim::WordBit(id, 86, 3);
    s.ApmLevel = static_cast<uint8_t>(sim::Word(id, 91) & 0xFF);
    s.AamEnabled = sim::WordBit(id, 86, 9);
    s.AamLevel = static_cast<uint8_t>(sim::Word(id, 94) & 0xFF);
    if (drive.Ata->SmartData) s.SelfTestStatus = (*drive.Ata->SmartData)[363];
  }
  if (auto it = drive.ModePages.find(0x08); it != drive.ModePages.end() && it->second.size() > 2) {
    if (!drive.Ata) s.WriteCache = (it->second[2] >> 2) & 1;
    s.ReadCacheDisabled = it->second[2] & 1;
  }
  s.SavedWriteCache = s.WriteCache;
  s.SavedReadCacheDisabled = s.ReadCacheDisabled;
  s.PowerMode = pmActive;
  return s;
}

bool IsUsableSimState(const TSimState& s, uint64_t fingerprint) {
  auto flag = [](uint8_t v) { return v <= 1; };
  return std::memcmp(s.Magic, kMagic, sizeof kMagic) == 0 && s.Version == kVersion &&
         s.Size == sizeof(TSimState) && s.Fingerprint == fingerprint && flag(s.SmartEnabled) &&
         flag(s.AamEnabled) && flag(s.ApmEnabled) && flag(s.WriteCache) &&
         flag(s.ReadCacheDisabled) && flag(s.SavedWriteCache) &&
         flag(s.SavedReadCacheDisabled) && s.PowerMode <= pmSleep && s.SelfTestType <= 3 &&
         (s.SelfTestType == 0 || s.SelfTestEndMs >= s.SelfTestStartMs);
}

std::unique_ptr<TSimStateStore> CreateMemoryStateStore(const TSimState& initial) {
  return std::make_unique<TMemoryStore>(initial);
}

std::unique_ptr<TSimStateStore> CreateFileStateStore(const std::string& folder,
                                                     const std::string& entryName,
                                                     const TSimState& initial) {
  const std::string dir = folder + "/.state";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
  const std::string path = dir + "/" + entryName + ".state";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TFileStore>(fd, initial);
}

}  // namespace kd
