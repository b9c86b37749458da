#include "sim/SimDeviceImpl.h"

#include <algorithm>
#include <cstdint>

#include "foundation/ByteOrder.h"

namespace kd {

namespace {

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

}  // namespace

// Runs a register block that came inside a CDB after checking that the data phase the CDB
// announces fits the command: a data-in command needs a transfer to the host.
TSimDevice::TImpl::TAtaRun TSimDevice::TImpl::RunCarried(const TATARegisters& r, bool announcedIn,
                                                         size_t limit, int directionByte,
                                                         TDataDirection dir,
                                                         std::span<uint8_t> data, TSimState& st,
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
TSCSIResult TSimDevice::TImpl::PassThrough(std::span<const uint8_t> cdb, bool sixteen,
                                           TDataDirection dir, std::span<uint8_t> data,
                                           TSimState& st, int64_t now, uint64_t& delay) const {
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

uint8_t TSimDevice::TImpl::BridgeOpcode() const {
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
TSCSIResult TSimDevice::TImpl::Bridge(std::span<const uint8_t> cdb, TDataDirection dir,
                                      std::span<uint8_t> data, TSimState& st, int64_t now,
                                      uint64_t& delay) const {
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
      limit = GetBE16(cdb, 3);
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

}  // namespace kd
