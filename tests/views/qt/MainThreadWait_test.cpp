// The window never waits for a drive command of another thread: a surface scan crawling through
// a slow range into a bad one and the update thread refreshing the same drive run while the main
// thread does what it does on each update and click (the device bar, the selection, the page).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowTestSupport.h"
#include "monitor/MainThreadSync.h"
#include "monitor/ThreadMessages.h"
#include "surface_test/SurfScanThread.h"
#include "views/qt/MainForm.h"

namespace kd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest a call of the main thread may wait while the drive is busy elsewhere.
constexpr auto kMainThreadBound = 50ms;

// A SCSI disk whose first 1024 sectors read at 150 ms per 64 KiB block (one scan block), with
// unreadable sectors in the third block.
constexpr const char* kSlowDriveIni =
    "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\nSERIAL=3HX0SLOW\n"
    "SECTORS=200000\nBLOCK_SIZE=512\n"
    "[MEDIUM]\nSLOW=0-1023:150\nBAD=300-310\n";

struct TScanEnds : ISurfScanWindow {
  std::atomic<bool> Ended{false};
  std::atomic<int> Batches{0};
  void ThreadNotify(uint32_t message, const std::exception*) override {
    if (message == WM_THREAD_PAUSED || message == WM_THREAD_STOPPED) Ended = true;
  }
  void ScanDataArrived(const TSurfScanData&) override { ++Batches; }
};

class MainThreadWait : public mainwintest::TMainWindowTest {};

TEST_F(MainThreadWait, ScanAndUpdateOfTheShownDriveNeverKeepTheWindowWaiting) {
  Sim.AddIniDrive("Slow", kSlowDriveIni);
  TDeviceList& list = StartList();
  list.Update();
  ASSERT_EQ(list.Count(), 1);
  const std::string name = DriveNames().front();

  auto* form = new TfrmMainForm();
  form->SelectDevice(name);
  ASSERT_NE(form->CurrentPage.data(), nullptr);

  TScanEnds window;
  TKDSurfScanThread scan(list.Items(0), &window, &list);
  scan.Start();
  TSurfScanOptions options;
  options.StartLBA = 0;
  options.EndLBA = 1024;
  options.ScanDestination = sdDirect;
  options.OperationType = soRead;
  scan.ScanOptions = options;

  std::atomic<bool> stop{false};
  std::atomic<int> updates{0};
  std::thread updater([&] {
    while (!stop) {
      list.Update();
      ++updates;
      std::this_thread::sleep_for(5ms);
    }
  });
  scan.StartThread();

  struct TLongest {
    const char* What;
    Clock::duration Time{};
  } longest[] = {{"SyncDeviceBar"}, {"SelectDevice"}, {"page refresh"}, {"events"}};
  // The time a call spent asleep: its elapsed time less the main thread's own processor time
  // and, where the kernel keeps it (schedstat), its time ready to run but waiting for a
  // processor. That leaves the waiting for a lock or a drive, without the work of building a
  // page (which the sanitizers make slow) and without a busy machine's queue for the processors.
  const auto notAsleep = [] {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0, queued = 0;
    if (stat >> running >> queued)
      return Clock::duration(std::chrono::nanoseconds(running + queued));
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Clock::duration(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  };
  const auto timed = [&](TLongest& slot, auto&& call) {
    const auto began = Clock::now();
    const auto ran = notAsleep();
    call();
    const auto waited = (Clock::now() - began) - (notAsleep() - ran);
    slot.Time = std::max<Clock::duration>(slot.Time, waited);
  };
  int rounds = 0;
  const auto began = Clock::now();
  const auto deadline = began + 30s;
  while (!window.Ended && Clock::now() < deadline) {
    timed(longest[0], [&] { form->SyncDeviceBar(); });
    timed(longest[1], [&] { form->SelectDevice(name); });
    timed(longest[2], [&] {
      if (form->CurrentPage) form->CurrentPage->UpdateView();
    });
    timed(longest[3], [&] {
      QCoreApplication::processEvents();
      while (CheckSynchronize()) {
      }
    });
    ++rounds;
    std::this_thread::sleep_for(2ms);
  }
  const auto scanTime = Clock::now() - began;
  stop = true;
  updater.join();

  ASSERT_TRUE(window.Ended) << "the scan did not end";
  // The scan really crawled (7 slow blocks of 150 ms and the bad one) while the update thread
  // kept refreshing and the main thread kept going.
  EXPECT_GE(scanTime, 1000ms);
  EXPECT_GE(window.Batches.load(), 1);
  EXPECT_GE(updates.load(), 3);
  EXPECT_GE(rounds, 10);
  for (const TLongest& slot : longest) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::microseconds>(slot.Time).count() / 1000.0;
    RecordProperty(std::string("longest ") + slot.What + " (ms)", std::to_string(ms));
    EXPECT_LT(slot.Time, kMainThreadBound) << slot.What << ": " << ms << " ms";
  }
  EXPECT_EQ(DriveNames(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace kd
