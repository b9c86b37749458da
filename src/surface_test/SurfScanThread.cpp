#include "surface_test/SurfScanThread.h"

#include "monitor/MainThreadSync.h"

namespace kd {

TKDSurfScanThread::TKDSurfScanThread(TCustomDevice& device, ISurfScanWindow* window,
                                     TDeviceList* list)
    : TKDLongThreadExt(window), Drive(device, list), Window(window) {}

TKDSurfScanThread::~TKDSurfScanThread() {
  StopAndWait();
}

void TKDSurfScanThread::BeforeRun() {
  // Everything that can refuse the run comes before the started notification, so a run that
  // cannot begin leaves the state as it was and reports only its error.
  Drive.Attach();
  const TScanGeometry geometry = Drive.Geometry();
  Engine.ScanOptions = ScanOptions;
  Engine.Prepare(geometry.BlockSize, geometry.SectorCount, State() != TLongThreadState::tsPaused);
  TKDLongThreadExt::BeforeRun();
  ScanBuffer.assign(kScanBlockBytes, 0);
}

void TKDSurfScanThread::Run() {
  TScanDriveOpenGuard open(Drive);
  Engine.Run(Host);
}

void TKDSurfScanThread::AfterRun() {
  ScanBuffer.clear();
  ScanBuffer.shrink_to_fit();
  Engine.ScanData().Clear();
  TKDLongThreadExt::AfterRun();
}

void TKDSurfScanThread::THost::ScanBlock(TScanOperation operation, int64_t lba, uint32_t count) {
  Thread.Drive.ScanBlock(operation, lba, count, Thread.ScanBuffer);
}

bool TKDSurfScanThread::THost::MustStop() {
  return Thread.IsPaused() || Thread.IsStopped() || Thread.Terminated();
}

void TKDSurfScanThread::THost::PostScanData(TSurfScanData& data) {
  if (!Thread.Window) return;
  ISurfScanWindow* window = Thread.Window;
  Synchronize([window, &data] { window->ScanDataArrived(data); });
}

}  // namespace kd
