// The parts of one simulated drive, shared by the files that hold them: the ATA drive
// (SimAtaDrive.cpp), the SCSI target with its mode and log pages (SimScsiTarget.cpp), ATA
// commands carried inside CDBs (SimAtaPassThrough.cpp) and the NVMe controller
// (SimNvmeController.cpp). Only those files include it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device_access/DeviceIo.h"
#include "sim/SimAtaWords.h"
#include "sim/SimDevice.h"
#include "sim/SimDrive.h"
#include "sim/SimState.h"

namespace kd {

namespace sim {

// ---- SCSI status and sense data

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

enum : uint8_t {
  skNoSense = 0x0,
  skRecoveredError = 0x1,
  skMediumError = 0x3,
  skIllegalRequest = 0x5,
  skAbortedCommand = 0xB,
};

// Additional sense codes used here.
constexpr uint8_t kAscNone = 0x00, kAscqAtaInfo = 0x1D;  // 00/1D ATA pass-through info
constexpr uint8_t kAscUnrecoveredRead = 0x11;            // 11/00, 11/04
constexpr uint8_t kAscParameterListLength = 0x1A;        // 1A/00
constexpr uint8_t kAscInvalidOpcode = 0x20;              // 20/00
constexpr uint8_t kAscLbaOutOfRange = 0x21;              // 21/00
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;          // 24/00
constexpr uint8_t kAscInvalidFieldInParameters = 0x26;   // 26/00
constexpr uint8_t kAscSavingNotSupported = 0x39;         // 39/00

TSCSIResult Good(uint32_t transferred = 0);

// Fixed-format sense data (response code 70h, 18 bytes). `info` goes into the information
// field with the VALID bit; `fieldByte` >= 0 adds a sense-key specific field pointer to the CDB
// byte (or, with `inParameters`, the parameter list byte) that is wrong.
TSCSIResult FixedSense(uint8_t key, uint8_t asc, uint8_t ascq,
                       std::optional<uint32_t> info = std::nullopt, int fieldByte = -1,
                       bool inParameters = false, uint32_t transferred = 0);
TSCSIResult InvalidOpcode();
TSCSIResult InvalidField(int byte);
TSCSIResult InvalidParameter(int byte);

// Copies a data-in answer into the caller's buffer: no more than the allocation length, the
// buffer and the answer allow, and nothing unless the transfer goes to the host.
uint32_t DataIn(std::span<uint8_t> data, TDataDirection direction, std::span<const uint8_t> answer,
                size_t allocation);

// ---- what the ATA commands are

enum class TAtaPhase { NonData, DataIn, Unknown };
TAtaPhase PhaseOf(const TATARegisters& r);

struct TAtaResult {
  TSimAtaOutput Out;
  uint32_t Transferred = 0;
  uint64_t DelayUs = 0;
  bool Failed() const { return Out.Status & 0x01; }
};

}  // namespace sim

using namespace sim;

struct TSimDevice::TImpl {
  const TSimDrive& Drive;
  std::unique_ptr<TSimStateStore> Store;
  TSimEnvironment Env;
  bool SmartStatusGood = true;
  uint32_t AtaSectorSize = 512;
  uint64_t AtaSectors = 0;

  TImpl(const TSimDrive& drive, std::unique_ptr<TSimStateStore> store, TSimEnvironment env)
      : Drive(drive), Store(std::move(store)), Env(std::move(env)) {
    if (Drive.Ata) {
      AtaSectorSize = sim::AtaLogicalSectorSize(Drive.Ata->Identify);
      AtaSectors = sim::AtaCapacity(Drive.Ata->Identify);
      if (AtaSectors == 0) AtaSectors = Drive.Sectors;
      SmartStatusGood = Drive.Ata->SmartStatusGood.value_or(!ThresholdExceeded());
    }
  }

  bool AnswersSat() const;

  bool ThresholdExceeded() const;

  // ---- time-driven state

  static int Remaining(const TSimState& st, int64_t at);

