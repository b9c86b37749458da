#include "sim/SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "device_access/ATAPassThroughError.h"
#include "device_access/SenseData.h"
#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"
#include "sim/SimAtaWords.h"

namespace kd {

namespace {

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

TSCSIResult Good(uint32_t transferred = 0) {
  TSCSIResult r;
  r.Status = kStatusGood;
  r.Transferred = transferred;
  return r;
}

// Fixed-format sense data (response code 70h, 18 bytes). `info` goes into the information
// field with the VALID bit; `fieldByte` >= 0 adds a sense-key specific field pointer to the CDB
// byte (or, with `inParameters`, the parameter list byte) that is wrong.
TSCSIResult FixedSense(uint8_t key, uint8_t asc, uint8_t ascq,
                       std::optional<uint32_t> info = std::nullopt, int fieldByte = -1,
                       bool inParameters = false, uint32_t transferred = 0) {
  TSCSIResult r;
  r.Status = kStatusCheckCondition;
  r.SenseLength = 18;
  auto& s = r.Sense;
  s[0] = info ? 0xF0 : 0x70;
  s[2] = key;
  if (info) {
    s[3] = static_cast<uint8_t>(*info >> 24);
    s[4] = static_cast<uint8_t>(*info >> 16);
    s[5] = static_cast<uint8_t>(*info >> 8);
    s[6] = static_cast<uint8_t>(*info);
  }
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  if (fieldByte >= 0) {
    s[15] = static_cast<uint8_t>(0x80 | (inParameters ? 0x00 : 0x40));  // SKSV, C/D
    s[16] = static_cast<uint8_t>(fieldByte >> 8);
    s[17] = static_cast<uint8_t>(fieldByte);
  }
  r.Transferred = transferred;
  return r;
}

TSCSIResult InvalidOpcode() {
  return FixedSense(skIllegalRequest, kAscInvalidOpcode, 0);
}
TSCSIResult InvalidField(int byte) {
  return FixedSense(skIllegalRequest, kAscInvalidFieldInCdb, 0, std::nullopt, byte);
}
TSCSIResult InvalidParameter(int byte) {
  return FixedSense(skIllegalRequest, kAscInvalidFieldInParameters, 0, std::nullopt, byte, true);
}

// Descriptor-format sense data (response code 72h) with the ATA Status Return descriptor:
//   8  09h  descriptor code          14-15  LBA low (15:8, 7:0)
//   9  0Ch  additional length        16-17  LBA mid
//  10  EXTEND (bit 0)                18-19  LBA high
//  11  error                         20     device
//  12-13 sector count (15:8, 7:0)    21     status
TSCSIResult AtaStatusSense(uint8_t key, uint8_t asc, uint8_t ascq, const TSimAtaOutput& out,
                           uint32_t transferred) {
  TSCSIResult r;
  r.Status = kStatusCheckCondition;
  r.SenseLength = 22;
  auto& s = r.Sense;
  s[0] = 0x72;
  s[1] = key;
  s[2] = asc;
  s[3] = ascq;
  s[7] = 14;
  s[8] = 0x09;
  s[9] = 0x0C;
  s[11] = out.Error;
  s[13] = out.Count;
  s[15] = out.LBALow;
  s[17] = out.LBAMid;
  s[19] = out.LBAHigh;
  s[20] = out.Device;
  s[21] = out.Status;
  r.Transferred = transferred;
  return r;
}

// The sense an ATA error becomes: aborted command, unrecoverable read error, or address out of
// range.
struct TAtaErrorSense {
  uint8_t Key, Asc, Ascq;
};
TAtaErrorSense TranslateAtaError(uint8_t error) {
  if (error & 0x40) return {skMediumError, kAscUnrecoveredRead, 0x04};
  if (error & 0x10) return {skIllegalRequest, kAscLbaOutOfRange, 0x00};
  return {skAbortedCommand, kAscNone, 0x00};
}

uint32_t Be16(std::span<const uint8_t> b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 8) | b[at + 1];
}
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}
void PutBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Copies a data-in answer into the caller's buffer: no more than the allocation length, the
// buffer and the answer allow, and nothing unless the transfer goes to the host.
uint32_t DataIn(std::span<uint8_t> data, TDataDirection direction, std::span<const uint8_t> answer,
                size_t allocation) {
  if (direction != ddFromDevice) return 0;
  const size_t n = std::min({data.size(), answer.size(), allocation});
  if (n) std::memcpy(data.data(), answer.data(), n);
  return static_cast<uint32_t>(n);
}

// ---- what the ATA commands are

enum class TAtaPhase { NonData, DataIn, Unknown };

TAtaPhase PhaseOf(const TATARegisters& r) {
  switch (r.Command) {
    case 0xEC:  // IDENTIFY DEVICE
      return TAtaPhase::DataIn;
    case 0xB0:  // S.M.A.R.T.
      switch (r.Features) {
        case 0xD0:
        case 0xD1:
          return TAtaPhase::DataIn;
        case 0xD4:
        case 0xD8:
        case 0xD9:
        case 0xDA:
          return TAtaPhase::NonData;
        default:
          return TAtaPhase::Unknown;
      }
    case 0x40:  // READ VERIFY SECTORS
    case 0x41:
    case 0xE0:  // STANDBY IMMEDIATE
    case 0xE1:  // IDLE IMMEDIATE
    case 0xE2:  // STANDBY
    case 0xE5:  // CHECK POWER MODE
    case 0xE6:  // SLEEP
    case 0xEF:  // SET FEATURES
      return TAtaPhase::NonData;
    default:
      return TAtaPhase::Unknown;
  }
}

// The standby timer's period for a STANDBY count, in milliseconds; 0 = off.
int64_t StandbyPeriodMs(uint8_t count) {
  if (count == 0) return 0;
  if (count <= 240) return count * 5000ll;
  if (count <= 251) return (count - 240) * 30ll * 60000;
  if (count == 252) return 21ll * 60000;
  if (count == 253) return 8ll * 3600000;  // vendor-specific 8 to 12 hours
  if (count == 255) return 21ll * 60000 + 15000;
  return 0;  // 254 is reserved
}

struct TAtaResult {
  TSimAtaOutput Out;
  uint32_t Transferred = 0;
  uint64_t DelayUs = 0;
  bool Failed() const { return Out.Status & 0x01; }
};

}  // namespace

