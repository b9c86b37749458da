// TKDSurfScanThread: the worker of one surface test window. Each run reads or verifies the range
// of ScanOptions block by block (TSurfScanEngine) and hands the window its batches of block
// records; the long-operation base gives it the start / pause / resume / stop state and the
// started, paused, stopped and error notifications.
//
//   BeforeRun   the drive found again by name in the list, its sector size and count, the
//               block sequence of the options, then WM_THREAD_STARTED; a fresh start begins at
//               the first block with nothing processed, a resumed run where the paused one was.
//               A drive that is gone, an error reading its size or an unusable sector size sends
//               only WM_THREAD_ERROR: no run begins and the state stays as it was
//   Run         opens the drive, scans until the range is covered or the state leaves running,
//               closes the drive however the run ends
//   AfterRun    frees the read buffer and the batch, then WM_THREAD_PAUSED or WM_THREAD_STOPPED
//
// Each block takes the drive's lock for that one command (see ScanDrive.h for the device list's
// part). Batches reach the window in the main thread while the worker waits, so the window may
// read a batch without a lock but must not keep it.
#pragma once

#include <cstdint>
#include <vector>

#include "monitor/KDLongThreadExt.h"
#include "surface_test/ScanDrive.h"
#include "surface_test/SurfScanEngine.h"

namespace kd {

class TCustomDevice;
class TDeviceList;

// The window of a scan thread: the run notifications, and the batches.
class ISurfScanWindow : public INotifyWindow {
 public:
  // Main thread, while the worker waits. The batch stays the thread's and is cleared as soon as
  // this returns; an error raised here ends the run (WM_THREAD_STOPPED, then WM_THREAD_ERROR).
  virtual void ScanDataArrived(const TSurfScanData& data) = 0;
};

class TKDSurfScanThread : public TKDLongThreadExt {
 public:
  // The drive and the list are not owned; `list` may be null for a drive that nothing else
  // frees. The window, when there is one, must outlive the thread.
  TKDSurfScanThread(TCustomDevice& device, ISurfScanWindow* window, TDeviceList* list = nullptr);
  ~TKDSurfScanThread() override;

  // The options of the next run: written by the window only while no run is going on, read by
  // BeforeRun.
  TSurfScanOptions ScanOptions;

  // Where the scan stands; read these only while no run is going on (after WM_THREAD_PAUSED or
  // WM_THREAD_STOPPED).
  int64_t CurrentLBA() const { return Engine.CurrentLBA(); }
  uint32_t SectorsPerBlock() const { return Engine.SectorsPerBlock(); }
  int64_t ProcessedSectors() const { return Engine.ProcessedSectors(); }
  bool IsFinished() const { return Engine.IsFinished(); }

 protected:
  void BeforeRun() override;
  void Run() override;
  void AfterRun() override;

 private:
  class THost final : public ISurfScanHost {
   public:
    explicit THost(TKDSurfScanThread& thread) : Thread(thread) {}
    void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count) override;
    bool MustStop() override;
    void PostScanData(TSurfScanData& data) override;

   private:
    TKDSurfScanThread& Thread;
  };

  TScanDrive Drive;
  ISurfScanWindow* const Window;
  std::vector<uint8_t> ScanBuffer;
  TSurfScanEngine Engine;
  THost Host{*this};
};

}  // namespace kd