  void Advance(TSimState& st, int64_t now) const;

  // ---- NVMe

  static constexpr uint8_t kNVMePassed = 0x0;
  static constexpr uint8_t kNVMeAbortedByCommand = 0x1;
  static constexpr uint8_t kNVMeFailedSegment = 0x7;

  static void AppendNVMeResult(TSimState& st, uint8_t code, uint8_t result);

  // Status fields (status code type << 8 | status code).
  static constexpr uint16_t kNVMeInvalidOpcode = 0x001;
  static constexpr uint16_t kNVMeInvalidField = 0x002;
  static constexpr uint16_t kNVMeInvalidNamespace = 0x00B;
  static constexpr uint16_t kNVMeInvalidLogPage = 0x109;
  static constexpr uint16_t kNVMeSelfTestInProgress = 0x11D;

  static void Put(std::span<uint8_t> data, std::span<const uint8_t> from);

  std::vector<uint8_t> NVMeSelfTestLog(const TSimState& st, int64_t now) const;

  uint16_t NVMeAdmin(const TNVMeCommand& c, std::span<uint8_t> data, TSimState& st, int64_t now,
                     uint32_t& result) const;

  static constexpr size_t kNVMeSelfTestLogBytes = 564;

  static void MediaAccess(TSimState& st, int64_t now);

  // ---- the ATA drive's sectors as they stand now

  void BuildIdentify(const TSimState& st, TSimSector& out) const;

  uint8_t SelfTestByte(const TSimState& st, int64_t now) const;

  void BuildSmartData(const TSimState& st, int64_t now, TSimSector& out) const;

  uint32_t PollingMinutes(uint8_t subcommand) const;

  // ---- the ATA command set

  TAtaResult RunAta(const TATARegisters& r, std::span<uint8_t> dataIn, TSimState& st,
                    int64_t now) const;

  bool ExecuteOffline(uint8_t subcommand, TSimState& st, int64_t now) const;

  // ---- SCSI

  TSCSIResult Scsi(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                   TSimState& st, int64_t now, uint64_t& delay) const;

  TSCSIResult Inquiry(std::span<const uint8_t> cdb, TDataDirection dir,
                      std::span<uint8_t> data) const;

  // ---- mode pages

  // The caching page's changeable bits: the ATA layer and the bridges only translate WCE into
  // SET FEATURES; a SCSI drive also lets RCD change.
  uint8_t CachingMask() const { return Drive.Ata ? 0x04 : 0x05; }

  std::vector<uint8_t> PageFor(uint8_t code, int control, const TSimState& st) const;

  TSCSIResult ModeSense(std::span<const uint8_t> cdb, bool ten, TDataDirection dir,
                        std::span<uint8_t> data, const TSimState& st) const;

  TSCSIResult ModeSelect(std::span<const uint8_t> cdb, bool ten, TDataDirection dir,
                         std::span<uint8_t> data, TSimState& st) const;

  TSCSIResult LogSense(std::span<const uint8_t> cdb, TDataDirection dir,
                       std::span<uint8_t> data) const;

  TSCSIResult ReadVerify(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                         TSimState& st, int64_t now, uint64_t& delay) const;

  // ---- ATA commands inside CDBs

  struct TAtaRun {
    TAtaResult Result;
    bool Rejected = false;
    TSCSIResult Rejection;
  };

  TAtaRun RunCarried(const TATARegisters& r, bool announcedIn, size_t limit, int directionByte,
                     TDataDirection dir, std::span<uint8_t> data, TSimState& st, int64_t now) const;

  TSCSIResult PassThrough(std::span<const uint8_t> cdb, bool sixteen, TDataDirection dir,
                          std::span<uint8_t> data, TSimState& st, int64_t now,
                          uint64_t& delay) const;

  uint8_t BridgeOpcode() const;

  TSCSIResult Bridge(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                     TSimState& st, int64_t now, uint64_t& delay) const;
};

}  // namespace kd