TSimEnvironment TSimEnvironment::System() {
  TSimEnvironment env;
  env.NowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  env.Sleep = [](uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
  return env;
}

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

  bool AnswersSat() const {
    return Drive.Ata && (Drive.OnAtaController() || Drive.Bridge == TSimBridge::SAT);
  }

  // A drive without a recorded RETURN STATUS judges itself as drives do: a pre-failure
  // attribute at or below its non-zero threshold exceeds it.
  bool ThresholdExceeded() const {
    if (!Drive.Ata->SmartData || !Drive.Ata->SmartThresholds) return false;
    const auto& d = *Drive.Ata->SmartData;
    const auto& t = *Drive.Ata->SmartThresholds;
    for (size_t i = 0; i < 30; ++i) {
      const size_t at = 2 + 12 * i;
      const uint8_t id = d[at];
      if (id == 0 || !(d[at + 1] & 0x01)) continue;
      for (size_t j = 0; j < 30; ++j) {
        const size_t tat = 2 + 12 * j;
        if (t[tat] != id) continue;
        const uint8_t threshold = t[tat + 1];
        if (threshold != 0 && d[at + 3] <= threshold) return true;
        break;
      }
    }
    return false;
  }

  // ---- time-driven state

  static int Remaining(const TSimState& st, int64_t at) {
    const int64_t total = st.SelfTestEndMs - st.SelfTestStartMs;
    if (total <= 0) return 1;
    const int64_t left = std::max<int64_t>(0, st.SelfTestEndMs - at);
    const int64_t tenths = (left * 10 + total - 1) / total;
    return static_cast<int>(std::clamp<int64_t>(tenths, 1, 9));
  }

  void Advance(TSimState& st, int64_t now) const {
    if (st.SelfTestType != 0 && Drive.Nvme) {
      if (st.SelfTestFailMs != 0 && now >= st.SelfTestFailMs) {
        AppendNVMeResult(st, st.SelfTestType, kNVMeFailedSegment);
        st.SelfTestType = 0;
      } else if (now >= st.SelfTestEndMs) {
        AppendNVMeResult(st, st.SelfTestType, kNVMePassed);
        st.SelfTestType = 0;
      }
    }
    if (st.SelfTestType != 0) {
      if (st.SelfTestFailMs != 0 && now >= st.SelfTestFailMs) {
        // read element failed, with the share of the test that was left
        st.SelfTestStatus = static_cast<uint8_t>(0x70 | Remaining(st, st.SelfTestFailMs));
        st.SelfTestType = 0;
      } else if (now >= st.SelfTestEndMs) {
        st.SelfTestStatus = 0x00;
        st.SelfTestType = 0;
      }
    }
    if (st.PowerMode == pmSleep) st.PowerMode = pmStandby;  // the host resets a sleeping drive
    if (st.PowerMode == pmActive && st.StandbyTimer != 0) {
      const int64_t period = StandbyPeriodMs(st.StandbyTimer);
      if (period > 0 && now - st.LastMediaAccessMs >= period) st.PowerMode = pmStandby;
    }
  }

  // ---- NVMe

  static constexpr uint8_t kNVMePassed = 0x0;
  static constexpr uint8_t kNVMeAbortedByCommand = 0x1;
  static constexpr uint8_t kNVMeFailedSegment = 0x7;

  static void AppendNVMeResult(TSimState& st, uint8_t code, uint8_t result) {
    std::copy_backward(st.NVMeResults, st.NVMeResults + 19, st.NVMeResults + 20);
    st.NVMeResults[0] = static_cast<uint8_t>(code << 4 | result);
    st.NVMeResultCount = static_cast<uint8_t>(std::min(st.NVMeResultCount + 1, 20));
  }

  // Status fields (status code type << 8 | status code).
  static constexpr uint16_t kNVMeInvalidOpcode = 0x001;
  static constexpr uint16_t kNVMeInvalidField = 0x002;
  static constexpr uint16_t kNVMeInvalidNamespace = 0x00B;
  static constexpr uint16_t kNVMeInvalidLogPage = 0x109;
  static constexpr uint16_t kNVMeSelfTestInProgress = 0x11D;

  static void Put(std::span<uint8_t> data, std::span<const uint8_t> from) {
    const size_t n = std::min(data.size(), from.size());
    std::copy_n(from.begin(), n, data.begin());
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(n), data.end(), 0);
  }

  // The device self-test log: the running test, the results of tests that ran here, then the
  // recorded results, 20 at most.
  std::vector<uint8_t> NVMeSelfTestLog(const TSimState& st, int64_t now) const {
    std::vector<uint8_t> log(kNVMeSelfTestLogBytes, 0);
    for (size_t i = 0; i < 20; ++i) log[4 + 28 * i] = 0x0F;  // entry not used
    if (st.SelfTestType != 0) {
      log[0] = st.SelfTestType;
      const int64_t total = std::max<int64_t>(1, st.SelfTestEndMs - st.SelfTestStartMs);
      log[1] = static_cast<uint8_t>(std::clamp<int64_t>((now - st.SelfTestStartMs) * 100 / total, 0, 99));
    }
    const auto& health = Drive.Nvme->HealthLog;
    uint64_t hours = 0;
    for (size_t i = 0; i < 8; ++i) hours |= uint64_t{health[128 + i]} << (8 * i);
    size_t entry = 0;
    for (; entry < st.NVMeResultCount && entry < 20; ++entry) {
      uint8_t* e = &log[4 + 28 * entry];
      e[0] = st.NVMeResults[entry];
      for (size_t i = 0; i < 8; ++i) e[4 + i] = static_cast<uint8_t>(hours >> (8 * i));
      if ((e[0] & 0x0F) == kNVMeFailedSegment) {
        const uint64_t lba = Drive.Medium.FirstBad(0, Drive.Sectors).value_or(0);
        e[1] = 2;     // the read segment
        e[2] = 0x03;  // NSID and failing LBA valid
        e[12] = 1;
        for (size_t i = 0; i < 8; ++i) e[16 + i] = static_cast<uint8_t>(lba >> (8 * i));
      }
    }
    if (const auto& recorded = Drive.Nvme->SelfTestLog) {
      for (size_t i = 0; i < 20 && entry < 20; ++i) {
        const uint8_t* from = recorded->data() + 4 + 28 * i;
        if ((from[0] & 0x0F) == 0x0F) continue;
        std::copy_n(from, 28, &log[4 + 28 * entry++]);
      }
    }
    return log;
  }

  uint16_t NVMeAdmin(const TNVMeCommand& c, std::span<uint8_t> data, TSimState& st, int64_t now,
                     uint32_t& result) const {
    const auto& nvme = *Drive.Nvme;
    switch (c.Opcode) {
      case 0x06: {  // IDENTIFY
        const uint32_t cns = c.Cdw[0] & 0xFF;
        if (cns == 0x01) {
          Put(data, nvme.Controller);
        } else if (cns == 0x00) {
          if (c.Nsid != 1) return kNVMeInvalidNamespace;
          Put(data, nvme.Namespace);
        } else {
          return kNVMeInvalidField;
        }
        return 0;
      }
      case 0x02: {  // GET LOG PAGE
        const uint32_t lid = c.Cdw[0] & 0xFF;
        if (c.Cdw[2] != 0 || c.Cdw[3] != 0) return kNVMeInvalidField;  // offsets not kept
        const uint64_t length =
            ((uint64_t{c.Cdw[1] & 0xFFFF} << 16 | c.Cdw[0] >> 16) + 1) * 4;
        std::span<uint8_t> out = data.first(std::min<size_t>(data.size(), length));
        if (lid == 0x02) {
          Put(out, nvme.HealthLog);
        } else if (lid == 0x01) {
          Put(out, nvme.ErrorLog ? std::span<const uint8_t>(*nvme.ErrorLog)
                                 : std::span<const uint8_t>());
        } else if (lid == 0x06 && nvme.SelfTests()) {
          Put(out, NVMeSelfTestLog(st, now));
        } else {
          return kNVMeInvalidLogPage;
        }
        return 0;
      }
      case 0x14: {  // DEVICE SELF-TEST
        if (!nvme.SelfTests()) return kNVMeInvalidOpcode;
        if (c.Nsid != 0 && c.Nsid != 1 && c.Nsid != 0xFFFFFFFF) return kNVMeInvalidNamespace;
        const uint32_t stc = c.Cdw[0] & 0xF;
        if (stc == 0xF) {
          if (st.SelfTestType != 0) {
            AppendNVMeResult(st, st.SelfTestType, kNVMeAbortedByCommand);
            st.SelfTestType = 0;
          }
          return 0;
        }
        if (stc != 1 && stc != 2) return kNVMeInvalidField;
        if (st.SelfTestType != 0) return kNVMeSelfTestInProgress;
        const uint32_t extendedMinutes = nvme.Controller[316] | nvme.Controller[317] << 8;
        const int64_t duration =
            (stc == 1 ? 2 : std::max<uint32_t>(1, extendedMinutes ? extendedMinutes : 10)) *
            60000ll;
        st.SelfTestType = static_cast<uint8_t>(stc);
        st.SelfTestStartMs = now;
        st.SelfTestEndMs = now + duration;
        st.SelfTestFailMs = 0;
        // The extended test reads every block and stops at the first unreadable one.
        if (stc == 2) {
          if (auto bad = Drive.Medium.FirstBad(0, Drive.Sectors)) {
            const auto share =
                static_cast<long double>(*bad) / static_cast<long double>(Drive.Sectors);
            st.SelfTestFailMs = now + std::max<int64_t>(1, static_cast<int64_t>(share * duration));
          }
        }
        return 0;
      }
      case 0x0A: {  // GET FEATURES
        if ((c.Cdw[0] & 0xFF) != 0x04) return kNVMeInvalidField;
        const uint16_t warning = static_cast<uint16_t>(nvme.Controller[266] | nvme.Controller[267] << 8);
        result = warning ? warning : 0x0157;  // the over-temperature threshold, kelvin
        return 0;
      }
      default:
        return kNVMeInvalidOpcode;
    }
  }

  static constexpr size_t kNVMeSelfTestLogBytes = 564;

  static void MediaAccess(TSimState& st, int64_t now) {
    st.PowerMode = pmActive;
    // Within a second of the last access the time stays as it is, so that a stream of reads does
    // not write the state file at every block; the standby timer counts in 5-second steps.
    if (now - st.LastMediaAccessMs >= 1000 || now < st.LastMediaAccessMs)
      st.LastMediaAccessMs = now;
  }

  // ---- the ATA drive's sectors as they stand now

  void BuildIdentify(const TSimState& st, TSimSector& out) const {
    out = Drive.Ata->Identify;
    int delta = 0;
    auto patch = [&](unsigned word, uint16_t mask, uint16_t value) {
      const uint16_t old = sim::Word(out, word);
      const uint16_t now = static_cast<uint16_t>((old & ~mask) | (value & mask));
      delta += (now & 0xFF) - (old & 0xFF) + (now >> 8) - (old >> 8);
      out[2 * word] = static_cast<uint8_t>(now);
      out[2 * word + 1] = static_cast<uint8_t>(now >> 8);
    };
    const auto& id = Drive.Ata->Identify;
    if (sim::WordBit(id, 82, 0)) patch(85, 0x0001, st.SmartEnabled ? 0x0001 : 0);
    if (sim::WordBit(id, 82, 5)) patch(85, 0x0020, st.WriteCache ? 0x0020 : 0);
    if (sim::WordBit(id, 83, 3)) {
      patch(86, 0x0008, st.ApmEnabled ? 0x0008 : 0);
      patch(91, 0x00FF, st.ApmLevel);
    }
    if (sim::WordBit(id, 83, 9)) {
      patch(86, 0x0200, st.AamEnabled ? 0x0200 : 0);
      patch(94, 0x00FF, st.AamLevel);
    }
    // Word 255: signature A5h and a checksum that makes the sector sum to 0. Keep it exactly as
    // right (or as wrong) as the recorded sector was.
    if (out[510] == 0xA5) out[511] = static_cast<uint8_t>(out[511] - delta);
  }

  uint8_t SelfTestByte(const TSimState& st, int64_t now) const {
    if (st.SelfTestType != 0) return static_cast<uint8_t>(0xF0 | Remaining(st, now));
    return st.SelfTestStatus;
  }

  void BuildSmartData(const TSimState& st, int64_t now, TSimSector& out) const {
    out = *Drive.Ata->SmartData;
    const uint8_t old = out[363];
    out[363] = SelfTestByte(st, now);
    out[511] = static_cast<uint8_t>(out[511] - (out[363] - old));
  }

  uint32_t PollingMinutes(uint8_t subcommand) const {
    const auto& d = *Drive.Ata->SmartData;
    switch (subcommand) {
      case 1:
        return d[372];
      case 2:
        return d[373] == 0xFF ? (d[375] | (d[376] << 8)) : d[373];
      default:
        return d[374];
    }
  }

  // ---- the ATA command set

  TAtaResult RunAta(const TATARegisters& r, std::span<uint8_t> dataIn, TSimState& st,
                    int64_t now) const {
    TAtaResult res;
    res.Out = {0, r.SectorCount, r.LBALow, r.LBAMid, r.LBAHigh, r.Device, 0x50};
    auto abort = [&] {
      res.Out.Status = 0x51;
      res.Out.Error = 0x04;  // ABRT
      return res;
    };
    auto sector = [&](const TSimSector& s) {
      const size_t n = std::min(dataIn.size(), s.size());
      if (n) std::memcpy(dataIn.data(), s.data(), n);
      res.Transferred = static_cast<uint32_t>(n);
      return res;
    };
    const auto& id = Drive.Ata->Identify;
    switch (r.Command) {
      case 0xEC: {  // IDENTIFY DEVICE
        TSimSector s;
        BuildIdentify(st, s);
        return sector(s);
      }
      case 0xB0: {  // S.M.A.R.T., keyed by 4Fh/C2h in LBA mid/high
        if (!sim::WordBit(id, 82, 0) || r.LBAMid != 0x4F || r.LBAHigh != 0xC2) return abort();
        if (r.Features == 0xD8) {  // ENABLE OPERATIONS
          st.SmartEnabled = 1;
          return res;
        }
        if (!st.SmartEnabled) return abort();
        switch (r.Features) {
          case 0xD9:  // DISABLE OPERATIONS
            st.SmartEnabled = 0;
            return res;
          case 0xD0: {  // READ DATA
            if (!Drive.Ata->SmartData) return abort();
            TSimSector s;
            BuildSmartData(st, now, s);
            return sector(s);
          }
          case 0xD1:  // READ THRESHOLDS
            if (!Drive.Ata->SmartThresholds) return abort();
            return sector(*Drive.Ata->SmartThresholds);
          case 0xDA:  // RETURN STATUS
            if (!SmartStatusGood) {
              res.Out.LBAMid = 0xF4;
              res.Out.LBAHigh = 0x2C;
            }
            return res;
          case 0xD4:  // EXECUTE OFF-LINE IMMEDIATE
            return ExecuteOffline(r.LBALow, st, now) ? res : abort();
          default:
            return abort();
        }
      }
      case 0xEF:  // SET FEATURES
        switch (r.Features) {
          case 0x02:
          case 0x82:
            if (!sim::WordBit(id, 82, 5)) return abort();
            st.WriteCache = r.Features == 0x02;
            return res;
          case 0x42:  // enable acoustic management at a level of 80h..FEh
            if (!sim::WordBit(id, 83, 9) || r.SectorCount < 0x80 || r.SectorCount == 0xFF)
              return abort();
            st.AamEnabled = 1;
            st.AamLevel = r.SectorCount;
            return res;
          case 0xC2:
            if (!sim::WordBit(id, 83, 9)) return abort();
            st.AamEnabled = 0;
            return res;
          case 0x05:  // enable advanced power management at a level of 01h..FEh
            if (!sim::WordBit(id, 83, 3) || r.SectorCount == 0 || r.SectorCount == 0xFF)
              return abort();
            st.ApmEnabled = 1;
            st.ApmLevel = r.SectorCount;
            return res;
          case 0x85:
            if (!sim::WordBit(id, 83, 3)) return abort();
            st.ApmEnabled = 0;
            return res;
          default:
            return abort();
        }
      case 0xE2:  // STANDBY: spin down and arm the timer
        st.StandbyTimer = r.SectorCount;
        st.PowerMode = pmStandby;
        return res;
      case 0xE0:  // STANDBY IMMEDIATE
        st.PowerMode = pmStandby;
        return res;
      case 0xE1:  // IDLE IMMEDIATE: spun up, ready
        MediaAccess(st, now);
        return res;
      case 0xE6:  // SLEEP
        st.PowerMode = pmSleep;
        return res;
      case 0xE5:  // CHECK POWER MODE
        res.Out.Count = st.PowerMode == pmActive ? 0xFF : 0x00;
        return res;
      case 0x40:
      case 0x41: {                               // READ VERIFY SECTORS, 28-bit LBA
        if (!(r.Device & 0x40)) return abort();  // CHS addressing is not simulated
        const uint64_t lba = (static_cast<uint64_t>(r.Device & 0x0F) << 24) |
                             (static_cast<uint64_t>(r.LBAHigh) << 16) |
                             (static_cast<uint64_t>(r.LBAMid) << 8) | r.LBALow;
        const uint64_t count = r.SectorCount ? r.SectorCount : 256;
        if (lba + count > AtaSectors) {
          res.Out.Status = 0x51;
          res.Out.Error = 0x10;  // IDNF
          return res;
        }
        MediaAccess(st, now);
        // The medium is described in the drive's own logical blocks.
        const uint64_t first = lba * AtaSectorSize / Drive.BlockSize;
        const uint64_t blocks = std::max<uint64_t>(1, count * AtaSectorSize / Drive.BlockSize);
        if (auto bad = Drive.Medium.FirstBad(first, blocks)) {
          const uint64_t badLba = *bad * Drive.BlockSize / AtaSectorSize;
          res.DelayUs = Drive.Medium.DelayMicroseconds(first, *bad - first, Drive.BlockSize);
          res.Out.Status = 0x51;
          res.Out.Error = 0x40;  // UNC
          res.Out.LBALow = static_cast<uint8_t>(badLba);
          res.Out.LBAMid = static_cast<uint8_t>(badLba >> 8);
          res.Out.LBAHigh = static_cast<uint8_t>(badLba >> 16);
          res.Out.Device = static_cast<uint8_t>((r.Device & 0xF0) | ((badLba >> 24) & 0x0F));
          return res;
        }
        res.DelayUs = Drive.Medium.DelayMicroseconds(first, blocks, Drive.BlockSize);
        return res;
      }
      default:
        return abort();
    }
  }

  // S.M.A.R.T. EXECUTE OFF-LINE IMMEDIATE: short (1), extended (2) and conveyance (3) self-tests
  // in off-line mode, and abort (7Fh). The test runs for the drive's recommended polling time.
  bool ExecuteOffline(uint8_t subcommand, TSimState& st, int64_t now) const {
    if (!Drive.Ata->SmartData) return false;
    const auto& d = *Drive.Ata->SmartData;
    if (subcommand == 0x7F) {
      if (st.SelfTestType != 0) {
        st.SelfTestStatus = static_cast<uint8_t>(0x10 | Remaining(st, now));
        st.SelfTestType = 0;
      }
      return true;
    }
    if (subcommand < 1 || subcommand > 3) return false;
    const bool selfTests = d[367] & 0x10;
    const bool conveyance = d[367] & 0x20;
    if (!selfTests || (subcommand == 3 && !conveyance)) return false;
    const int64_t duration = std::max<uint32_t>(1, PollingMinutes(subcommand)) * 60000ll;
    MediaAccess(st, now);
    st.SelfTestType = subcommand;
    st.SelfTestStartMs = now;
    st.SelfTestEndMs = now + duration;
    st.SelfTestFailMs = 0;
    // The extended test reads the whole surface and stops at the first unreadable sector.
    if (subcommand == 2 && Drive.Sectors != 0) {
      if (auto bad = Drive.Medium.FirstBad(0, Drive.Sectors)) {
        const auto share = static_cast<long double>(*bad) / static_cast<long double>(Drive.Sectors);
        st.SelfTestFailMs = now + std::max<int64_t>(1, static_cast<int64_t>(share * duration));
      }
    }
    return true;
  }

  // ---- SCSI

  TSCSIResult Scsi(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                   TSimState& st, int64_t now, uint64_t& delay) const {
    const uint8_t op = cdb[0];
    if (Drive.Ata && Drive.Bridge != TSimBridge::None && Drive.Bridge != TSimBridge::SAT &&
        op == BridgeOpcode())
      return Bridge(cdb, dir, data, st, now, delay);
    auto needs = [&](size_t length) { return cdb.size() >= length; };
    switch (op) {
      case 0x00:  // TEST UNIT READY
        return needs(6) ? Good() : InvalidField(0);
      case 0x03: {  // REQUEST SENSE: nothing pending
        if (!needs(6)) return InvalidField(0);
        std::vector<uint8_t> sense(18, 0);
        sense[0] = 0x70;
        sense[7] = 10;
        return Good(DataIn(data, dir, sense, cdb[4]));
      }
      case 0x12:
        return needs(6) ? Inquiry(cdb, dir, data) : InvalidField(0);
      case 0x1A:
        return needs(6) ? ModeSense(cdb, false, dir, data, st) : InvalidField(0);
      case 0x5A:
        return needs(10) ? ModeSense(cdb, true, dir, data, st) : InvalidField(0);
      case 0x15:
        return needs(6) ? ModeSelect(cdb, false, dir, data, st) : InvalidField(0);
      case 0x55:
        return needs(10) ? ModeSelect(cdb, true, dir, data, st) : InvalidField(0);
      case 0x25: {  // READ CAPACITY(10)
        if (!needs(10)) return InvalidField(0);
        std::vector<uint8_t> answer(8, 0);
        PutBe32(answer, 0,
                static_cast<uint32_t>(std::min<uint64_t>(Drive.Sectors - 1, 0xFFFFFFFF)));
        PutBe32(answer, 4, Drive.BlockSize);
        return Good(DataIn(data, dir, answer, answer.size()));
      }
      case 0x9E: {  // SERVICE ACTION IN(16): READ CAPACITY(16)
        if (!needs(16)) return InvalidField(0);
        if ((cdb[1] & 0x1F) != 0x10) return InvalidField(1);
        std::vector<uint8_t> answer(32, 0);
        const uint64_t last = Drive.Sectors - 1;
        PutBe32(answer, 0, static_cast<uint32_t>(last >> 32));
        PutBe32(answer, 4, static_cast<uint32_t>(last));
        PutBe32(answer, 8, Drive.BlockSize);
        return Good(DataIn(data, dir, answer, Be32(cdb, 10)));
      }
      case 0x28:  // READ(10)
      case 0x2F:  // VERIFY(10)
        return needs(10) ? ReadVerify(cdb, dir, data, st, now, delay) : InvalidField(0);
      case 0x35:  // SYNCHRONIZE CACHE(10)
        return needs(10) ? Good() : InvalidField(0);
      case 0x4D:  // LOG SENSE: SCSI targets that keep log pages
        if (Drive.OnAtaController() || Drive.LogPages.empty()) return InvalidOpcode();
        return needs(10) ? LogSense(cdb, dir, data) : InvalidField(0);
      case 0xA1:  // ATA PASS-THROUGH(12)
        if (!AnswersSat()) return InvalidOpcode();
        return needs(12) ? PassThrough(cdb, false, dir, data, st, now, delay) : InvalidField(0);
      case 0x85:  // ATA PASS-THROUGH(16)
        if (!AnswersSat()) return InvalidOpcode();
        return needs(16) ? PassThrough(cdb, true, dir, data, st, now, delay) : InvalidField(0);
      default:
        return InvalidOpcode();
    }
  }

  TSCSIResult Inquiry(std::span<const uint8_t> cdb, TDataDirection dir,
                      std::span<uint8_t> data) const {
    const size_t allocation = Be16(cdb, 3);
    if (cdb[1] & 0x02) return InvalidField(1);  // CmdDt
    if (!(cdb[1] & 0x01)) {
      if (cdb[2] != 0) return InvalidField(2);
      return Good(DataIn(data, dir, Drive.Inquiry, allocation));
    }
    std::vector<uint8_t> page;
    switch (cdb[2]) {
      case 0x00:  // supported VPD pages
        page = {0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
        break;
      case 0x80: {  // unit serial number
        page = {0x00, 0x80, 0x00, static_cast<uint8_t>(Drive.Serial.size())};
        page.insert(page.end(), Drive.Serial.begin(), Drive.Serial.end());
        break;
      }
      default:
        return InvalidField(2);
    }
    return Good(DataIn(data, dir, page, allocation));
  }

  // ---- mode pages

  // The caching page's changeable bits: the ATA layer and the bridges only translate WCE into
  // SET FEATURES; a SCSI drive also lets RCD change.
  uint8_t CachingMask() const { return Drive.Ata ? 0x04 : 0x05; }

  std::vector<uint8_t> PageFor(uint8_t code, int control, const TSimState& st) const {
    std::vector<uint8_t> page = Drive.ModePages.at(code);
    if (control == 1) {  // changeable values
      for (size_t i = 2; i < page.size(); ++i) page[i] = 0;
      if (code == 0x08 && page.size() > 2) page[2] = CachingMask();
      return page;
    }
    if (code == 0x08 && page.size() > 2 && control != 2) {
      const bool wce = control == 3 ? st.SavedWriteCache : st.WriteCache;
      const bool rcd = control == 3 ? st.SavedReadCacheDisabled : st.ReadCacheDisabled;
      page[2] = static_cast<uint8_t>((page[2] & ~0x05) | (wce ? 0x04 : 0) | (rcd ? 0x01 : 0));
    }
    return page;
  }

  TSCSIResult ModeSense(std::span<const uint8_t> cdb, bool ten, TDataDirection dir,
                        std::span<uint8_t> data, const TSimState& st) const {
    const bool dbd = cdb[1] & 0x08;
    const int control = cdb[2] >> 6;
    const uint8_t code = cdb[2] & 0x3F;
    const uint8_t subpage = cdb[3];
    if (control == 3 && Drive.Ata) return FixedSense(skIllegalRequest, kAscSavingNotSupported, 0);
    if (subpage != 0 && !(code == 0x3F && subpage == 0xFF)) return InvalidField(3);
    std::vector<uint8_t> pages;
    if (code == 0x3F) {
      for (const auto& [c, p] : Drive.ModePages) {
        const auto page = PageFor(c, control, st);
        pages.insert(pages.end(), page.begin(), page.end());
      }
    } else if (Drive.ModePages.count(code)) {
      pages = PageFor(code, control, st);
    } else {
      return InvalidField(2);
    }
    // Header, one short block descriptor unless DBD, then the pages. The ATA layer reports "all
    // blocks" (0) in its descriptor; a SCSI drive its capacity.
    const size_t header = ten ? 8 : 4;
    const size_t descriptor = dbd ? 0 : 8;
    std::vector<uint8_t> answer(header + descriptor, 0);
    if (ten) {
      PutBe16(answer, 0, static_cast<uint32_t>(answer.size() + pages.size() - 2));
      PutBe16(answer, 6, static_cast<uint32_t>(descriptor));
    } else {
      answer[0] = static_cast<uint8_t>(std::min<size_t>(255, answer.size() + pages.size() - 1));
      answer[3] = static_cast<uint8_t>(descriptor);
    }
    if (descriptor) {
      const uint32_t blocks =
          Drive.OnAtaController()
              ? 0
              : static_cast<uint32_t>(std::min<uint64_t>(Drive.Sectors, 0xFFFFFFFF));
      PutBe32(answer, header, blocks);
      PutBe32(answer, header + 4, Drive.BlockSize & 0x00FFFFFF);  // density code 0
    }
    answer.insert(answer.end(), pages.begin(), pages.end());
    const size_t allocation = ten ? Be16(cdb, 7) : cdb[4];
    return Good(DataIn(data, dir, answer, allocation));
  }

  TSCSIResult ModeSelect(std::span<const uint8_t> cdb, bool ten, TDataDirection dir,
                         std::span<uint8_t> data, TSimState& st) const {
    const bool pageFormat = cdb[1] & 0x10;
    const bool save = cdb[1] & 0x01;
    if (!pageFormat) return InvalidField(1);
    if (save && Drive.Ata) return InvalidField(1);  // ATA drives keep no saved pages
    const size_t length = ten ? Be16(cdb, 7) : cdb[4];
    if (length == 0) return Good();
    if (dir != ddToDevice || data.size() < length)
      return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
    const std::span<const uint8_t> list(data.data(), length);
    const size_t header = ten ? 8 : 4;
    if (length < header) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
    const size_t dataLength = ten ? Be16(list, 0) : list[0];
    if (dataLength != 0) return InvalidParameter(0);  // reserved in MODE SELECT
    const size_t descriptors = ten ? Be16(list, 6) : list[3];
    if (descriptors != 0 && descriptors != 8) return InvalidParameter(ten ? 6 : 3);
    if (header + descriptors > length)
      return FixedSense(skIllegalRequest, kAscParameterListLength, 0);

    // Check every page before changing anything: a list is taken whole or not at all.
    struct TChange {
      bool Wce, Rcd;
    };
    std::optional<TChange> caching;
    size_t at = header + descriptors;
    while (at < length) {
      if (length - at < 2) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
      const uint8_t code = list[at] & 0x3F;
      if (list[at] & 0x40) return InvalidParameter(static_cast<int>(at));  // subpage format
      const size_t pageLength = static_cast<size_t>(list[at + 1]) + 2;
      if (pageLength > length - at) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
      auto it = Drive.ModePages.find(code);
      if (it == Drive.ModePages.end()) return InvalidParameter(static_cast<int>(at));
      if (it->second.size() != pageLength) return InvalidParameter(static_cast<int>(at + 1));
      const std::vector<uint8_t> current = PageFor(code, 0, st);
      const std::vector<uint8_t> changeable = PageFor(code, 1, st);
      for (size_t i = 2; i < pageLength; ++i)
        if ((list[at + i] ^ current[i]) & ~changeable[i])
          return InvalidParameter(static_cast<int>(at + i));
      if (code == 0x08 && pageLength > 2)
        caching = TChange{(list[at + 2] & 0x04) != 0, (list[at + 2] & 0x01) != 0};
      at += pageLength;
    }
    if (caching) {
      st.WriteCache = caching->Wce;
      st.ReadCacheDisabled = caching->Rcd;
      if (save) {
        st.SavedWriteCache = caching->Wce;
        st.SavedReadCacheDisabled = caching->Rcd;
      }
    }
    return Good(static_cast<uint32_t>(length));
  }

  TSCSIResult LogSense(std::span<const uint8_t> cdb, TDataDirection dir,
                       std::span<uint8_t> data) const {
    if (cdb[1] & 0x03) return InvalidField(1);  // no saving of parameters, no PPC
    const uint8_t code = cdb[2] & 0x3F;
    if (cdb[3] != 0) return InvalidField(3);
    const size_t allocation = Be16(cdb, 7);
    if (code == 0x00 && !Drive.LogPages.count(0x00)) {
      // The supported pages: page 00h itself and every page the drive keeps.
      std::vector<uint8_t> page{0x00, 0x00, 0x00, 0x00, 0x00};
      for (const auto& [c, p] : Drive.LogPages) page.push_back(c);
      PutBe16(page, 2, static_cast<uint32_t>(page.size() - 4));
      return Good(DataIn(data, dir, page, allocation));
    }
    auto it = Drive.LogPages.find(code);
    if (it == Drive.LogPages.end()) return InvalidField(2);
    return Good(DataIn(data, dir, it->second, allocation));
  }

  // READ(10) and VERIFY(10) over the medium.
  TSCSIResult ReadVerify(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                         TSimState& st, int64_t now, uint64_t& delay) const {
    const bool read = cdb[0] == 0x28;
    if (!read && (cdb[1] & 0x06)) return InvalidField(1);  // byte compare is not simulated
    const uint64_t lba = Be32(cdb, 2);
    const uint64_t count = Be16(cdb, 7);
    if (lba + count > Drive.Sectors || (count == 0 && lba > Drive.Sectors))
      return FixedSense(skIllegalRequest, kAscLbaOutOfRange, 0);
    if (count == 0) return Good();
    if (Drive.Ata) MediaAccess(st, now);
    uint64_t good = count;
    const auto bad = Drive.Medium.FirstBad(lba, count);
    if (bad) good = *bad - lba;
    delay = Drive.Medium.DelayMicroseconds(lba, good, Drive.BlockSize);
    uint32_t moved = 0;
    if (read && dir == ddFromDevice) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), good * Drive.BlockSize));
      if (n) std::memset(data.data(), 0, n);
      moved = static_cast<uint32_t>(n);
    }
    if (bad)
      return FixedSense(skMediumError, kAscUnrecoveredRead, 0x00, static_cast<uint32_t>(*bad), -1,
                        false, moved);
    return Good(moved);
  }

  // ---- ATA commands inside CDBs

  struct TAtaRun {
    TAtaResult Result;
    bool Rejected = false;
    TSCSIResult Rejection;
  };

  // Runs a register block that came inside a CDB after checking that the data phase the CDB
  // announces fits the command: a data-in command needs a transfer to the host.
  TAtaRun RunCarried(const TATARegisters& r, bool announcedIn, size_t limit, int directionByte,
                     TDataDirection dir, std::span<uint8_t> data, TSimState& st,
                     int64_t now) const {
    TAtaRun run;
    const TAtaPhase phase = PhaseOf(r);
    const bool wantsIn = phase == TAtaPhase::DataIn;
    if ((wantsIn && (!announcedIn || dir != ddFromDevice)) ||
        (phase == TAtaPhase::NonData && announcedIn)) {
      run.Rejected = true;
      run.Rejection = InvalidField(directionByte);
      return run;
    }
    std::span<uint8_t> buffer =
        wantsIn ? data.first(std::min({data.size(), limit, size_t{512}})) : std::span<uint8_t>{};
    run.Result = RunAta(r, buffer, st, now);
    return run;
  }

  // ATA PASS-THROUGH(12) A1h and (16) 85h.
  TSCSIResult PassThrough(std::span<const uint8_t> cdb, bool sixteen, TDataDirection dir,
                          std::span<uint8_t> data, TSimState& st, int64_t now,
                          uint64_t& delay) const {
    const uint8_t protocol = (cdb[1] >> 1) & 0x0F;
    const bool checkCondition = cdb[2] & 0x20;
    const bool toHost = cdb[2] & 0x08;
    const bool blocks = cdb[2] & 0x04;
    const uint8_t lengthField = cdb[2] & 0x03;
    TATARegisters r;
    if (sixteen) {
      r = {cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13], cdb[14]};
    } else {
      r = {cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9]};
    }
    // Protocols: 3 non-data, 4 PIO data-in, 5 PIO data-out. Resets, DMA and the others are not
    // simulated.
    if (protocol != 3 && protocol != 4 && protocol != 5) return InvalidField(1);
    const bool dataIn = protocol == 4;
    if (protocol == 5 || (dataIn && (!toHost || lengthField == 0))) return InvalidField(2);
    size_t limit = 0;
    if (dataIn) {
      const size_t units = lengthField == 1 ? r.Features : lengthField == 2 ? r.SectorCount : 0;
      limit = units * (blocks ? 512 : 1);
    }
    const TAtaRun run = RunCarried(r, dataIn, limit, 1, dir, data, st, now);
    if (run.Rejected) return run.Rejection;
    delay = run.Result.DelayUs;
    const TSimAtaOutput& out = run.Result.Out;
    if (run.Result.Failed()) {
      const auto sense = TranslateAtaError(out.Error);
      return AtaStatusSense(sense.Key, sense.Asc, sense.Ascq, out, run.Result.Transferred);
    }
    if (checkCondition)
      return AtaStatusSense(skRecoveredError, kAscNone, kAscqAtaInfo, out, run.Result.Transferred);
    return Good(run.Result.Transferred);
  }

  uint8_t BridgeOpcode() const {
    switch (Drive.Bridge) {
      case TSimBridge::Samsung:
        return 0xFE;
      case TSimBridge::Logitec:
        return 0xE0;
      case TSimBridge::Sunplus:
        return 0xF8;
      case TSimBridge::JMicron:
        return 0xDF;
      case TSimBridge::Cypress:
        return 0x24;
      case TSimBridge::IOData:
        return 0xE3;
      default:
        return 0x00;
    }
  }

  // The vendor bridge commands. Each carries the seven registers at fixed places; fixed
  // signature bytes that do not match are an invalid field, as the bridge firmware reports.
  TSCSIResult Bridge(std::span<const uint8_t> cdb, TDataDirection dir, std::span<uint8_t> data,
                     TSimState& st, int64_t now, uint64_t& delay) const {
    TATARegisters r;
    size_t limit = SIZE_MAX;
    bool announcedIn = dir == ddFromDevice;
    int directionByte = 0;
    auto expect = [&](size_t byte, uint8_t value) { return cdb[byte] == value; };
    auto length = [&](size_t n) { return cdb.size() >= n; };
    switch (Drive.Bridge) {
      case TSimBridge::Samsung:  // FEh 00h F 00h C 00h L 00h M 00h H 00h D X
        if (!length(14)) return InvalidField(0);
        for (size_t b : {1, 3, 5, 7, 9, 11})
          if (!expect(b, 0)) return InvalidField(static_cast<int>(b));
        r = {cdb[2], cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13]};
        break;
      case TSimBridge::Logitec:  // E0h 00h F C L M H D X 4Ch
        if (!length(10)) return InvalidField(0);
        if (!expect(1, 0)) return InvalidField(1);
        if (!expect(9, 0x4C)) return InvalidField(9);
        r = {cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8]};
        break;
      case TSimBridge::Sunplus:  // F8h 00h 22h dir blocks F C L M H D X
        if (!length(12)) return InvalidField(0);
        if (!expect(1, 0)) return InvalidField(1);
        if (!expect(2, 0x22)) return InvalidField(2);
        if (cdb[3] != 0x00 && cdb[3] != 0x10 && cdb[3] != 0x11) return InvalidField(3);
        announcedIn = cdb[3] == 0x10;
        directionByte = 3;
        limit = cdb[4] * size_t{512};
        r = {cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], cdb[10], cdb[11]};
        break;
      case TSimBridge::JMicron:  // DFh dir 00h length(2) F C L M H D X
        if (!length(12)) return InvalidField(0);
        if (cdb[1] != 0x00 && cdb[1] != 0x10) return InvalidField(1);
        if (!expect(2, 0)) return InvalidField(2);
        announcedIn = cdb[1] == 0x10 && dir == ddFromDevice;
        directionByte = 1;
        limit = Be16(cdb, 3);
        r = {cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], cdb[10], cdb[11]};
        break;
      case TSimBridge::Cypress:  // 24h 24h flag BEh blocks 00h F C L M H D X
        if (!length(16)) return InvalidField(0);
        if (!expect(1, 0x24)) return InvalidField(1);
        if (!expect(3, 0xBE)) return InvalidField(3);
        limit = cdb[4] * size_t{512};
        r = {cdb[6], cdb[7], cdb[8], cdb[9], cdb[10], cdb[11], cdb[12]};
        break;
      case TSimBridge::IOData:  // E3h 00h F C L M H D X
        if (!length(12)) return InvalidField(0);
        if (!expect(1, 0)) return InvalidField(1);
        r = {cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8]};
        break;
      default:
        return InvalidOpcode();
    }
    // Bridges without a direction field take the host's transfer direction; a non-data command
    // with a buffer offered is still non-data.
    if (PhaseOf(r) != TAtaPhase::DataIn && directionByte == 0) announcedIn = false;
    const TAtaRun run = RunCarried(r, announcedIn, limit, directionByte, dir, data, st, now);
    if (run.Rejected) return run.Rejection;
    delay = run.Result.DelayUs;
    if (run.Result.Failed()) {
      const auto sense = TranslateAtaError(run.Result.Out.Error);
      return FixedSense(sense.Key, sense.Asc, sense.Ascq, std::nullopt, -1, false,
                        run.Result.Transferred);
    }
    return Good(run.Result.Transferred);
  }
};

