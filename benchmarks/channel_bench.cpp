// The cost of one exchange over the channel: a client's INI read answered by a server that
// polls the block every millisecond (a broker that has just served a request).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "channel/ChannelNames.h"
#include "channel/ChannelRecords.h"
#include "channel/ClientServer.h"
#include "channel/ServiceClient.h"

namespace kd {
namespace {

class PollingServer {
 public:
  explicit PollingServer(uint32_t pollMs) : pollMs_(pollMs) {
    SetChannelPlacement({"rodarbench-" + std::to_string(::getpid()) + "-", "/nonexistent"});
    server_ = std::make_unique<TClientServer>(false);
    server_->Start();
    thread_ = std::thread([this] { Run(); });
  }
  ~PollingServer() {
    stop_ = true;
    thread_.join();
    server_.reset();
    for (auto name : {kSharedBlockName, kBlockLockName, kChannelLockName}) {
      ::shm_unlink(PosixObjectName(name).c_str());
    }
    SetChannelPlacement(DefaultChannelPlacement());
  }

 private:
  void Run() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_));
      std::array<uint8_t, kChannelHeaderSize> header{};
      server_->Read(header);
      const auto h = DecodeChannelHeader(header);
      if (h.Direction != cdRequest || RecordKindOfTag(h.Tag) != TRecordKind::rkIniReadRequest) {
        continue;
      }
      std::vector<uint8_t> request(kIniStringRequestSize);
      server_->Read(request);
      server_->WriteReply(request, EncodeIniReadReply({DecodeIniStringRequest(request).Value}));
    }
  }

  uint32_t pollMs_;
  std::unique_ptr<TClientServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_ChannelIniRead(benchmark::State& state) {
  PollingServer server(static_cast<uint32_t>(state.range(0)));
  TChannelIniService ini;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ini.ReadString("/opt/keldor/Keldor.ini", "S", "K", "60"));
  }
}
BENCHMARK(BM_ChannelIniRead)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kd
