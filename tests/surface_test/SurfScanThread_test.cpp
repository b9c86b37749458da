// The scan thread on simulated drives: what reaches the drive, what reaches the window, and in
// which order.
#include "surface_test/SurfScanThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ScanTestDrives.h"
#include "monitor/MainThreadSync.h"
#include "monitor/ThreadMessages.h"

namespace kd {
namespace {

using namespace std::chrono_literals;
using scantest::TScanDrives;
using scantest::TSectorCommand;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A window that keeps what it was told, in the main thread.
struct TRecordingWindow : ISurfScanWindow {
  std::vector<uint32_t> Messages;
  std::vector<TSurfScanRecord> Records;
  std::vector<double> Speeds;
  std::string ErrorText;
  std::function<void()> OnBatch;

  void ThreadNotify(uint32_t message, const std::exception* error) override {
    Messages.push_back(message);
    if (error) ErrorText = error->what();
  }
  void ScanDataArrived(const TSurfScanData& data) override {
    Messages.push_back(0x409);
    for (int i = 0; i < data.Count(); ++i) Records.push_back(data.Records(i));
    Speeds.push_back(data.Speed);
    if (OnBatch) OnBatch();
  }
  // Runs the calls the worker hands to the main thread until the run has ended (paused,
  // stopped, or an error).
  bool WaitForEnd(size_t ends = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto count = std::count_if(Messages.begin(), Messages.end(), [](uint32_t m) {
        return m == WM_THREAD_PAUSED || m == WM_THREAD_STOPPED || m == WM_THREAD_ERROR;
      });
      if (static_cast<size_t>(count) >= ends) {
        // An error follows the stop of the same run: give it the chance to arrive.
        std::this_thread::sleep_for(5ms);
        while (CheckSynchronize()) {
        }
        return true;
      }
      if (!CheckSynchronize()) std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TSurfScanOptions ScanRange(int64_t start, int64_t end, TScanDestination order = sdDirect,
                           TScanOperation operation = soRead) {
  TSurfScanOptions options;
  options.StartLBA = start;
  options.EndLBA = end;
  options.ScanDestination = order;
  options.OperationType = operation;
  return options;
}

// The sectors of [start, end) each command covered, counted per sector; empty when every
// sector was covered exactly once and nothing outside.
std::string CoverageFaults(const std::vector<TSectorCommand>& commands, int64_t start,
                           int64_t end) {
  std::map<int64_t, int> covered;
  for (const auto& c : commands) {
    for (int64_t s = c.LBA; s < c.LBA + c.Count; ++s) ++covered[s];
  }
  std::string faults;
  for (int64_t s = start; s < end; ++s) {
    if (covered[s] != 1)
      faults += " sector " + std::to_string(s) + "x" + std::to_string(covered[s]);
    if (faults.size() > 200) return faults;
  }
  for (const auto& [sector, n] : covered) {
    if (sector < start || sector >= end) return faults + " outside " + std::to_string(sector);
  }
  return faults;
}

struct OrderCase {
  TScanDestination Order;
  TScanOperation Operation;
  uint32_t BlockSize;
  int64_t Start, End;
};

// Every order but random covers its range exactly once with its own operation, also a range
// that is not a multiple of the block; the window gets one record per block and the run ends
// with the whole range processed.
TEST(SurfScanThread, EachOrderCoversItsRangeExactlyOnce) {
  for (const OrderCase c : {OrderCase{sdDirect, soRead, 512, 0, 40 * 128},
                            OrderCase{sdDirect, soVerify, 512, 1000, 1000 + 25 * 128 + 77},
                            OrderCase{sdReverse, soRead, 512, 3, 3 + 17 * 128 + 5},
                            OrderCase{sdButterfly, soVerify, 512, 10, 10 + 21 * 128 + 100},
                            OrderCase{sdButterfly, soRead, 512, 0, 8 * 128},
                            OrderCase{sdReverse, soVerify, 4096, 7, 7 + 30 * 16 + 9}}) {
    SCOPED_TRACE(testing::Message()
                 << "order " << int(c.Order) << " op " << int(c.Operation) << " block size "
                 << c.BlockSize << " [" << c.Start << ", " << c.End << ")");
    TScanDrives drives(20000, c.BlockSize);
    TRecordingWindow window;
    TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
    thread.Start();
    thread.ScanOptions = ScanRange(c.Start, c.End, c.Order, c.Operation);
    thread.StartThread();
    ASSERT_TRUE(window.WaitForEnd());

    const auto commands = drives.Io->TakeCommands();
    EXPECT_EQ(CoverageFaults(commands, c.Start, c.End), "");
    const uint8_t opCode = c.Operation == soVerify ? 0x2F : 0x28;
    for (const auto& command : commands) ASSERT_EQ(command.OpCode, opCode);

    const uint32_t spb = 65536 / c.BlockSize;
    const int64_t blocks = (c.End - c.Start + spb - 1) / spb;
    EXPECT_EQ(int64_t(commands.size()), blocks);
    ASSERT_EQ(int64_t(window.Records.size()), blocks);
    EXPECT_EQ(window.Messages.front(), WM_THREAD_STARTED);
    EXPECT_EQ(window.Messages.back(), WM_THREAD_STOPPED);
    for (size_t i = 0; i < window.Records.size(); ++i) {
      EXPECT_EQ(window.Records[i].LBA, commands[i].LBA);
      EXPECT_FALSE(window.Records[i].Error);
      EXPECT_EQ(window.Records[i].Processed, int64_t(i + 1) * spb);
    }
    EXPECT_EQ(thread.ProcessedSectors(), blocks * spb);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(thread.State(), TLongThreadState::tsStopped);
  }
}

TEST(SurfScanThread, RandomOrderScansAsManyBlocksInsideTheRange) {
  TScanDrives drives(20000);
  TRecordingWindow window;
  TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
  thread.Start();
  thread.ScanOptions = ScanRange(5000, 5000 + 30 * 128 + 1, sdRandom);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd());
  const auto commands = drives.Io->TakeCommands();
  EXPECT_EQ(commands.size(), 31u);
  for (const auto& c : commands) {
    ASSERT_GE(c.LBA, 5000);
    ASSERT_GE(c.Count, 1u);
    ASSERT_LE(c.LBA + c.Count, 5000 + 30 * 128 + 1);
  }
  EXPECT_EQ(window.Records.size(), 31u);
}

// The medium's bad sectors fail exactly the blocks that hold them; each failure is posted at
// once and the scan goes on to the end of its range.
TEST(SurfScanThread, BadSectorsGiveErrorRecordsAndTheScanFinishes) {
  TScanDrives drives(20000, 512, "BAD=1300-1310,2600-2600\n");
  TRecordingWindow window;
  TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
  thread.Start();
  thread.ScanOptions = ScanRange(0, 32 * 128);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd());