TSimDevice::TSimDevice(std::shared_ptr<const TSimDrive> drive,
                       std::unique_ptr<TSimStateStore> state, TSimEnvironment environment)
    : Drive_(std::move(drive)) {
  if (!state) state = CreateMemoryStateStore(InitialSimState(*Drive_));
  Impl_ = std::make_unique<TImpl>(*Drive_, std::move(state), std::move(environment));
}

TSimDevice::~TSimDevice() = default;

TSCSIResult TSimDevice::SendSCSI(std::span<const uint8_t> cdb, TDataDirection direction,
                                 std::span<uint8_t> data) {
  // An NVMe namespace's block device has no SCSI command ioctl.
  if (Drive_->Nvme) throw ESystemCallError(ENOTTY);
  // The kernel refuses a CDB it cannot carry before any device sees it.
  if (cdb.empty() || cdb.size() > 16) throw ESystemCallError(EINVAL);
  TSCSIResult result;
  uint64_t delay = 0;
  Impl_->Store->Update([&](TSimState& st) {
    const int64_t now = Impl_->Env.NowMs();
    Impl_->Advance(st, now);
    result = Impl_->Scsi(cdb, direction, data, st, now, delay);
  });
  if (delay) Impl_->Env.Sleep(delay);
  return result;
}

