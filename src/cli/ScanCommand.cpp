/*
 * Runs the --surface-scan command: it parses the options, finds the named disk among the
 * discovered drives, prepares a TSurfScanEngine over the chosen LBA range and order, and runs it.
 * During the run a TCommandHost sends each block to the drive and prints one line per batch, and
 * the command then prints a summary and returns exit-status bits. Control goes ParseArguments,
 * FindDrive, TScanDrive::Geometry, Prepare, Run, PrintSummary, in that order. The one piece of
 * shared state is gInterrupted: SIGINT sets it, and MustStop reports it to the engine so the scan
 * stops between blocks.
 */
#include "cli/ScanCommand.h"

#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>

#include "device_access/DiscoveryTypes.h"
#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "surface_test/ScanDrive.h"
#include "surface_test/SurfScanEngine.h"
#include "surface_test/SurfScanStatistics.h"

namespace kd {

namespace {

// Bits 4 and 8 can combine: a scan that ends in an error after some failed blocks returns 12. A
// failure to get the drive's geometry also returns 2.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoDrive = 2;
constexpr int kExitScanError = 4;
constexpr int kExitFailedBlocks = 8;

// An empty Start or End means the default, applied later: 0, or the drive's sector count.
struct TCommandOptions {
  std::string Device;
  TScanOperation Operation = soRead;
  TScanDestination Order = sdDirect;
  std::optional<int64_t> Start;
  std::optional<int64_t> End;
  bool Help = false;
};

// Used both to print the order and to match --order names; a value outside the four falls back to
// "direct".
const char* OrderName(TScanDestination order) {
  switch (order) {
    case sdDirect:
      return "direct";
    case sdReverse:
      return "reverse";
    case sdButterfly:
      return "butterfly";
    case sdRandom:
      return "random";
  }
  return "direct";
}

// Only a whole non-negative decimal passes: "12x" fails because ptr stops before the end, "-5"
// parses but is refused, and a value beyond int64_t fails with an out-of-range ec.
std::optional<int64_t> ParseLBA(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0) return {};
  return value;
}

// The options, or the message of the first usage error.
std::optional<TCommandOptions> ParseArguments(const std::vector<std::string>& args,
                                              std::string& error) {
  TCommandOptions options;
  bool haveDevice = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument by advancing i, so the loop does not read it again as an option;
    // at the end of the list it sets the error and returns null.
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    // The switch that chose this command may still be in the list, so it is skipped here.
    if (arg == "--surface-scan") continue;
    // Help returns at once, so --device is not required and later arguments, even unknown ones,
    // are not checked; errors in earlier arguments are still reported first.
    if (arg == "-h" || arg == "--help") {
      options.Help = true;
      return options;
    }
    if (arg == "--verify") {
      options.Operation = soVerify;
    } else if (arg == "--device") {
      const std::string* name = value();
      if (!name) return {};
      if (name->empty()) {
        error = "--device needs a drive name";
        return {};
      }
      options.Device = *name;
      haveDevice = true;
    } else if (arg == "--order") {
      const std::string* name = value();
      if (!name) return {};
      bool known = false;
      for (TScanDestination order : {sdDirect, sdReverse, sdButterfly, sdRandom}) {
        if (*name == OrderName(order)) {
          options.Order = order;
          known = true;
        }
      }
      if (!known) {
        error = "unknown order \"" + *name + "\"";
        return {};
      }
    } else if (arg == "--start" || arg == "--end") {
      const std::string* text = value();
      if (!text) return {};
      const auto lba = ParseLBA(*text);
      if (!lba) {
        error = arg + " needs a non-negative decimal LBA, not \"" + *text + "\"";
        return {};
      }
      (arg == "--start" ? options.Start : options.End) = *lba;
    } else {
      error = "unknown argument \"" + arg + "\"";
      return {};
    }
  }
  if (!haveDevice) {
    error = "--device NAME is required";
    return {};
  }
  return options;
}

// Equal strings match without touching the filesystem; otherwise equivalent() with an error_code
// turns a missing path into false instead of an exception, so a link to the node still matches.
bool SameNode(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The drive named `name` (display name or device node), or null.
TCustomDevice* FindDrive(TDeviceList& list, const std::string& name) {
  // A display name is tried first, and device nodes only when no name matches.
  if (TCustomDevice* device = list.FindByName(name)) return device;
  for (int i = 0; i < list.Count(); ++i) {
    TCustomDevice& device = list.Items(i);
    if (SameNode(device.DevicePath(), name)) return &device;
  }
  return nullptr;
}

// Set by SIGINT while a scan runs.
std::atomic<bool> gInterrupted{false};
// The flag is written from the signal handler, which needs an atomic that is always lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
}

