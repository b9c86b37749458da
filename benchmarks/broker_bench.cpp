// devbroker as a process (bin/devbroker beside this program's folder, in the foreground, on a
// temporary file directory and a socket of its own):
//   BM_BrokerIniRead       one INI read through the broker (a connection, a request, a reply)
//   BM_BrokerIdleWakeups   how often the idle broker wakes up: the voluntary context switches of
//                          all its threads over 30 s in which nothing is asked (counter
//                          voluntary_switches; expected 0, it sleeps in poll() and recv())
// benchmarks/broker_idle_wakeups.sh measures the second for an installed or built broker from
// the outside.
#include <benchmark/benchmark.h>
#include <signal.h>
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
    SetChannelPlacement({(Root_ / "channel.sock").string()});
    const auto placement = CurrentChannelPlacement();
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::execl(broker.c_str(), broker.c_str(), "--foreground", "--file-dir",
              (Root_ / "files").c_str(), "--socket", placement.SocketPath.c_str(),
              "--system-bus", "unix:path=/nonexistent", static_cast<char*>(nullptr));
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
    SetChannelPlacement(DefaultChannelPlacement());
    std::error_code ec;
    fs::remove_all(Root_, ec);
  }

  bool Ready() const { return Ready_; }
  std::string Settings() const { return (Root_ / "files" / "Keldor.ini").string(); }

  // Voluntary context switches of every thread of the broker so far (a sleeping thread that
  // wakes up and sleeps again counts one).
  uint64_t ContextSwitches() const {
    uint64_t total = 0;
    const fs::path tasks = "/proc/" + std::to_string(Pid_) + "/task";
    for (const auto& task : fs::directory_iterator(tasks)) {
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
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

void BM_BrokerIniRead(benchmark::State& state) {
  TBrokerProcess broker;
  if (!broker.Ready()) {
    state.SkipWithError("bin/devbroker did not start");
    return;
  }
  TChannelIniService ini;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ini.ReadString(broker.Settings(), "UPDATE TIME SETTINGS", "TIME_VALUE", "0"));
  }
}
BENCHMARK(BM_BrokerIniRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrokerIdleWakeups(benchmark::State& state) {
  TBrokerProcess broker;
  if (!broker.Ready()) {
    state.SkipWithError("bin/devbroker did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let it settle
  uint64_t switches = 0;
  for (auto _ : state) {
    const uint64_t before = broker.ContextSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    switches = broker.ContextSwitches() - before;
  }
  state.counters["voluntary_switches"] = static_cast<double>(switches);
}
BENCHMARK(BM_BrokerIdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kd
