#include "sim/SimDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "device_access/ATAPassThroughError.h"
#include "device_access/SenseData.h"
#include "device_access/SystemCallError.h"
#include "foundation/KDError.h"
#include "sim/SimDeviceImpl.h"

namespace kd {

namespace {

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

bool TSimDevice::TImpl::AnswersSat() const {
  return Drive.Ata && (Drive.OnAtaController() || Drive.Bridge == TSimBridge::SAT);
}

int TSimDevice::TImpl::Remaining(const TSimState& st, int64_t at) {
  const int64_t total = st.SelfTestEndMs - st.SelfTestStartMs;
  if (total <= 0) return 1;
  const int64_t left = std::max<int64_t>(0, st.SelfTestEndMs - at);
  const int64_t tenths = (left * 10 + total - 1) / total;
  return static_cast<int>(std::clamp<int64_t>(tenths, 1, 9));
}

void TSimDevice::TImpl::Advance(TSimState& st, int64_t now) const {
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
