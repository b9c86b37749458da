#include "sim/SimDeviceImpl.h"

#include <algorithm>
#include <cstring>

namespace kd {

namespace sim {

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

}  // namespace sim

// A drive without a recorded RETURN STATUS judges itself as drives do: a pre-failure
// attribute at or below its non-zero threshold exceeds it.
bool TSimDevice::TImpl::ThresholdExceeded() const {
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

void TSimDevice::TImpl::MediaAccess(TSimState& st, int64_t now) {
  st.PowerMode = pmActive;
  // Within a second of the last access the time stays as it is, so that a stream of reads does
  // not write the state file at every block; the standby timer counts in 5-second steps.
  if (now - st.LastMediaAccessMs >= 1000 || now < st.LastMediaAccessMs) st.LastMediaAccessMs = now;
}

void TSimDevice::TImpl::BuildIdentify(const TSimState& st, TSimSector& out) const {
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

uint8_t TSimDevice::TImpl::SelfTestByte(const TSimState& st, int64_t now) const {
  if (st.SelfTestType != 0) return static_cast<uint8_t>(0xF0 | Remaining(st, now));
  return st.SelfTestStatus;
}

void TSimDevice::TImpl::BuildSmartData(const TSimState& st, int64_t now, TSimSector& out) const {
  out = *Drive.Ata->SmartData;
  const uint8_t old = out[363];
  out[363] = SelfTestByte(st, now);
  out[511] = static_cast<uint8_t>(out[511] - (out[363] - old));
}

uint32_t TSimDevice::TImpl::PollingMinutes(uint8_t subcommand) const {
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

TAtaResult TSimDevice::TImpl::RunAta(const TATARegisters& r, std::span<uint8_t> dataIn,
                                     TSimState& st, int64_t now) const {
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
        case 0xD0: {  // READ DATA: the drive spins up to collect its attributes
          if (!Drive.Ata->SmartData) return abort();
          MediaAccess(st, now);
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
bool TSimDevice::TImpl::ExecuteOffline(uint8_t subcommand, TSimState& st, int64_t now) const {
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

}  // namespace kd
