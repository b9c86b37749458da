/*
 * Plays a SCSI target. Scsi dispatches each CDB by opcode after checking its length, hands bridge
 * opcodes and ATA PASS-THROUGH to the ATA side, and answers the rest from the drive description
 * and TSimState. Every answer is a TSCSIResult built by Good or FixedSense, and every data-in copy
 * goes through DataIn, which respects the direction, the host buffer and the allocation length.
 * ModeSense and ModeSelect share PageFor, so caching bits changed by MODE SELECT are what later
 * MODE SENSE reports. ReadVerify consults the medium's bad blocks and reports a delay through its
 * out-parameter.
 */
#include "sim/SimDeviceImpl.h"

#include <algorithm>
#include <cstring>

#include "foundation/ByteOrder.h"

namespace kd {

namespace sim {

// Status GOOD with no sense data; Transferred counts the bytes moved.
TSCSIResult Good(uint32_t transferred) {
  TSCSIResult r;
  r.Status = kStatusGood;
  r.Transferred = transferred;
  return r;
}

// Fixed-format sense data (response code 70h, 18 bytes). `info` goes into the information
// field with the VALID bit; `fieldByte` >= 0 adds a sense-key specific field pointer to the CDB
// byte (or, with `inParameters`, the parameter list byte) that is wrong.
TSCSIResult FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint32_t> info,
                       int fieldByte, bool inParameters, uint32_t transferred) {
  TSCSIResult r;
  r.Status = kStatusCheckCondition;
  r.SenseLength = 18;
  auto& s = r.Sense;
  // 0xF0 is response code 70h with the VALID bit set, marking bytes 3–6 (big-endian) as holding
  // info.
  s[0] = info ? 0xF0 : 0x70;
  s[2] = key;
  if (info) {
    s[3] = static_cast<uint8_t>(*info >> 24);
    s[4] = static_cast<uint8_t>(*info >> 16);
    s[5] = static_cast<uint8_t>(*info >> 8);
    s[6] = static_cast<uint8_t>(*info);
  }
  // Additional sense length: 8 + 10 gives 18 bytes in all.
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  if (fieldByte >= 0) {
    // InvalidField(2) gives 0xC0 0x00 0x02: SKSV set, C/D set for a CDB byte, pointer 2. A
    // parameter-list byte leaves C/D clear.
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

// Copies a data-in answer into the caller's buffer: no more than the allocation length, the
// buffer and the answer allow, and nothing unless the transfer goes to the host.
uint32_t DataIn(std::span<uint8_t> data, TDataDirection direction, std::span<const uint8_t> answer,
                size_t allocation) {
  // Commands that do not send data to the host move nothing. With a 512-byte buffer, a 36-byte
  // answer and allocation 255, 36 bytes are copied.
  if (direction != ddFromDevice) return 0;
  const size_t n = std::min({data.size(), answer.size(), allocation});
  if (n) std::memcpy(data.data(), answer.data(), n);
  return static_cast<uint32_t>(n);
}

}  // namespace sim

TSCSIResult TSimDevice::TImpl::Scsi(std::span<const uint8_t> cdb, TDataDirection dir,
                                    std::span<uint8_t> data, TSimState& st, int64_t now,
                                    uint64_t& delay) const {
  const uint8_t op = cdb[0];
  // Only an ATA drive behind a non-SAT bridge takes this route; otherwise the opcode is dispatched
  // below like any other.
  if (Drive.Ata && Drive.Bridge != TSimBridge::None && Drive.Bridge != TSimBridge::SAT &&
      op == BridgeOpcode())
    return Bridge(cdb, dir, data, st, now, delay);
  // A CDB shorter than its command's size is answered with an invalid field at byte 0, before any
  // byte past its end is read.
  auto needs = [&](size_t length) { return cdb.size() >= length; };
  switch (op) {
    case 0x00:  // TEST UNIT READY
      return needs(6) ? Good() : InvalidField(0);
    case 0x03: {  // REQUEST SENSE: nothing pending
      if (!needs(6)) return InvalidField(0);
      // Fixed format with NO SENSE, since nothing is pending; byte 4 gives the allocation length.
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
      // The last LBA is clamped to FFFFFFFFh when it does not fit, which tells the host to use
      // READ CAPACITY(16).
      PutBE32(answer, 0, static_cast<uint32_t>(std::min<uint64_t>(Drive.Sectors - 1, 0xFFFFFFFF)));
      PutBE32(answer, 4, Drive.BlockSize);
      return Good(DataIn(data, dir, answer, answer.size()));
    }
    case 0x9E: {  // SERVICE ACTION IN(16): READ CAPACITY(16)
      if (!needs(16)) return InvalidField(0);
      // Service action 10h is the only one served; the allocation length comes from bytes 10–13.
      if ((cdb[1] & 0x1F) != 0x10) return InvalidField(1);
      std::vector<uint8_t> answer(32, 0);
      const uint64_t last = Drive.Sectors - 1;
      PutBE32(answer, 0, static_cast<uint32_t>(last >> 32));
      PutBE32(answer, 4, static_cast<uint32_t>(last));
      PutBE32(answer, 8, Drive.BlockSize);
      return Good(DataIn(data, dir, answer, GetBE32(cdb, 10)));
    }
    case 0x28:  // READ(10)
    case 0x2F:  // VERIFY(10)
      return needs(10) ? ReadVerify(cdb, dir, data, st, now, delay) : InvalidField(0);
    case 0x88:  // READ(16)
    case 0x8F:  // VERIFY(16)
      return needs(16) ? ReadVerify(cdb, dir, data, st, now, delay) : InvalidField(0);
    case 0x35:  // SYNCHRONIZE CACHE(10)
      return needs(10) ? Good() : InvalidField(0);
    case 0x4D:  // LOG SENSE: SCSI targets that keep log pages
      // Drives on an ATA controller, or with no log pages, treat the opcode as unknown.
      if (Drive.OnAtaController() || Drive.LogPages.empty()) return InvalidOpcode();
      return needs(10) ? LogSense(cdb, dir, data) : InvalidField(0);
    case 0xA1:  // ATA PASS-THROUGH(12)
      // Where AnswersSat refuses, pass-through is an unknown opcode, as on a plain SCSI drive.
      if (!AnswersSat()) return InvalidOpcode();
      return needs(12) ? PassThrough(cdb, false, dir, data, st, now, delay) : InvalidField(0);
    case 0x85:  // ATA PASS-THROUGH(16)
      if (!AnswersSat()) return InvalidOpcode();
      return needs(16) ? PassThrough(cdb, true, dir, data, st, now, delay) : InvalidField(0);
    default:
      return InvalidOpcode();
  }
}

TSCSIResult TSimDevice::TImpl::Inquiry(std::span<const uint8_t> cdb, TDataDirection dir,
                                       std::span<uint8_t> data) const {
  // The allocation length is bytes 3–4. With EVPD clear, a nonzero page code is an invalid field.
  const size_t allocation = GetBE16(cdb, 3);
  if (cdb[1] & 0x02) return InvalidField(1);  // CmdDt
  if (!(cdb[1] & 0x01)) {
    if (cdb[2] != 0) return InvalidField(2);
    return Good(DataIn(data, dir, Drive.Inquiry, allocation));
  }
  std::vector<uint8_t> page;
  switch (cdb[2]) {
    case 0x00:  // supported VPD pages
      // Page length 2, listing 00h and 80h, the only pages built here.
      page = {0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
      break;
    case 0x80: {  // unit serial number
      // The page length is the serial size in one byte; the serial follows as stored.
      page = {0x00, 0x80, 0x00, static_cast<uint8_t>(Drive.Serial.size())};
      page.insert(page.end(), Drive.Serial.begin(), Drive.Serial.end());
      break;
    }
    default:
      return InvalidField(2);
  }
  return Good(DataIn(data, dir, page, allocation));
}

std::vector<uint8_t> TSimDevice::TImpl::PageFor(uint8_t code, int control,
                                                const TSimState& st) const {
  // at() needs the code to exist; both callers check it first.
  std::vector<uint8_t> page = Drive.ModePages.at(code);
  // Page control values: 0 current, 1 changeable, 2 default, 3 saved.
  if (control == 1) {  // changeable values
    for (size_t i = 2; i < page.size(); ++i) page[i] = 0;
    // On the caching page only the bits in CachingMask may change; every other byte past the
    // 2-byte header reads as unchangeable.
    if (code == 0x08 && page.size() > 2) page[2] = CachingMask();
    return page;
  }
  // Default values come straight from the stored page. Current and saved values replace WCE (bit
  // 2) and RCD (bit 0) of byte 2 with the state's flags and keep byte 2's other bits.
  if (code == 0x08 && page.size() > 2 && control != 2) {
    const bool wce = control == 3 ? st.SavedWriteCache : st.WriteCache;
    const bool rcd = control == 3 ? st.SavedReadCacheDisabled : st.ReadCacheDisabled;
    page[2] = static_cast<uint8_t>((page[2] & ~0x05) | (wce ? 0x04 : 0) | (rcd ? 0x01 : 0));
  }
  return page;
}

TSCSIResult TSimDevice::TImpl::ModeSense(std::span<const uint8_t> cdb, bool ten, TDataDirection dir,
                                         std::span<uint8_t> data, const TSimState& st) const {
  const bool dbd = cdb[1] & 0x08;
  const int control = cdb[2] >> 6;
  const uint8_t code = cdb[2] & 0x3F;
  const uint8_t subpage = cdb[3];
  // ATA drives keep no saved pages, so asking for saved values gets SAVING PARAMETERS NOT
  // SUPPORTED.
  if (control == 3 && Drive.Ata) return FixedSense(skIllegalRequest, kAscSavingNotSupported, 0);
  // Subpages are refused except 3Fh/FFh, which asks for every page and subpage and is served like
  // 3Fh.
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
    // The mode data length excludes its own field: two bytes here, one in the 6-byte form. With no
    // DBD and 20 bytes of pages, MODE SENSE(6) reports 4 + 8 + 20 - 1 = 31; the 6-byte form clamps
    // at 255.
    PutBE16(answer, 0, static_cast<uint32_t>(answer.size() + pages.size() - 2));
    PutBE16(answer, 6, static_cast<uint32_t>(descriptor));
  } else {
    answer[0] = static_cast<uint8_t>(std::min<size_t>(255, answer.size() + pages.size() - 1));
    answer[3] = static_cast<uint8_t>(descriptor);
  }
  if (descriptor) {
    const uint32_t blocks =
        Drive.OnAtaController()
            ? 0
            : static_cast<uint32_t>(std::min<uint64_t>(Drive.Sectors, 0xFFFFFFFF));
    PutBE32(answer, header, blocks);
    // The block length sits in the low 24 bits of the second word, whose top byte stays 0.
    PutBE32(answer, header + 4, Drive.BlockSize & 0x00FFFFFF);  // density code 0
  }
  answer.insert(answer.end(), pages.begin(), pages.end());
  // Allocation is bytes 7–8 in the 10-byte form and byte 4 in the 6-byte form. The answer is built
  // whole and then cut by DataIn.
  const size_t allocation = ten ? GetBE16(cdb, 7) : cdb[4];
  return Good(DataIn(data, dir, answer, allocation));
}

TSCSIResult TSimDevice::TImpl::ModeSelect(std::span<const uint8_t> cdb, bool ten,
                                          TDataDirection dir, std::span<uint8_t> data,
                                          TSimState& st) const {
  const bool pageFormat = cdb[1] & 0x10;
  const bool save = cdb[1] & 0x01;
  // Only page-format parameter lists are accepted.
  if (!pageFormat) return InvalidField(1);
  if (save && Drive.Ata) return InvalidField(1);  // ATA drives keep no saved pages
  const size_t length = ten ? GetBE16(cdb, 7) : cdb[4];
  // A zero parameter list length changes nothing and succeeds with no transfer.
  if (length == 0) return Good();
  // The list must come from the host and fit wholly in the buffer.
  if (dir != ddToDevice || data.size() < length)
    return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
  const std::span<const uint8_t> list(data.data(), length);
  const size_t header = ten ? 8 : 4;
  if (length < header) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
  const size_t dataLength = ten ? GetBE16(list, 0) : list[0];
  // The mode data length is reserved here, so a nonzero value is reported at header byte 0.
  if (dataLength != 0) return InvalidParameter(0);  // reserved in MODE SELECT
  const size_t descriptors = ten ? GetBE16(list, 6) : list[3];
  // At most one 8-byte block descriptor is allowed, and its contents are skipped unchecked.
  if (descriptors != 0 && descriptors != 8) return InvalidParameter(ten ? 6 : 3);
  if (header + descriptors > length)
    return FixedSense(skIllegalRequest, kAscParameterListLength, 0);

  // Check every page before changing anything: a list is taken whole or not at all.
  struct TChange {
    bool Wce, Rcd;
  };
  std::optional<TChange> caching;
  size_t at = header + descriptors;
  // Pages follow back to back. Each must lie wholly within the list, or the list length is
  // reported as wrong.
  while (at < length) {
    if (length - at < 2) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
    const uint8_t code = list[at] & 0x3F;
    if (list[at] & 0x40) return InvalidParameter(static_cast<int>(at));  // subpage format
    const size_t pageLength = static_cast<size_t>(list[at + 1]) + 2;
    if (pageLength > length - at) return FixedSense(skIllegalRequest, kAscParameterListLength, 0);
    auto it = Drive.ModePages.find(code);
    if (it == Drive.ModePages.end()) return InvalidParameter(static_cast<int>(at));
    // The page length must equal the stored page's; otherwise the length byte is reported.
    if (it->second.size() != pageLength) return InvalidParameter(static_cast<int>(at + 1));
    const std::vector<uint8_t> current = PageFor(code, 0, st);
    const std::vector<uint8_t> changeable = PageFor(code, 1, st);
    // A byte may differ from its current value only in bits the changeable page allows. The first
    // offending byte is reported by its offset in the list.
    for (size_t i = 2; i < pageLength; ++i)
      if ((list[at + i] ^ current[i]) & ~changeable[i])
        return InvalidParameter(static_cast<int>(at + i));
    // Only caching-page bits are recorded; if the page appears twice, the last copy wins.
    if (code == 0x08 && pageLength > 2)
      caching = TChange{(list[at + 2] & 0x04) != 0, (list[at + 2] & 0x01) != 0};
    at += pageLength;
  }
  // The state changes only after every page has passed. With SP set, the saved copies change too.
  if (caching) {
    st.WriteCache = caching->Wce;
    st.ReadCacheDisabled = caching->Rcd;
    if (save) {
      st.SavedWriteCache = caching->Wce;
      st.SavedReadCacheDisabled = caching->Rcd;
    }
  }
  // Reports the whole list as transferred.
  return Good(static_cast<uint32_t>(length));
}

TSCSIResult TSimDevice::TImpl::LogSense(std::span<const uint8_t> cdb, TDataDirection dir,
                                        std::span<uint8_t> data) const {
  // Byte 2's page control bits are ignored; only its page code is used.
  if (cdb[1] & 0x03) return InvalidField(1);  // no saving of parameters, no PPC
  const uint8_t code = cdb[2] & 0x3F;
  if (cdb[3] != 0) return InvalidField(3);
  const size_t allocation = GetBE16(cdb, 7);
  // Page 00h is built unless the drive supplies its own. With pages 02h and 2Fh kept in that
  // order, it reads 00 00 00 03 00 02 2F, with length 3.
  if (code == 0x00 && !Drive.LogPages.count(0x00)) {
    // The supported pages: page 00h itself and every page the drive keeps.
    std::vector<uint8_t> page{0x00, 0x00, 0x00, 0x00, 0x00};
    for (const auto& [c, p] : Drive.LogPages) page.push_back(c);
    PutBE16(page, 2, static_cast<uint32_t>(page.size() - 4));
    return Good(DataIn(data, dir, page, allocation));
  }
  auto it = Drive.LogPages.find(code);
  if (it == Drive.LogPages.end()) return InvalidField(2);
  return Good(DataIn(data, dir, it->second, allocation));
}

// READ(10), VERIFY(10), READ(16) and VERIFY(16) over the medium.
TSCSIResult TSimDevice::TImpl::ReadVerify(std::span<const uint8_t> cdb, TDataDirection dir,
                                          std::span<uint8_t> data, TSimState& st, int64_t now,
                                          uint64_t& delay) const {
  const bool read = cdb[0] == 0x28 || cdb[0] == 0x88;
  const bool sixteen = cdb[0] == 0x88 || cdb[0] == 0x8F;
  // BYTCHK bits set on VERIFY are refused.
  if (!read && (cdb[1] & 0x06)) return InvalidField(1);  // byte compare is not simulated
  // The 16-byte forms carry an 8-byte LBA at bytes 2–9 and a 4-byte count at 10–13. The 10-byte
  // forms carry a 4-byte LBA at 2–5 and a 2-byte count at 7–8.
  const uint64_t lba =
      sixteen ? (uint64_t{GetBE32(cdb, 2)} << 32) | GetBE32(cdb, 6) : uint64_t{GetBE32(cdb, 2)};
  const uint64_t count = sixteen ? GetBE32(cdb, 10) : GetBE16(cdb, 7);
  // A count of 0 is allowed at any LBA up to Sectors and touches no medium.
  if (lba + count > Drive.Sectors || (count == 0 && lba > Drive.Sectors))
    return FixedSense(skIllegalRequest, kAscLbaOutOfRange, 0);
  if (count == 0) return Good();
  // ATA drives record the media access in the state before the blocks are examined.
  if (Drive.Ata) MediaAccess(st, now);
  uint64_t good = count;
  const auto bad = Drive.Medium.FirstBad(lba, count);
  // Only the blocks before the first bad one count. LBA 100, count 8 and a bad block at 103 give 3
  // good blocks, their delay and, with 512-byte blocks, 1536 zeroed bytes.
  if (bad) good = *bad - lba;
  delay = Drive.Medium.DelayMicroseconds(lba, good, Drive.BlockSize);
  uint32_t moved = 0;
  if (read && dir == ddFromDevice) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), good * Drive.BlockSize));
    if (n) std::memset(data.data(), 0, n);
    moved = static_cast<uint32_t>(n);
  }
  // The failing LBA goes into the information field (low 32 bits), and the bytes already moved are
  // reported as transferred.
  if (bad)
    return FixedSense(skMediumError, kAscUnrecoveredRead, 0x00, static_cast<uint32_t>(*bad), -1,
                      false, moved);
  return Good(moved);
}

}  // namespace kd