// Installs the SIGINT handler for its lifetime. SA_RESTART keeps the drive command that the
// signal lands in from failing with EINTR (which would count its block as failed).
class TInterruptHandler {
 public:
  // Clears any earlier interrupt so it cannot stop this run. If sigaction fails, FInstalled stays
  // false and the destructor leaves SIGINT alone.
  TInterruptHandler() {
    gInterrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    FInstalled = ::sigaction(SIGINT, &action, &FPrevious) == 0;
  }
  ~TInterruptHandler() {
    if (FInstalled) ::sigaction(SIGINT, &FPrevious, nullptr);
  }
  TInterruptHandler(const TInterruptHandler&) = delete;
  TInterruptHandler& operator=(const TInterruptHandler&) = delete;

 private:
  struct sigaction FPrevious {};
  bool FInstalled = false;
};

// The engine calls ScanBlock for each block, polls MustStop, and hands each finished batch to
// PostScanData, where counts and failed LBAs build up for the summary.
class TCommandHost final : public ISurfScanHost {
 public:
  TCommandHost(TScanDrive& drive, uint32_t blockSize, std::ostream& out)
      : Drive(drive), BlockSize(blockSize), Out(out) {
    // One buffer of kScanBlockBytes is reused for every block.
    Buffer.resize(kScanBlockBytes);
  }

  void ScanBlock(TScanOperation operation, int64_t lba, uint32_t count) override {
    Drive.ScanBlock(operation, lba, count, Buffer);
    // This is added only after ScanBlock returns; a block whose command throws adds nothing.
    Bytes += uint64_t{count} * BlockSize;
  }
  bool MustStop() override { return gInterrupted.load(); }
  // Every record counts as a block, and each record with Error adds its LBA; a batch of 3 records
  // with one error prints "1 failed block" after the first record's LBA.
  void PostScanData(TSurfScanData& data) override {
    int failed = 0;
    for (int i = 0; i < data.Count(); ++i) {
      const TSurfScanRecord record = data.Records(i);
      ++Blocks;
      if (record.Error) {
        ++failed;
        FailedLBAs.push_back(record.LBA);
      }
    }
    Statistics.AddBatch(data);
    Out << "LBA " << data.Records(0).LBA << "  " << SpeedText(data.Speed) << " Mb/s  " << failed
        << (failed == 1 ? " failed block" : " failed blocks") << '\n';
    Out.flush();
  }

  TSurfScanStatistics Statistics;
  int64_t Blocks = 0;
  std::vector<int64_t> FailedLBAs;
  uint64_t Bytes = 0;  // of the blocks read or verified without error
  double Seconds = 0;  // wall time of the run

 private:
  TScanDrive& Drive;
  const uint32_t BlockSize;
  std::ostream& Out;
  std::vector<uint8_t> Buffer;
};

// Prints the interrupt and error notices first, then the totals, the failed LBAs, the speeds from
// the statistics, and the blocks per timing class.
void PrintSummary(std::ostream& out, const TCommandHost& host, bool interrupted,
                  const std::string& error) {
  const TSurfScanStatistics& s = host.Statistics;
  out << "\nSummary\n";
  if (interrupted) out << "Interrupted: the scan was stopped before the end of its range.\n";
  if (!error.empty()) out << "Ended by an error: " << error << '\n';
  out << "Blocks: " << host.Blocks << '\n';
  out << "Failed blocks: " << host.FailedLBAs.size() << '\n';
  for (int64_t lba : host.FailedLBAs) out << "  LBA " << lba << '\n';
  out << "Average speed: " << SpeedText(s.AverageSpeed) << " Mb/s\n";
  out << "Minimum speed: " << SpeedText(s.MinSpeed) << " Mb/s\n";
  out << "Maximum speed: " << SpeedText(s.MaxSpeed) << " Mb/s\n";
  // Bytes over wall time, everything included: the figure to hold against other readers of the
  // same disk.
  const double overall = host.Seconds > 0 ? double(host.Bytes) / 1048576.0 / host.Seconds : 0;
  // Seconds of 0 gives 0 instead of dividing by zero; 1073741824 bytes in 8 s is 1024 / 8 = 128
  // Mb/s.
  out << "Overall: " << host.Bytes << " bytes in " << Format("%.3f", host.Seconds) << " s, "
      << SpeedText(overall) << " Mb/s\n";
  out << "Blocks per time:\n";
  // One line for each timing class, in enum order, with that class's block count.
  for (int c = 0; c < kTimingClassCount; ++c) {
    out << "  " << TimingClassLegend(static_cast<TTimingClass>(c)) << ": "
        << s.BucketCounts[static_cast<size_t>(c)] << '\n';
  }
  out.flush();
}

}  // namespace

