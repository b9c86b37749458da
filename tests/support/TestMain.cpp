// Every test program starts as the programs do: with the default device access installed (the
// simulated drives of RODAR_SIMULATION, the kernel otherwise), which a test may replace with
// TScopedDeviceIo / TScopedDeviceSystem.
#include <gtest/gtest.h>

#include "programs/wiring/DefaultDevices.h"

int main(int argc, char** argv) {
  kd::InstallDefaultDeviceAccess();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
