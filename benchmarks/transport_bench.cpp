// Cost of the transport above the carrier: building the request, the per-call request buffer,
// the status judgement and the context handling, with a carrier that answers at once. A surface
// scan sends one READ(10) or VERIFY(10) per 64 KiB block, so this is its fixed cost per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "device_access/DeviceIo.h"
#include "device_access/Transport.h"

namespace {

class InstantDeviceIo final : public kd::IDeviceIo {
 public:
  kd::THandle Open(const std::string&) override { return 3; }
  void Close(kd::THandle) noexcept override {}
  kd::TSCSIResult SendSCSI(kd::THandle, std::span<const uint8_t>, kd::TDataDirection,
                           std::span<uint8_t>) override {
    return {};
  }
  void SendATA(kd::THandle, kd::TDeviceAccessType, uint8_t, const kd::TATARegisters&,
               kd::TDataDirection, std::span<uint8_t>) override {}
};

struct InstantCarrier : kd::TScopedDeviceIo {
  InstantCarrier() : TScopedDeviceIo(std::make_unique<InstantDeviceIo>()) {}
};

void BM_VerifySectors(benchmark::State& state) {
  InstantCarrier carrier;
  uint64_t lba = 0;
  for (auto _ : state) {
    kd::VerifySectors(3, 128, lba);
    lba += 128;
  }
}
BENCHMARK(BM_VerifySectors);

void BM_ReadSectors64KiB(benchmark::State& state) {
  InstantCarrier carrier;
  std::vector<uint8_t> buffer(65536);
  uint64_t lba = 0;
  for (auto _ : state) {
    kd::ReadSectors(3, 128, buffer, lba);
    lba += 128;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_ReadSectors64KiB);

void BM_SATReadSMARTData(benchmark::State& state) {
  InstantCarrier carrier;
  std::vector<uint8_t> buffer(512);
  for (auto _ : state) kd::SATReadSMARTData(3, 0, kd::atSAT, buffer);
}
BENCHMARK(BM_SATReadSMARTData);

}  // namespace
