// Fixture of the maintenance tests: simulated drives (which keep their command state), the
// program's device list of monitored drives over them, and a trace of every command the drives
// receive, with the data of each write.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../device_model/DeviceListSimFolder.h"
#include "../monitor/KDDeviceTestSupport.h"
#include "device_access/CommandTrace.h"
#include "device_access/DeviceIo.h"
#include "device_model/DeviceList.h"
#include "foundation/KDError.h"
#include "monitor/KDDevice.h"
#include "../sim/NVMeTestDrive.h"

namespace kd::toolstest {

// One command as it reached the drive.
struct TTracedCommand {
  std::string Line;           // "CDB 55 10 ..." or "ATA 2 42 C8 00 00 00 A0 EF"
  std::vector<uint8_t> Sent;  // the data of a write
};

// Passes every command on to the simulated drives and records it.
class TTracingIo final : public IDeviceIo {
 public:
  struct TLog {
    std::mutex Mutex;
    std::vector<TTracedCommand> Commands;
  };
  TTracingIo(std::unique_ptr<IDeviceIo> inner, std::shared_ptr<TLog> log)
      : FInner(std::move(inner)), FLog(std::move(log)) {}

  THandle Open(const std::string& path) override { return FInner->Open(path); }
  void Close(THandle handle) noexcept override { FInner->Close(handle); }
  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    Record(SCSITraceLine(cdb), direction, data);
    return FInner->SendSCSI(handle, cdb, direction, data);
  }
  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    Record(ATATraceLine(kind, registers), direction, data);
    FInner->SendATA(handle, kind, drive, registers, direction, data);
  }
  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    // Only what changes the drive is recorded: the admin commands that read are left out.
    if (command.Opcode != 0x02 && command.Opcode != 0x06) Record(NVMeTraceLine(command), direction, data);
    return FInner->SendNVMeAdmin(handle, command, direction, data);
  }

 private:
  void Record(std::string line, TDataDirection direction, std::span<const uint8_t> data) {
    std::lock_guard lock(FLog->Mutex);
    TTracedCommand c{std::move(line), {}};
    if (direction == ddToDevice) c.Sent.assign(data.begin(), data.end());
    FLog->Commands.push_back(std::move(c));
  }
  std::unique_ptr<IDeviceIo> FInner;
  std::shared_ptr<TLog> FLog;
};

// The corpus drives the tests use, with what they offer:
//   Toshiba  AAM on at 128 (recommends 254), APM on at 128, self-tests 2 and 71 min, no
//            conveyance test
//   Fujitsu  APM on, word 91 = 4080h (vendor bits above the level 128)
//   Samsung  AAM supported but off, no APM
//   Intel    neither AAM nor APM
inline constexpr const char* kToshiba = "TOSHIBA MK1651GSY 38IGT0G5T";
inline constexpr const char* kFujitsu = "FUJITSU MHY2120BH K434T81257SL";
inline constexpr const char* kSamsung = "SAMSUNG HD501LJ S0MUJ1NQ110060";
inline constexpr const char* kIntel = "INTEL SSDSA2CW120G3 CVPR109301UZ120LGN";
inline constexpr const char* kSas = "Linux scsi_debug 2000";

class TToolsTest : public ::testing::Test {
 protected:
  void AddToshiba() { Sim.AddCorpusBlob("TOSHIBA_MK1651GSY--38IGT0G5T", "Toshiba"); }
  void AddFujitsu() { Sim.AddCorpusBlob("FUJITSU_MHY2120BH--0084000D", "Fujitsu"); }
  void AddSamsung() { Sim.AddCorpusBlob("SAMSUNG_HD501LJ--CR100-12", "Samsung"); }
  void AddIntel() { Sim.AddCorpusBlob("INTEL_SSDSA2CW120G3--4PC10302", "Intel"); }
  void AddSas() { devtest::AddSasDrive(Sim, "SAS"); }
  void AddNVMe(const nvmetest::THealth& health = {}) {
    nvmetest::WriteDrive(Sim.Path(), "NVMe", {}, health);
  }

  // Installs the simulation with the trace and reads the drives into the list.
  TDeviceList& Start() {
    Installed = std::make_unique<devtest::TInstalledSimulation>(Sim.Str());
    Traced = std::make_unique<TScopedDeviceIo>(
        std::make_unique<TTracingIo>(SetDeviceIo(nullptr), Log));
    List = std::make_unique<TDeviceList>(DeviceFactory<TKDDevice>(), ClassBit(dicDisk), 0);
    List->Update();
    Mark();
    return *List;
  }

  void TearDown() override {
    List.reset();
    Traced.reset();
    Installed.reset();
  }

  TKDDevice& Drive(const std::string& name) {
    TDeviceListLockGuard lock(*List);
    auto* device = dynamic_cast<TKDDevice*>(List->FindByName(name));
    if (!device) throw EKDError("no drive " + name);
    return *device;
  }

  // Forgets the commands so far.
  void Mark() {
    std::lock_guard lock(Log->Mutex);
    Log->Commands.clear();
  }
  std::vector<TTracedCommand> Commands() {
    std::lock_guard lock(Log->Mutex);
    return Log->Commands;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const TTracedCommand& c : Commands()) lines.push_back(c.Line);
    return lines;
  }
  // The commands since the mark that are not the refresh's reads (IDENTIFY, S.M.A.R.T. data and
  // thresholds, INQUIRY, mode and log pages, READ CAPACITY, and the non-data questions whose
  // answer comes back in the registers: S.M.A.R.T. RETURN STATUS, CHECK POWER MODE).
  std::vector<std::string> Changes() {
    std::vector<std::string> lines;
    for (const std::string& line : Lines()) {
      const bool read = line.ends_with(" EC") ||
                        line.find(" D0 01 00 4F C2") != std::string::npos ||
                        line.find(" D1 01 00 4F C2") != std::string::npos ||
                        line.rfind("CDB 12 ", 0) == 0 || line.rfind("CDB 5A ", 0) == 0 ||
                        line.rfind("CDB 4D ", 0) == 0 || line.rfind("CDB 25 ", 0) == 0 ||
                        line.rfind("CDB 9E ", 0) == 0 || line.rfind("CDB A1 06 20 ", 0) == 0;
      if (!read) lines.push_back(line);
    }
    return lines;
  }

  // The drive's IDENTIFY data as it stands now, read by a list of its own.
  std::vector<uint16_t> FreshIdentify(const std::string& name) {
    TDeviceList other(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
    other.Update();
    TDeviceListLockGuard lock(other);
    TCustomDevice* device = other.FindByName(name);
    if (!device) throw EKDError("no drive " + name);
    std::vector<uint16_t> words(256);
    for (unsigned w = 0; w < 256; ++w) words[w] = device->Identify().Word(static_cast<int>(w));
    return words;
  }

  kdtest::TProgramFolder Program;
  simtest::TTempFolder Sim;
  std::shared_ptr<TTracingIo::TLog> Log = std::make_shared<TTracingIo::TLog>();
  std::unique_ptr<devtest::TInstalledSimulation> Installed;
  // The trace around the simulation's I/O; gone before the simulation is.
  std::unique_ptr<TScopedDeviceIo> Traced;
  std::unique_ptr<TDeviceList> List;
};

}  // namespace kd::toolstest
