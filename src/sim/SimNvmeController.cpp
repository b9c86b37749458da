/*
 * Answers the NVMe admin commands IDENTIFY, GET LOG PAGE, DEVICE SELF-TEST and GET FEATURES from
 * the drive's stored pages plus the per-drive TSimState. NVMeAdmin starts and aborts self-tests,
 * recording their timing and any planned failure time in the state. AppendNVMeResult keeps
 * finished and aborted results newest first. NVMeSelfTestLog assembles log page 06h from the
 * running test, those results and any recorded log. Put is the one copy routine, so every answer
 * is truncated or zero-padded to the host buffer.
 */
#include "sim/SimDeviceImpl.h"

#include <algorithm>

namespace kd {

// Shifts the 19 newest results down one place, dropping the oldest, and stores the new one first
// with the code in the high nibble and the result in the low one; the count saturates at 20.
void TSimDevice::TImpl::AppendNVMeResult(TSimState& st, uint8_t code, uint8_t result) {
  std::copy_backward(st.NVMeResults, st.NVMeResults + 19, st.NVMeResults + 20);
  st.NVMeResults[0] = static_cast<uint8_t>(code << 4 | result);
  st.NVMeResultCount = static_cast<uint8_t>(std::min(st.NVMeResultCount + 1, 20));
}

// A source shorter than the buffer leaves the rest zeroed; a longer one is truncated.
void TSimDevice::TImpl::Put(std::span<uint8_t> data, std::span<const uint8_t> from) {
  const size_t n = std::min(data.size(), from.size());
  std::copy_n(from.begin(), n, data.begin());
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(n), data.end(), 0);
}

// The device self-test log: the running test, the results of tests that ran here, then the
// recorded results, 20 at most.
std::vector<uint8_t> TSimDevice::TImpl::NVMeSelfTestLog(const TSimState& st, int64_t now) const {
  std::vector<uint8_t> log(kNVMeSelfTestLogBytes, 0);
  // Entries are 28 bytes each from offset 4. A result nibble of 0Fh marks an unused slot, and the
  // recorded log is filtered on the same marker below.
  for (size_t i = 0; i < 20; ++i) log[4 + 28 * i] = 0x0F;  // entry not used
  if (st.SelfTestType != 0) {
    log[0] = st.SelfTestType;
    // Progress in percent: start 0, end 120000 and now 30000 give 25. Clamping to 99 keeps a
    // running test below 100, and max(1) guards a zero-length interval.
    const int64_t total = std::max<int64_t>(1, st.SelfTestEndMs - st.SelfTestStartMs);
    log[1] =
        static_cast<uint8_t>(std::clamp<int64_t>((now - st.SelfTestStartMs) * 100 / total, 0, 99));
  }
  const auto& health = Drive.Nvme->HealthLog;
  uint64_t hours = 0;
  // Reads health log bytes 128–135 little-endian; every entry built here is stamped with this one
  // value.
  for (size_t i = 0; i < 8; ++i) hours |= uint64_t{health[128 + i]} << (8 * i);
  size_t entry = 0;
  for (; entry < st.NVMeResultCount && entry < 20; ++entry) {
    uint8_t* e = &log[4 + 28 * entry];
    e[0] = st.NVMeResults[entry];
    for (size_t i = 0; i < 8; ++i) e[4 + i] = static_cast<uint8_t>(hours >> (8 * i));
    // A failed-segment result gets the first unreadable LBA of the whole medium, or 0 if none is
    // found now.
    if ((e[0] & 0x0F) == kNVMeFailedSegment) {
      const uint64_t lba = Drive.Medium.FirstBad(0, Drive.Sectors).value_or(0);
      e[1] = 2;     // the read segment
      e[2] = 0x03;  // NSID and failing LBA valid
      e[12] = 1;
      for (size_t i = 0; i < 8; ++i) e[16 + i] = static_cast<uint8_t>(lba >> (8 * i));
    }
  }
  // Recorded entries fill only the slots left after this state's results, and their unused slots
  // are skipped.
  if (const auto& recorded = Drive.Nvme->SelfTestLog) {
    for (size_t i = 0; i < 20 && entry < 20; ++i) {
      const uint8_t* from = recorded->data() + 4 + 28 * i;
      if ((from[0] & 0x0F) == 0x0F) continue;
      std::copy_n(from, 28, &log[4 + 28 * entry++]);
    }
  }
  return log;
}

uint16_t TSimDevice::TImpl::NVMeAdmin(const TNVMeCommand& c, std::span<uint8_t> data, TSimState& st,
                                      int64_t now, uint32_t& result) const {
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
      // The dword count is zero-based, with the low 16 bits in CDW10 bits 31:16 and the high bits
      // in CDW11. Cdw[0] = 0x007F0002 asks for 128 dwords, 512 bytes; the answer is cut to that or
      // to the buffer, whichever is smaller.
      const uint64_t length = ((uint64_t{c.Cdw[1] & 0xFFFF} << 16 | c.Cdw[0] >> 16) + 1) * 4;
      std::span<uint8_t> out = data.first(std::min<size_t>(data.size(), length));
      if (lid == 0x02) {
        Put(out, nvme.HealthLog);
      } else if (lid == 0x01) {
        Put(out,
            nvme.ErrorLog ? std::span<const uint8_t>(*nvme.ErrorLog) : std::span<const uint8_t>());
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
      // Code 0Fh aborts: a running test is logged as aborted by command, and with none running the
      // command still succeeds.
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
      // The short test takes 2 minutes. The extended one takes the minutes in controller bytes
      // 316–317, or 10 when they are zero.
      const int64_t duration =
          (stc == 1 ? 2 : std::max<uint32_t>(1, extendedMinutes ? extendedMinutes : 10)) * 60000ll;
      st.SelfTestType = static_cast<uint8_t>(stc);
      st.SelfTestStartMs = now;
      st.SelfTestEndMs = now + duration;
      st.SelfTestFailMs = 0;
      // The extended test reads every block and stops at the first unreadable one.
      if (stc == 2) {
        if (auto bad = Drive.Medium.FirstBad(0, Drive.Sectors)) {
          const auto share =
              static_cast<long double>(*bad) / static_cast<long double>(Drive.Sectors);
          // Failure is timed by how far into the medium the bad block lies: 1000 sectors, first
          // bad at 250 and 600000 ms give now + 150000. max(1) keeps the time nonzero, since 0
          // means no failure.
          st.SelfTestFailMs = now + std::max<int64_t>(1, static_cast<int64_t>(share * duration));
        }
      }
      return 0;
    }
    case 0x0A: {  // GET FEATURES
      if ((c.Cdw[0] & 0xFF) != 0x04) return kNVMeInvalidField;
      // Only feature 04h is served; bytes 266–267 of the controller data are returned when
      // nonzero.
      const uint16_t warning =
          static_cast<uint16_t>(nvme.Controller[266] | nvme.Controller[267] << 8);
      result = warning ? warning : 0x0157;  // the over-temperature threshold, kelvin
      return 0;
    }
    default:
      return kNVMeInvalidOpcode;
  }
}

}  // namespace kd