  std::vector<int64_t> failed;
  for (const auto& r : window.Records) {
    if (r.Error) {
      failed.push_back(r.LBA);
      EXPECT_EQ(r.TimeMs, -1);
    }
  }
  EXPECT_THAT(failed, ElementsAre(10 * 128, 20 * 128));
  EXPECT_EQ(window.Records.size(), 32u);
  EXPECT_EQ(drives.Io->TakeCommands().size(), 32u);
  // Batches: up to and including each failed block, then the rest at the end.
  EXPECT_EQ(window.Speeds.size(), 3u);
  EXPECT_EQ(thread.ProcessedSectors(), 30 * 128);
  EXPECT_EQ(window.Messages.back(), WM_THREAD_STOPPED);
  EXPECT_TRUE(window.ErrorText.empty());
}

TEST(SurfScanThread, EmptyOrInvertedRangeSendsStartedAndStoppedOnly) {
  for (auto [start, end] : {std::pair<int64_t, int64_t>{4096, 4096}, {9000, 100}}) {
    TScanDrives drives(20000);
    TRecordingWindow window;
    TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
    thread.Start();
    thread.ScanOptions = ScanRange(start, end);
    thread.StartThread();
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_THAT(window.Messages, ElementsAre(WM_THREAD_STARTED, WM_THREAD_STOPPED));
    EXPECT_TRUE(drives.Io->TakeCommands().empty());
  }
}

// A pause noticed right after a command: that block is not counted and is read again by the
// resumed run, which goes on from there with the processed count of the paused one. A stop and
// a new start then begin afresh at the start of the range.
TEST(SurfScanThread, PauseAndResumeKeepThePositionAndTheProcessedCount) {
  TScanDrives drives(20000);
  TRecordingWindow window;
  TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
  thread.Start();
  drives.Io->SetOnCommand([&](size_t n) {
    if (n == 7) thread.PauseThread();
  });
  thread.ScanOptions = ScanRange(0, 20 * 128);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.Messages.back(), WM_THREAD_PAUSED);
  EXPECT_EQ(thread.State(), TLongThreadState::tsPaused);
  EXPECT_EQ(thread.CurrentLBA(), 6 * 128);
  EXPECT_EQ(thread.ProcessedSectors(), 6 * 128);
  EXPECT_FALSE(thread.IsFinished());