TSimAtaOutput TSimDevice::ExecuteATA(const TATARegisters& registers, std::span<uint8_t> data,
                                     uint32_t* transferred) {
  if (!Drive_->Ata) {
    TSimAtaOutput out;
    out.Status = 0x51;
    out.Error = 0x04;
    return out;
  }
  TAtaResult result;
  Impl_->Store->Update([&](TSimState& st) {
    const int64_t now = Impl_->Env.NowMs();
    Impl_->Advance(st, now);
    const bool in = PhaseOf(registers) == TAtaPhase::DataIn;
    result = Impl_->RunAta(
        registers, in ? data.first(std::min<size_t>(data.size(), 512)) : std::span<uint8_t>{}, st,
        now);
  });
  if (result.DelayUs) Impl_->Env.Sleep(result.DelayUs);
  if (transferred) *transferred = result.Transferred;
  return result.Out;
}

void TSimDevice::SendATA(TDeviceAccessType kind, const TATARegisters& registers,
                         TDataDirection direction, std::span<uint8_t> data) {
  switch (kind) {
    case atSMARTIoctl: {
      // The kernel's ATA command ioctl: only disks of its ATA layer have it. Its request holds
      // the command, features, one count byte and one sector byte, and moves data only from the
      // drive; the S.M.A.R.T. signature 4Fh/C2h is filled in by the kernel. A register block it
      // cannot express is not sent at all.
      if (!Drive_->OnAtaController()) throw ESystemCallError(ENOTTY);
      const bool smart = registers.Command == 0xB0;
      const bool fits =
          direction != ddToDevice &&
          (smart ? registers.LBAMid == 0x4F && registers.LBAHigh == 0xC2
                 : registers.LBALow == 0 && registers.LBAMid == 0 && registers.LBAHigh == 0);
      if (!fits) throw EKDError("Register block cannot be carried by HDIO_DRIVE_CMD");
      const TSimAtaOutput out =
          ExecuteATA(registers, direction == ddFromDevice ? data : std::span<uint8_t>{});
      if (out.Status & 0x01) throw ESystemCallError(EIO);
      return;
    }
    case atATAPassThrough: {
      // Carried as ATA PASS-THROUGH(12): PIO data-in with T_DIR, BYT_BLOK and T_LENGTH from the
      // sector count, or non-data with CK_COND so that the ending registers come back.
      std::array<uint8_t, 12> cdb{};
      cdb[0] = 0xA1;
      cdb[1] = direction == ddFromDevice ? 0x08 : direction == ddToDevice ? 0x0A : 0x06;
      cdb[2] = direction == ddFromDevice ? 0x0E : direction == ddToDevice ? 0x06 : 0x20;
      const auto bytes = registers.Bytes();
      std::copy(bytes.begin(), bytes.end(), cdb.begin() + 3);
      const TSCSIResult r = SendSCSI(cdb, direction, data);
      if (r.Status == kStatusGood) return;
      const std::span<const uint8_t> sense(r.Sense.data(), r.SenseLength);
      if (const auto descriptor = FindATAStatusReturn(sense);
          descriptor &&
          ((*descriptor)[ata_status_return::kStatus] & (kATAStatusERR | kATAStatusDF)))
        throw ESCSI_ATA_PASS_THROUGH(*descriptor);
      const TSenseSummary summary = DecodeSense(sense);
      if (IsATAPassThroughInformation(summary)) return;
      throw EKDError(Format("ATA pass-through refused (sense key %u, ASC %02Xh, ASCQ %02Xh)",
                            summary.Key, summary.ASC, summary.ASCQ));
    }
    case atIDEPassThrough:
      // The driver behind the IDE task-file ioctl is gone from current kernels.
      throw ESystemCallError(ENOTTY);
    default:
      throw EKDError("Unknow ATA access mode");
  }
}

TNVMeCompletion TSimDevice::SendNVMeAdmin(const TNVMeCommand& command, TDataDirection direction,
                                          std::span<uint8_t> data) {
  // Only an NVMe controller has the admin command ioctl.
  if (!Drive_->Nvme) throw ESystemCallError(ENOTTY);
  TNVMeCompletion completion;
  std::vector<uint8_t> buffer(direction == ddFromDevice ? data.size() : 0);
  Impl_->Store->Update([&](TSimState& st) {
    const int64_t now = Impl_->Env.NowMs();
    Impl_->Advance(st, now);
    completion.Result = 0;
    completion.Status = Impl_->NVMeAdmin(command, buffer, st, now, completion.Result);
  });
  if (completion.Status == 0 && direction == ddFromDevice) {
    std::copy(buffer.begin(), buffer.end(), data.begin());
  }
  return completion;
}

}  // namespace kd
