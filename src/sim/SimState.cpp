/*
 * Keeps the mutable per-drive simulator state, either in memory or in a file mapped shared by
 * every process that opens it. Stores expose Update, which runs a command on the state under
 * exclusion. The file store first tries a lock-free seqlock read and skips locking when the
 * command changes nothing. Otherwise it takes a mutex and flock and writes the record back while
 * the sequence counter is odd. A stored record is used only if IsUsableSimState accepts it,
 * fingerprint included, so changed drive data restarts from InitialSimState.
 */
#include "sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/KDError.h"
#include "sim/SimAtaWords.h"
#include "sim/SimDrive.h"

namespace kd {

namespace {

constexpr char kMagic[8] = {'R', 'O', 'D', 'A', 'R', 'S', 'I', 'M'};
constexpr uint32_t kVersion = 2;

// FNV-1a over the bytes that decide the initial state.
uint64_t Fnv(uint64_t hash, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Hashes the IDENTIFY and SMART data, the caching mode page, the NVMe controller data and the
// recorded self-test log. A change in any of these bytes changes the fingerprint and so discards a
// stored state.
uint64_t Fingerprint(const TSimDrive& drive) {
  uint64_t hash = 0xCBF29CE484222325ull;
  if (drive.Ata) {
    hash = Fnv(hash, drive.Ata->Identify);
    if (drive.Ata->SmartData) hash = Fnv(hash, *drive.Ata->SmartData);
  }
  if (auto it = drive.ModePages.find(0x08); it != drive.ModePages.end())
    hash = Fnv(hash, it->second);
  if (drive.Nvme) {
    hash = Fnv(hash, drive.Nvme->Controller);
    if (drive.Nvme->SelfTestLog) hash = Fnv(hash, *drive.Nvme->SelfTestLog);
  }
  return hash;
}

class TMemoryStore final : public TSimStateStore {
 public:
  explicit TMemoryStore(const TSimState& initial) : State_(initial) {}
  // The mutex serializes commands from all threads sharing this store.
  void Update(const std::function<void(TSimState&)>& change) override {
    std::lock_guard lock(Mutex_);
    change(State_);
  }

 private:
  std::mutex Mutex_;
  TSimState State_;
};

// The file: a sequence counter (even while the record is stable, odd while a writer is at work),
// then the record.
struct TStateFile {
  // Odd while UpdateLocked is writing the record and even otherwise; lock-free readers compare it
  // before and after copying.
  uint32_t Sequence;
  uint32_t Reserved;
  TSimState State;
};
constexpr size_t kFileSize = sizeof(TStateFile);

class TFileStore final : public TSimStateStore {
 public:
  TFileStore(int fd, void* map, size_t mapSize, const TSimState& initial)
      : Fd_(fd), Map_(static_cast<TStateFile*>(map)), MapSize_(mapSize), Initial_(initial) {}
  ~TFileStore() override {
    ::munmap(Map_, MapSize_);
    ::close(Fd_);
  }

  // The command may run twice, once on a snapshot and again under the lock, so it must give the
  // same result when repeated. An unchanged snapshot returns without locking; an unreadable or
  // unusable one falls through to the locked path.
  void Update(const std::function<void(TSimState&)>& command) override {
    TSimState snapshot;
    if (ReadConsistent(snapshot) && IsUsableSimState(snapshot, Initial_.Fingerprint)) {
      TSimState work = snapshot;
      command(work);
      if (std::memcmp(&work, &snapshot, sizeof work) == 0) return;
    }
    UpdateLocked(command);
  }

 private:
  std::atomic_ref<uint32_t> Sequence() { return std::atomic_ref<uint32_t>(Map_->Sequence); }

  // A copy of the record that no writer touched while it was taken.
  bool ReadConsistent(TSimState& out) {
    // Gives up after 64 tries so a busy writer cannot keep the reader spinning; the caller then
    // takes the lock.
    for (int attempt = 0; attempt < 64; ++attempt) {
      const uint32_t before = Sequence().load(std::memory_order_acquire);
      if (before & 1u) continue;
      // The acquire fence orders the copy before the second counter load. A changed counter means
      // a writer overlapped, and the copy is retried.
      std::memcpy(&out, const_cast<const TSimState*>(&Map_->State), sizeof out);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (Sequence().load(std::memory_order_relaxed) == before) return true;
    }
    return false;
  }

  void UpdateLocked(const std::function<void(TSimState&)>& command) {
    // flock() excludes other open files of the state (other processes, other simulators of
    // this process); threads sharing this open file are excluded by the mutex.
    std::lock_guard lock(Mutex_);
    // A signal interrupting the wait retries; any other failure throws.
    while (::flock(Fd_, LOCK_EX) != 0)
      if (errno != EINTR) RaiseSystemError(errno);
    // Releases the file lock on every exit, including an exception from the command.
    struct Unlock {
      int Fd;
      ~Unlock() { ::flock(Fd, LOCK_UN); }
    } unlock{Fd_};
    // A file cut short behind our back is made whole again before the mapping is touched.
    struct stat st {};
    if (::fstat(Fd_, &st) != 0) RaiseSystemError(errno);
    bool usable = static_cast<size_t>(st.st_size) >= kFileSize;
    // ftruncate zero-fills the grown part; a zeroed record then fails the check below and is
    // replaced by Initial_.
    if (!usable && ::ftruncate(Fd_, static_cast<off_t>(kFileSize)) != 0) RaiseSystemError(errno);

    // A plain read is enough here, because the locks exclude every writer.
    TSimState state = Map_->State;
    usable = usable && IsUsableSimState(state, Initial_.Fingerprint);
    // An unusable record is replaced by the initial one, which is then always written back.
    if (!usable) state = Initial_;
    command(state);
    if (!usable || std::memcmp(&state, &Map_->State, sizeof state) != 0) {
      // An odd counter tells lock-free readers that the record is being written.
      const uint32_t sequence = Sequence().load(std::memory_order_relaxed);
      // Counter 4 becomes 5, the record is copied, then the counter becomes 6. The release fence
      // orders the odd value before the record bytes.
      Sequence().store(sequence | 1u, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_release);
      std::memcpy(&Map_->State, &state, sizeof state);
      Sequence().store((sequence | 1u) + 1u, std::memory_order_release);
    }
  }

  int Fd_;
  TStateFile* Map_;
  size_t MapSize_;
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
    // IDENTIFY word 85 gives SMART enabled (bit 0) and write cache enabled (bit 5). Word 86 gives
    // APM (bit 3) and AAM (bit 9) enabled, and words 91 and 94 hold the levels in their low bytes.
    s.SmartEnabled = sim::WordBit(id, 85, 0);
    s.WriteCache = sim::WordBit(id, 85, 5);
    s.ApmEnabled = sim::WordBit(id, 86, 3);
    s.ApmLevel = static_cast<uint8_t>(sim::Word(id, 91) & 0xFF);
    s.AamEnabled = sim::WordBit(id, 86, 9);
    s.AamLevel = static_cast<uint8_t>(sim::Word(id, 94) & 0xFF);
    // Byte 363 of the SMART data is the self-test execution status.
    if (drive.Ata->SmartData) s.SelfTestStatus = (*drive.Ata->SmartData)[363];
  }
  if (auto it = drive.ModePages.find(0x08); it != drive.ModePages.end() && it->second.size() > 2) {
    // ATA drives take the write cache from IDENTIFY and others from WCE, bit 2 of caching-page
    // byte 2; RCD, bit 0, is taken for all drives.
    if (!drive.Ata) s.WriteCache = (it->second[2] >> 2) & 1;
    s.ReadCacheDisabled = it->second[2] & 1;
  }
  // Saved values start equal to the current ones.
  s.SavedWriteCache = s.WriteCache;
  s.SavedReadCacheDisabled = s.ReadCacheDisabled;
  s.PowerMode = pmActive;
  return s;
}

bool IsUsableSimState(const TSimState& s, uint64_t fingerprint) {
  // Each flag must be 0 or 1 and each enum-like field within range, so a damaged record is refused
  // as a whole.
  auto flag = [](uint8_t v) { return v <= 1; };
  return std::memcmp(s.Magic, kMagic, sizeof kMagic) == 0 && s.Version == kVersion &&
         s.Size == sizeof(TSimState) && s.Fingerprint == fingerprint && flag(s.SmartEnabled) &&
         flag(s.AamEnabled) && flag(s.ApmEnabled) && flag(s.WriteCache) &&
         flag(s.ReadCacheDisabled) && flag(s.SavedWriteCache) && flag(s.SavedReadCacheDisabled) &&
         s.PowerMode <= pmSleep && s.SelfTestType <= 3 && s.NVMeResultCount <= 20 &&
         (s.SelfTestType == 0 || s.SelfTestEndMs >= s.SelfTestStartMs);
}

std::unique_ptr<TSimStateStore> CreateMemoryStateStore(const TSimState& initial) {
  return std::make_unique<TMemoryStore>(initial);
}

std::unique_ptr<TSimStateStore> CreateFileStateStore(const std::string& folder,
                                                     const std::string& entryName,
                                                     const TSimState& initial) {
  const std::string dir = folder + "/.state";
  // An existing folder is fine. Any other failure returns nullptr, as every failure below does.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
  const std::string path = dir + "/" + entryName + ".state";
  // O_NOFOLLOW refuses a symbolic link as the state file; the check below also refuses anything
  // but a regular file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // A new (or short) file gets its full size before it is mapped; the record itself is made by
  // the first command, under the lock.
  if (static_cast<size_t>(st.st_size) < kFileSize) {
    if (::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      return nullptr;
    }
    const bool grown =
        ::fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= kFileSize ||
                                  ::ftruncate(fd, static_cast<off_t>(kFileSize)) == 0);
    ::flock(fd, LOCK_UN);
    if (!grown) {
      ::close(fd);
      return nullptr;
    }
  }
  // Maps exactly one TStateFile; MAP_SHARED makes each process's writes visible to the others.
  void* map = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TFileStore>(fd, map, kFileSize, initial);
}

}  // namespace kd