  drives.Io->SetOnCommand(nullptr);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd(2));
  EXPECT_EQ(window.Messages.back(), WM_THREAD_STOPPED);
  std::vector<int64_t> blocks;
  for (const auto& c : drives.Io->TakeCommands()) blocks.push_back(c.LBA / 128);
  ASSERT_EQ(blocks.size(), 21u);
  EXPECT_EQ(blocks[6], 6);
  EXPECT_EQ(blocks[7], 6) << "the resumed run reads the paused block again";
  EXPECT_EQ(blocks[20], 19);
  EXPECT_EQ(thread.ProcessedSectors(), 20 * 128);
  // The paused run's records were never posted; the resumed run's carry on its count.
  ASSERT_FALSE(window.Records.empty());
  EXPECT_EQ(window.Records.front().LBA, 6 * 128);
  EXPECT_EQ(window.Records.front().Processed, 7 * 128);
  EXPECT_EQ(window.Records.back().Processed, 20 * 128);

  thread.StopThread();
  thread.ScanOptions = ScanRange(128, 3 * 128);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd(3));
  const auto commands = drives.Io->TakeCommands();
  ASSERT_EQ(commands.size(), 23u);
  EXPECT_EQ(commands[21].LBA, 128);
  EXPECT_EQ(thread.ProcessedSectors(), 2 * 128);
}

// A drive that leaves the device list during a scan ends the run with an error instead of
// failing every block that is left (or using the freed drive).
TEST(SurfScanThread, ADriveThatLeavesTheListEndsTheRunWithAnError) {
  TScanDrives drives(20000, 512, "MS_PER_BLOCK=100\n");
  TRecordingWindow window;
  TKDSurfScanThread thread(drives.Device(), &window, drives.List.get());
  thread.Start();
  window.OnBatch = [&] { drives.List->Delete(0); };
  thread.ScanOptions = ScanRange(0, 100 * 128);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_THAT(window.Messages,
              ElementsAre(WM_THREAD_STARTED, 0x409, WM_THREAD_STOPPED, WM_THREAD_ERROR));
  EXPECT_THAT(window.ErrorText, HasSubstr("Device not found: SEAGATE ST336753LW 3HX0SCAN"));
  EXPECT_EQ(drives.Io->TakeCommands().size(), 3u);
}

// A drive that cannot be asked its sector size refuses the run: only the error is sent, and the
// state stays as it was, so the next request is taken.
TEST(SurfScanThread, ARunThatCannotBeginSendsOnlyItsError) {
  TCustomDevice device("never-initialised", dicDisk);
  TRecordingWindow window;
  TKDSurfScanThread thread(device, &window);
  thread.Start();
  thread.ScanOptions = ScanRange(0, 1000);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_THAT(window.Messages, ElementsAre(WM_THREAD_ERROR));
  EXPECT_THAT(window.ErrorText, HasSubstr("Device not initialized"));
  EXPECT_EQ(thread.State(), TLongThreadState::tsStopped);
  thread.StartThread();
  ASSERT_TRUE(window.WaitForEnd(2));
  EXPECT_THAT(window.Messages, ElementsAre(WM_THREAD_ERROR, WM_THREAD_ERROR));
}

// Freeing the thread while a run is going on ends the run and waits for it.
TEST(SurfScanThread, FreeingTheThreadDuringARunEndsIt) {
  TScanDrives drives(200000, 512, "MS_PER_BLOCK=5\n");
  TRecordingWindow window;
  auto thread = std::make_unique<TKDSurfScanThread>(drives.Device(), &window, drives.List.get());
  thread->Start();
  thread->ScanOptions = ScanRange(0, 1000 * 128);
  thread->StartThread();
  while (drives.Io->TakeCommands().size() < 3) {
    if (!CheckSynchronize()) std::this_thread::sleep_for(1ms);
  }
  thread.reset();
  EXPECT_LT(drives.Io->TakeCommands().size(), 1000u);
  EXPECT_EQ(drives.Device().OpenCount(), 0) << "the run closed the drive";
}

}  // namespace
}  // namespace kd
