// devbroker as a process (bin/devbroker beside this program's folder, in the foreground, on a
// temporary file directory and channel names of its own):
//   BM_BrokerIniReadBusy   one INI read through the broker while it is busy (requests keep
//                          coming, so it looks at the block every millisecond)
//   BM_BrokerIdleWakeups   how often the idle broker wakes up: its context switches per second
//                          over two seconds in which nothing is asked (counter wakeups_per_s)
// benchmarks/broker_idle_wakeups.sh measures the second for an installed or built broker from
// the outside.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "channel/ChannelNames.h"
#include "channel/ServiceClient.h"

namespace kd {
namespace {

namespace fs = std::filesystem;

class TBrokerProcess {
 public:
  TBrokerProcess() {
    const fs::path broker =
        fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "devbroker";
    std::string templ = (fs::temp_directory_path() / "rodar-brokerbench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return;
    Root_ = templ;
    fs::create_directories(Root_ / "files");
    std::ofstream(Root_ / "files" / "Keldor.ini") << "[UPDATE TIME SETTINGS]\nTIME_VALUE=60\n";
    SetChannelPlacement({"rodarbrokerbench-" + std::to_string(::getpid()) + "-",
                         (Root_ / "channel.sock").string()});
    const auto placement = CurrentChannelPlacement();
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::execl(broker.c_str(), broker.c_str(), "--foreground", "--file-dir",
              (Root_ / "files").c_str(), "--socket", placement.SocketPath.c_str(),
              "--object-prefix", placement.ObjectPrefix.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 2000 && !fs::exists(placement.SocketPath); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Ready_ = fs::exists(placement.SocketPath);
  }

  ~TBrokerProcess() {
    if (Pid_ > 0) {
      ::kill(Pid_, SIGTERM);
      ::waitpid(Pid_, nullptr, 0);
    }
    for (auto name : {kSharedBlockName, kBlockLockName, kChannelLockName}) {
      ::shm_unlink(PosixObjectName(name).c_str());
    }
    SetChannelPlacement(DefaultChannelPlacement());
    std::error_code ec;
    fs::remove_all(Root_, ec);
  }

  bool Ready() const { return Ready_; }
  std::string Settings() const { return (Root_ / "files" / "Keldor.ini").string(); }

  // Context switches of every thread of the broker so far.
  uint64_t ContextSwitches() const {
    uint64_t total = 0;
    const fs::path tasks = "/proc/" + std::to_string(Pid_) + "/task";
    for (const auto& task : fs::directory_iterator(tasks)) {
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
          total += std::stoull(line.substr(line.find(':') + 1));
        }
      }
    }
    return total;
  }

 private:
  fs::path Root_;
  pid_t Pid_ = -1;
  bool Ready_ = false;
};

void BM_BrokerIniReadBusy(benchmark::State& state) {
  TBrokerProcess broker;
  if (!broker.Ready()) {
    state.SkipWithError("bin/devbroker did not start");
    return;
  }
  TChannelIniService ini;
  ini.ReadString(broker.Settings(), "UPDATE TIME SETTINGS", "TIME_VALUE", "0");  // wakes it up
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ini.ReadString(broker.Settings(), "UPDATE TIME SETTINGS", "TIME_VALUE", "0"));
  }
}
BENCHMARK(BM_BrokerIniReadBusy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrokerIdleWakeups(benchmark::State& state) {
  TBrokerProcess broker;
  if (!broker.Ready()) {
    state.SkipWithError("bin/devbroker did not start");
    return;
  }
  constexpr double kSeconds = 2.0;
  double wakeups = 0;
  for (auto _ : state) {
    const uint64_t before = broker.ContextSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    wakeups = static_cast<double>(broker.ContextSwitches() - before) / kSeconds;
  }
  state.counters["wakeups_per_s"] = wakeups;
}
BENCHMARK(BM_BrokerIdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kd
