// devbroker: serves RODAR's requests for drives and files that its user may not open
// (broker/Broker.h). Run by systemd (packaging/devbroker.service), or in the foreground for
// tests and for systems without systemd.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "broker/Broker.h"
#include "broker/BrokerSettings.h"
#include "channel/ChannelNames.h"
#include "device_access/CommandTrace.h"
#include "device_access/DeviceIo.h"
#include "foundation/ProgramFiles.h"
#include "platform/linux/LinuxDeviceIo.h"
#include "sim/SimDeviceIo.h"

namespace {

kd::TdivODOVA* g_service = nullptr;

void OnStopSignal(int) {
  if (g_service) g_service->Stop();
}

void LogFailure(const char* event, const char* text) {
  syslog(LOG_ERR, "Service failed on %s: %s", event, text);
}

// The broker carries its commands itself, on the kernel's carriers or on the simulated drives;
// never over the roads that lead to a broker.
std::unique_ptr<kd::IDeviceIo> BrokerDeviceIo(const kd::TBrokerSettings& settings) {
  std::unique_ptr<kd::IDeviceIo> io = settings.SimulationFolder.empty()
                                          ? kd::CreateKernelDeviceIo()
                                          : kd::CreateSimulatedDeviceIo(settings.SimulationFolder);
  if (kd::CommandTraceRequested()) {
    io = kd::CreateTracingDeviceIo(std::move(io), kd::WriteTraceLineToStandardError);
  }
  return io;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(kd::BrokerUsage(), stdout);
    return 0;
  }
  kd::TBrokerSettings settings;
  try {
    settings =
        kd::ParseBrokerSettings(arguments, kd::ProgramDirectory(), std::getenv("RODAR_SIMULATION"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "devbroker: %s\n%s", e.what(), kd::BrokerUsage());
    return 2;
  }

  openlog("devbroker", LOG_PID | (settings.Foreground ? LOG_PERROR : 0), LOG_DAEMON);
  // Room for every connection and proxy the limits allow (broker/Broker.h), and more.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  ::umask(022);
  ::signal(SIGPIPE, SIG_IGN);
  if (!settings.Foreground && ::daemon(0, 0) != 0) {
    LogFailure("start", "cannot detach from the terminal");
    return 1;
  }

  // A stop asked for while the service is being made (its socket appears then, and whoever
  // waits for it may stop the service at once) waits until the service can end cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<kd::TdivODOVA> service;
  try {
    kd::SetChannelPlacement({settings.SocketPath});
    kd::SetDeviceIo(BrokerDeviceIo(settings));
    service = std::make_unique<kd::TdivODOVA>(settings);
  } catch (const std::exception& e) {
    LogFailure("create", e.what());
    return 1;
  }

  g_service = service.get();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
  syslog(LOG_INFO, "serving (file directory %s, socket %s%s%s)", settings.FileDirectory.c_str(),
         settings.SocketPath.c_str(), settings.SimulationFolder.empty() ? "" : ", simulation ",
         settings.SimulationFolder.c_str());

  int status = 0;
  try {
    service->Execute();
  } catch (const std::exception& e) {
    LogFailure("execute", e.what());
    status = 1;
  }
  g_service = nullptr;
  service.reset();
  return status;
}
