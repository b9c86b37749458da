// Simulated drives for the surface scan tests: a simulation folder with one SCSI disk and its
// medium, installed as the process's device system and device I/O, the device list that finds
// it, and a record of every READ and VERIFY (10 and 16 bytes) that reaches the simulator (taken below the
// device model, so it shows what the scan really sent).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../device_model/DeviceListSimFolder.h"
#include "../sim/SimTestSupport.h"
#include "device_access/DeviceIo.h"
#include "device_access/DiscoveryTypes.h"
#include "device_model/CustomDevice.h"
#include "device_model/DeviceList.h"
#include "sim/SimDeviceIo.h"

namespace kd::scantest {

struct TSectorCommand {
  uint8_t OpCode = 0;  // 0x28 READ(10), 0x2F VERIFY(10), 0x88 READ(16), 0x8F VERIFY(16)
  int64_t LBA = 0;
  uint32_t Count = 0;
};

// Passes everything to the simulator and records the sector commands. OnCommand, when set, runs
// on the calling (scan) thread after each sector command has been answered.
class TRecordingIo final : public IDeviceIo {
 public:
  explicit TRecordingIo(std::unique_ptr<IDeviceIo> inner) : Inner(std::move(inner)) {}

  THandle Open(const std::string& path) override { return Inner->Open(path); }
  void Close(THandle handle) noexcept override { Inner->Close(handle); }
  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    TSCSIResult result = Inner->SendSCSI(handle, cdb, direction, data);
    const bool ten = cdb.size() == 10 && (cdb[0] == 0x28 || cdb[0] == 0x2F);
    const bool sixteen = cdb.size() == 16 && (cdb[0] == 0x88 || cdb[0] == 0x8F);
    if (ten || sixteen) {
      auto be = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | cdb[at + i];
        return v;
      };
      TSectorCommand command{cdb[0], static_cast<int64_t>(ten ? be(2, 4) : be(2, 8)),
                             static_cast<uint32_t>(ten ? be(7, 2) : be(10, 4))};
      std::function<void(size_t)> hook;
      size_t index;
      {
        std::lock_guard lock(Mutex);
        Commands.push_back(command);
        index = Commands.size();
        hook = OnCommand;
      }
      if (hook) hook(index);
    }
    return result;
  }
  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    Inner->SendATA(handle, kind, drive, registers, direction, data);
  }

  std::vector<TSectorCommand> TakeCommands() {
    std::lock_guard lock(Mutex);
    return Commands;
  }
  void Clear() {
    std::lock_guard lock(Mutex);
    Commands.clear();
  }
  void SetOnCommand(std::function<void(size_t)> hook) {
    std::lock_guard lock(Mutex);
    OnCommand = std::move(hook);
  }

 private:
  std::unique_ptr<IDeviceIo> Inner;
  std::mutex Mutex;
  std::vector<TSectorCommand> Commands;
  std::function<void(size_t)> OnCommand;  // argument: the number of commands so far
};

inline const char* kDriveName = "SEAGATE ST336753LW 3HX0SCAN";

// drive.ini of a SCSI disk of `sectors` sectors of `blockSize` bytes; `medium` is the body of
// its [MEDIUM] section (empty for none).
inline std::string DriveIni(uint64_t sectors, uint32_t blockSize, const std::string& medium) {
  std::string ini =
      "[DRIVE]\nBUS=SCSI\nVENDOR=SEAGATE\nPRODUCT=ST336753LW\nREVISION=0006\n"
      "SERIAL=3HX0SCAN\nSECTORS=" +
      std::to_string(sectors) + "\nBLOCK_SIZE=" + std::to_string(blockSize) + "\n";
  if (!medium.empty()) ini += "[MEDIUM]\n" + medium;
  return ini;
}

// One simulated disk, installed for the life of the object, and a device list holding it.
class TScanDrives {
 public:
  TScanDrives(uint64_t sectors, uint32_t blockSize = 512, const std::string& medium = "") {
    Folder.AddIniDrive("Disk", DriveIni(sectors, blockSize, medium));
    Simulation = std::make_unique<devtest::TInstalledSimulation>(Folder.Str());
    auto io = std::make_unique<TRecordingIo>(CreateSimulatedDeviceIo(Folder.Str()));
    Io = io.get();
    InstalledIo.emplace(std::move(io));
    List = std::make_unique<TDeviceList>(DeviceFactory<TCustomDevice>(), ClassBit(dicDisk), 0);
    List->Update();
  }
  ~TScanDrives() { List.reset(); }
  TScanDrives(const TScanDrives&) = delete;
  TScanDrives& operator=(const TScanDrives&) = delete;

  TCustomDevice& Device() { return List->Items(0); }

  simtest::TTempFolder Folder;
  std::unique_ptr<devtest::TInstalledSimulation> Simulation;
  TRecordingIo* Io = nullptr;
  std::unique_ptr<TDeviceList> List;

 private:
  std::optional<TScopedDeviceIo> InstalledIo;
};

}  // namespace kd::scantest