// End is exclusive, matching the default of the sector count.
const char* SurfaceScanUsage() {
  return "usage: --surface-scan --device NAME [--verify]"
         " [--order direct|reverse|butterfly|random] [--start LBA] [--end LBA]\n"
         "  NAME     the drive's name (vendor and model, serial number) or its device node\n"
         "  --verify verify the sectors instead of reading them\n"
         "  --order  the order of the blocks (default direct)\n"
         "  --start  first LBA (default 0)\n"
         "  --end    the LBA after the last one scanned (default: the drive's sector count)\n";
}

int RunSurfaceScanCommand(const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err) {
  std::string usageError;
  const auto options = ParseArguments(args, usageError);
  if (!options) {
    // A usage error prints its message and then the usage text to err, and returns 1.
    err << "surface scan: " << usageError << '\n' << SurfaceScanUsage();
    return kExitUsage;
  }
  if (options->Help) {
    out << SurfaceScanUsage();
    return kExitOk;
  }

  // Only disk-class devices are listed.
  TDeviceList list(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
  TCustomDevice* device = nullptr;
  TScanGeometry geometry;
  try {
    list.Update();
    TDeviceListLockGuard lock(list);
    device = FindDrive(list, options->Device);
    // When nothing matches, every listed drive is shown with its name and node, each read under
    // its own lock.
    if (!device) {
      err << "surface scan: no drive \"" << options->Device << "\"; the drives are:\n";
      for (int i = 0; i < list.Count(); ++i) {
        TCustomDevice& item = list.Items(i);
        TDeviceLockGuard itemLock(item);
        err << "  " << item.GetDeviceName() << "  (" << item.DevicePath() << ")\n";
      }
      return kExitNoDrive;
    }
  } catch (const std::exception& e) {
    err << "surface scan: " << e.what() << '\n';
    return kExitNoDrive;
  }

  TScanDrive drive(*device, &list);
  TSurfScanEngine engine;
  try {
    geometry = drive.Geometry();
    engine.ScanOptions.StartLBA = options->Start.value_or(0);
    // For 1000 sectors, End defaults to 1000 (exclusive) and MaxLBA is 999, the last sector.
    engine.ScanOptions.EndLBA = options->End.value_or(static_cast<int64_t>(geometry.SectorCount));
    engine.ScanOptions.MaxLBA = static_cast<int64_t>(geometry.SectorCount) - 1;
    engine.ScanOptions.OperationType = options->Operation;
    engine.ScanOptions.ScanDestination = options->Order;
    // Any exception while setting up, from Geometry or Prepare, ends the command with 2 and the
    // drive's name.
    engine.Prepare(geometry.BlockSize, geometry.SectorCount, true);
  } catch (const std::exception& e) {
    err << "surface scan: " << drive.DeviceName() << ": " << e.what() << '\n';
    return kExitNoDrive;
  }

  // The header shows the range as the prepared sequence holds it, not as it was typed.
  const TScanBlockSequence& sequence = engine.Sequence();
  out << "Surface scan of " << drive.DeviceName() << ": "
      << (options->Operation == soVerify ? "verify" : "read") << ", " << OrderName(options->Order)
      << " order, LBA " << sequence.Start() << " to " << sequence.End() << " ("
      << sequence.BlockCount() << " blocks of up to " << engine.SectorsPerBlock() << " sectors)\n";
  out.flush();

  TCommandHost host(drive, geometry.BlockSize, out);
  std::string error;
  bool interrupted = false;
  {
    // SIGINT is caught only inside this block; the earlier handler is back before the summary
    // prints.
    TInterruptHandler onInterrupt;
    const auto began = std::chrono::steady_clock::now();
    try {
      drive.Open();
      // The inner try closes the drive whatever is thrown and then rethrows. Only std::exception
      // is caught as a scan error; anything else leaves the function after Close.
      try {
        engine.Run(host);
      } catch (...) {
        drive.Close();
        throw;
      }
      drive.Close();
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The time is taken even when the run fails, and it includes Open and Close.
    host.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A SIGINT that arrives after the engine has finished does not count as an interruption.
    interrupted = gInterrupted.load() && !engine.IsFinished();
  }

  PrintSummary(out, host, interrupted, error);
  // An interrupted scan with no error and no failed blocks still returns 0.
  int status = kExitOk;
  if (!error.empty()) status |= kExitScanError;
  if (!host.FailedLBAs.empty()) status |= kExitFailedBlocks;
  return status;
}

}  // namespace kd
