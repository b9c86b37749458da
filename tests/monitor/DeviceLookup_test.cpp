/*
 * Tests WithLockedDevice and WithShownDevice against a fake drive list whose lookups and drive
 * locks all write into one shared journal, so each case can compare the exact order of lock steps.
 * The list lock must be released before any drive is locked. A missing drive or a drive of the
 * wrong kind counts as gone. A drive removed after the lookup is locked and unlocked without
 * running the work. WithShownDevice tries the lock for 10 ms and reports Busy without doing the
 * work. Work that throws still leaves the drive unlocked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "monitor/DeviceLookup.h"

namespace kd {
namespace {

// A list and its drives that write every lock operation into one journal.
struct TJournal {
  std::vector<std::string> Steps;
};

class TFakeDrive {
 public:
  TFakeDrive(TJournal& journal, std::string name) : Journal(journal), Name(std::move(name)) {}
  // The virtual destructor makes the fakes polymorphic, so the run-time kind of a drive can be
  // told apart.
  virtual ~TFakeDrive() = default;
  void Lock() { Journal.Steps.push_back("lock " + Name); }
  void Unlock() { Journal.Steps.push_back("unlock " + Name); }
  // A drive held by another thread across a command is not had within the wait.
  bool TryLock(uint32_t milliseconds) {
    Journal.Steps.push_back("try " + Name + " " + std::to_string(milliseconds) + " ms");
    // A busy drive logs only the try step, so no unlock is expected afterwards.
    if (Busy) return false;
    Journal.Steps.push_back("lock " + Name);
    return true;
  }
  bool Removed() const { return IsRemoved; }
  TJournal& Journal;
  std::string Name;
  bool Busy = false;
  bool IsRemoved = false;
};

// Another kind of drive in the same list: a view of the first kind must not take it.
class TOtherDrive : public TFakeDrive {
 public:
  using TFakeDrive::TFakeDrive;
};
class TMonitoredDrive : public TFakeDrive {
 public:
  using TFakeDrive::TFakeDrive;
};

// Find holds the list's lock for the lookup only.
class TFakeList {
 public:
  explicit TFakeList(TJournal& journal) : Journal(journal) {}
  // Returns null when no drive has the name; the two list entries in the journal bracket only the
  // search, never anything done with its result.
  std::shared_ptr<TFakeDrive> Find(const std::string& name) {
    Journal.Steps.push_back("lock list");
    std::shared_ptr<TFakeDrive> found;
    for (const auto& drive : Drives) {
      if (drive->Name == name) {
        found = drive;
        break;
      }
    }
    Journal.Steps.push_back("unlock list");
    return found;
  }
  TJournal& Journal;
  std::vector<std::shared_ptr<TFakeDrive>> Drives;
};

struct TLookupCase {
  const char* Title;
  std::string Name;
  bool Shown;  // WithShownDevice instead of WithLockedDevice
  bool Busy;
  bool Removed;
  bool WorkThrows;
  // Checked only when the work does not throw; WithLockedDevice's true or false is mapped to Done
  // or Gone.
  TShownDevice Expected;
  std::vector<std::string> ExpectedSteps;
};

TEST(DeviceLookup, NeverLocksADriveUnderTheListLockAndSkipsMissingDrivesSilently) {
  const std::string z = "ST3000 Z1F";
  const TLookupCase cases[] = {
      {"found",
       z,
       false,
       false,
       false,
       false,
       TShownDevice::Done,
       {"lock list", "unlock list", "lock " + z, "work", "unlock " + z}},
      {"work raises: the drive is unlocked",
       z,
       false,
       false,
       false,
       true,
       TShownDevice::Done,
       {"lock list", "unlock list", "lock " + z, "work", "unlock " + z}},
      {"gone",
       "WDC WD10 123",
       false,
       false,
       false,
       false,
       TShownDevice::Gone,
       {"lock list", "unlock list"}},
      {"another kind of drive",
       "USB Bridge 1",
       false,
       false,
       false,
       false,
       TShownDevice::Gone,
       {"lock list", "unlock list"}},
      {"let go by the list after the lookup",
       z,
       false,
       false,
       true,
       false,
       TShownDevice::Gone,
       {"lock list", "unlock list", "lock " + z, "unlock " + z}},
      {"shown: free drive",
       z,
       true,
       false,
       false,
       false,
       TShownDevice::Done,
       {"lock list", "unlock list", "try " + z + " 10 ms", "lock " + z, "work", "unlock " + z}},
      {"shown: drive busy with a command: no work, nothing to unlock",
       z,
       true,
       true,
       false,
       false,
       TShownDevice::Busy,
       {"lock list", "unlock list", "try " + z + " 10 ms"}},
      {"shown: let go",
       z,
       true,
       false,
       true,
       false,
       TShownDevice::Gone,
       {"lock list", "unlock list", "try " + z + " 10 ms", "lock " + z, "unlock " + z}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TJournal journal;
    // Each case builds a fresh journal, list and drive, so step lists never carry over between
    // cases.
    auto monitored = std::make_shared<TMonitoredDrive>(journal, z);
    monitored->Busy = c.Busy;
    monitored->IsRemoved = c.Removed;
    TFakeList list(journal);
    // The other kind of drive comes first, so a lookup by its name does find an entry, yet one of
    // the wrong kind, which must end as Gone.
    list.Drives = {std::make_shared<TOtherDrive>(journal, "USB Bridge 1"), monitored};
    // The work checks that it is handed the monitored drive itself and journals a work step, which
    // shows whether it ran between the lock and the unlock.
    const auto work = [&](TMonitoredDrive& drive) {
      EXPECT_EQ(&drive, monitored.get());
      journal.Steps.push_back("work");
      if (c.WorkThrows) throw std::runtime_error("Standby command error");
    };
    TShownDevice result = TShownDevice::Gone;
    auto lookup = [&] {
      if (c.Shown) {
        result = WithShownDevice<TMonitoredDrive>(&list, c.Name, work);
      } else {
        result = WithLockedDevice<TMonitoredDrive>(&list, c.Name, work) ? TShownDevice::Done
                                                                        : TShownDevice::Gone;
      }
    };
    if (c.WorkThrows) {
      // For the throwing case only the exception and the journal are checked; result keeps its
      // starting value Gone.
      EXPECT_THROW(lookup(), std::runtime_error);
    } else {
      lookup();
      EXPECT_EQ(result, c.Expected);
    }
    EXPECT_EQ(journal.Steps, c.ExpectedSteps);
  }
}

}  // namespace
}  // namespace kd
