// The cost of one exchange over the channel: a client's INI read on a connection of its own,
// answered by a listener thread in this process (what the broker's socket costs, without the
// broker's work).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "channel/BrokerSocket.h"
#include "channel/ChannelNames.h"
#include "channel/ChannelRecords.h"
#include "channel/ServiceClient.h"

namespace kd {
namespace {

// Answers channel requests itself on a temporary socket, from a thread of its own, without reading
// any file.
class AnsweringListener {
 public:
  AnsweringListener() {
    std::string templ = (std::filesystem::temp_directory_path() / "rodar-chbench-XXXXXX").string();
    if (::mkdtemp(templ.data())) Folder_ = templ;
    // The placement is set before the listener and the client are made, so both use this folder's
    // socket.
    SetChannelPlacement({Folder_ + "/channel.sock"});
    listener_ = std::make_unique<TBrokerListener>(CurrentChannelPlacement().SocketPath);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is stopped and joined before the listener goes, since Run uses it; the default
  // placement comes back last.
  ~AnsweringListener() {
    stop_ = true;
    thread_.join();
    listener_.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder_, ec);
    SetChannelPlacement(DefaultChannelPlacement());
  }

 private:
  void Run() {
    std::vector<uint8_t> request(kMaxChannelMessage);
    while (!stop_) {
      pollfd entry{listener_->Socket(), POLLIN, 0};
      // The 50 ms timeout bounds how long the destructor waits for stop_ to be seen.
      if (::poll(&entry, 1, 50) <= 0) continue;
      while (TUniqueFd connection = listener_->Accept()) {
        const ssize_t n = ::recv(connection.Get(), request.data(), request.size(), 0);
        // Only a request of exactly the INI string request size is answered.
        if (n != static_cast<ssize_t>(kIniStringRequestSize)) continue;
        SendChannelMessage(connection.Get(),
                           EncodeIniReadReply({DecodeIniStringRequest(request).Value}));
      }
    }
  }

  std::string Folder_;
  std::unique_ptr<TBrokerListener> listener_;
  // Atomic because the destructor writes it while Run reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_ChannelIniRead(benchmark::State& state) {
  AnsweringListener listener;
  TChannelIniService ini;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ini.ReadString("/opt/keldor/Keldor.ini", "S", "K", "60"));
  }
}
BENCHMARK(BM_ChannelIniRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kd
