#include <gtest/gtest.h>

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
  virtual ~TFakeDrive() = default;
  void Lock() { Journal.Steps.push_back("lock " + Name); }
  void Unlock() { Journal.Steps.push_back("unlock " + Name); }
  TJournal& Journal;
  std::string Name;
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

class TFakeList {
 public:
  explicit TFakeList(TJournal& journal) : Journal(journal) {}
  void Lock() { Journal.Steps.push_back("lock list"); }
  void Unlock() { Journal.Steps.push_back("unlock list"); }
  TFakeDrive* FindByName(const std::string& name) {
    for (auto* drive : Drives) {
      if (drive->Name == name) return drive;
    }
    return nullptr;
  }
  TJournal& Journal;
  std::vector<TFakeDrive*> Drives;
};

struct TLookupCase {
  const char* Title;
  std::string Name;
  bool WorkThrows;
  bool ExpectFound;
  std::vector<std::string> ExpectedSteps;
};

TEST(DeviceLookup, TakesTheListLockFirstAndSkipsMissingDrivesSilently) {
  const TLookupCase cases[] = {
      {"found",
       "ST3000 Z1F",
       false,
       true,
       {"lock list", "lock ST3000 Z1F", "work", "unlock ST3000 Z1F", "unlock list"}},
      {"work raises: both locks released, drive first",
       "ST3000 Z1F",
       true,
       true,
       {"lock list", "lock ST3000 Z1F", "work", "unlock ST3000 Z1F", "unlock list"}},
      {"gone", "WDC WD10 123", false, false, {"lock list", "unlock list"}},
      {"another kind of drive", "USB Bridge 1", false, false, {"lock list", "unlock list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    TJournal journal;
    TMonitoredDrive monitored(journal, "ST3000 Z1F");
    TOtherDrive other(journal, "USB Bridge 1");
    TFakeList list(journal);
    list.Drives = {&other, &monitored};
    bool found = false;
    auto lookup = [&] {
      found = WithLockedDevice<TMonitoredDrive>(&list, c.Name, [&](TMonitoredDrive& drive) {
        EXPECT_EQ(&drive, &monitored);
        journal.Steps.push_back("work");
        if (c.WorkThrows) throw std::runtime_error("Standby command error");
      });
    };
    if (c.WorkThrows) {
      EXPECT_THROW(lookup(), std::runtime_error);
    } else {
      lookup();
      EXPECT_EQ(found, c.ExpectFound);
    }
    EXPECT_EQ(journal.Steps, c.ExpectedSteps);
  }
}

}  // namespace
}  // namespace kd
