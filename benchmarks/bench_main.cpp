// The benchmark programs start as the programs do: with the default device access installed.
#include <benchmark/benchmark.h>

#include "programs/wiring/DefaultDevices.h"

int main(int argc, char** argv) {
  kd::InstallDefaultDeviceAccess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
