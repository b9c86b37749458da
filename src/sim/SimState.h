// The state of a simulated drive that its commands change, and where it is kept.
//
// A real drive is one object however many processes talk to it: a self-test started by one
// program shows as running in another. The simulated drive gets the same by keeping this small
// record in a file of the simulation folder (.state/<entry>.state), mapped into every process
// that uses the drive:
//   - a command that changes the state runs under an exclusive flock() of the file (and a mutex
//     for the threads of this process), on the record as it is, and writes the result back
//     between two increments of a sequence counter;
//   - a command that only reads takes a consistent copy of the record without any system call:
//     it reads the counter, the record and the counter again and retries while a writer was
//     at work. When the command would change that copy, it runs again under the lock.
// The record is plain data in host byte order; a record that is short, foreign, insane or made
// for other drive data is started afresh. Truncating a state file while a simulator has it
// mapped is not supported (the file belongs to the simulators of the folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kd {

struct TSimDrive;

enum TSimPowerMode : uint8_t { pmActive = 0, pmStandby = 1, pmSleep = 2 };

struct TSimState {
  char Magic[8];
  uint32_t Version;
  uint32_t Size;
  uint64_t Fingerprint;       // of the drive data the record was made for
  int64_t LastMediaAccessMs;  // wall clock of the last read, verify or spin-up
  int64_t SelfTestStartMs;    // the running self-test (SelfTestType != 0)
  int64_t SelfTestEndMs;
  int64_t SelfTestFailMs;  // when it meets an unreadable sector; 0 when it will pass
  uint8_t SmartEnabled;
  uint8_t AamEnabled;
  uint8_t AamLevel;
  uint8_t ApmEnabled;
  uint8_t ApmLevel;
  uint8_t WriteCache;         // caching page WCE / IDENTIFY word 85 bit 5
  uint8_t ReadCacheDisabled;  // caching page RCD
  uint8_t SavedWriteCache;    // the saved caching page (MODE SELECT with SP)
  uint8_t SavedReadCacheDisabled;
  uint8_t PowerMode;       // TSimPowerMode
  uint8_t StandbyTimer;    // the count of the last STANDBY command, 0 = off
  uint8_t SelfTestType;    // 0 none running, 1 short, 2 extended, 3 conveyance
  uint8_t SelfTestStatus;  // S.M.A.R.T. data byte 363 while no self-test runs
  uint8_t Reserved[3];
  // An NVMe drive's self-tests that ran here, newest first: self-test code << 4 | result.
  // They come before the results of its recorded log 06h.
  uint8_t NVMeResultCount;  // at most 20
  uint8_t NVMeResults[20];
  uint8_t Reserved2[3];
};
static_assert(sizeof(TSimState) == 96);

// The state of a drive fresh from its data (what its IDENTIFY words and pages say).
TSimState InitialSimState(const TSimDrive& drive);

// Whether a record read back is one this build made for this drive.
bool IsUsableSimState(const TSimState& state, uint64_t fingerprint);

class TSimStateStore {
 public:
  virtual ~TSimStateStore() = default;
  // Runs `command` on the current state and keeps what it leaves. A command that changes the
  // state runs with the drive locked against every other user; one that does not may run on a
  // consistent copy without the lock, and may run more than once, so it must only depend on the
  // state and the clock. Raises EKDError with the system's text when the state file fails.
  virtual void Update(const std::function<void(TSimState&)>& command) = 0;
};

// State private to this process (a folder that cannot be written, tests, fuzzing).
std::unique_ptr<TSimStateStore> CreateMemoryStateStore(const TSimState& initial);

// State in <folder>/.state/<entryName>.state; nullptr when the folder cannot hold it.
std::unique_ptr<TSimStateStore> CreateFileStateStore(const std::string& folder,
                                                     const std::string& entryName,
                                                     const TSimState& initial);

}  // namespace kd
