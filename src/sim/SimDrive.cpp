/*
 * Loads the simulated drives of a simulation folder into TSimDrive records. Scan resolves the
 * folder, lists its NAME.blob files and subfolders in name order and calls LoadSimDrive on each,
 * keeping either the loaded drive or the error text. LoadSimDrive reads either a tagged blob of
 * ATA sectors plus an optional NAME.medium, or a folder holding drive.ini and per-drive data
 * files. CompleteDrive then fills in and cross-checks what the files leave open: capacity, block
 * size, names, INQUIRY data and default mode pages. Every check raises EKDError, and each layer
 * adds its file or drive name as context.
 */
#include "sim/SimDrive.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/KDError.h"
#include "sim/SimAtaWords.h"
#include "sim/SimIniFile.h"

namespace kd {

namespace {

// Limit for any file read through ReadAllFd: 1 MiB. A larger file is refused before any buffer is
// allocated, so a stray huge file in a drive folder is never read whole.
constexpr size_t kMaxDataFile = 1 << 20;  // no file of a drive is anywhere near this

// ---- small helpers

class TFd {
 public:
  // Owns one descriptor and closes it on destruction and when Reset replaces it; -1 means empty.
  // Copying is deleted so that two owners never close the same descriptor.
  explicit TFd(int fd = -1) : Fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  int Get() const { return Fd_; }
  // Closes the descriptor held so far before taking the new one; Reset(-1) just releases it.
  void Reset(int fd) {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = fd;
  }

 private:
  int Fd_;
};

// An empty tail always matches. Example: ("Disk.blob", ".blob") is true, while ("blob", ".blob")
// is false because the text is shorter than the tail.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Reads a whole regular file with pread from offset 0, so the descriptor's own file position is
// neither used nor moved. `what` prefixes every error. The size comes from fstat, and devices,
// FIFOs and folders are refused before any read.
std::vector<uint8_t> ReadAllFd(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EKDError(what + ": " + SystemErrorText(errno));
  if (!S_ISREG(st.st_mode)) throw EKDError(what + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxDataFile)
    throw EKDError(Format("%s: %lld bytes is too large for a drive's data", what.c_str(),
                          static_cast<long long>(st.st_size)));
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // pread may return fewer bytes than asked; the loop continues from `done` and retries when a
  // signal interrupts the call.
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EKDError(what + ": " + SystemErrorText(errno));
    }
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<size_t>(n);
  }
  // Cuts the buffer to what was actually read when the file shrank; bytes added after fstat are
  // not read.
  bytes.resize(done);
  return bytes;
}

// Reads `name` relative to `dirFd`; nullopt when it does not exist and `optional` is set.
std::optional<std::vector<uint8_t>> ReadFileAt(int dirFd, const std::string& name, bool optional) {
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO, which ReadAllFd then rejects
  // as not a regular file. O_NOCTTY keeps a terminal from becoming the controlling terminal.
  TFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) {
    // Only a missing file counts as absent. Any other open error still raises, and a folder in its
    // place is refused by ReadAllFd.
    if (optional && errno == ENOENT) return std::nullopt;
    throw EKDError(name + ": " + SystemErrorText(errno));
  }
  return ReadAllFd(fd.Get(), name);
}

// A view into `bytes` without a copy; it stays valid only while the vector lives and is not
// resized.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Requires a data file of exactly one 512-byte sector, such as identify.bin, and copies it into a
// fixed sector array.
TSimSector ToSector(const std::vector<uint8_t>& bytes, const char* what) {
  if (bytes.size() != 512)
    throw EKDError(Format("%s: %zu bytes, a sector has 512", what, bytes.size()));
  TSimSector sector;
  std::copy(bytes.begin(), bytes.end(), sector.begin());
  return sector;
}

// Pads with spaces or cuts to exactly `width` characters: ("ATA", 8) gives "ATA" followed by five
// spaces, and a 20-character serial at width 16 loses its last 4.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The caller must keep at + width within `out`; the text is padded or cut to exactly `width` bytes
// first.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t width) {
  const std::string padded = Padded(text, width);
  std::copy(padded.begin(), padded.end(), out.begin() + static_cast<ptrdiff_t>(at));
}

// Reads `count` bytes from `first` as text, turning each byte outside printable ASCII into a
// space, stopping at the end of `data` and trimming spaces at both ends. A field of only spaces or
// zero bytes yields an empty string.
std::string TrimmedField(std::span<const uint8_t> data, size_t first, size_t count) {
  std::string text;
  for (size_t i = first; i < first + count && i < data.size(); ++i)
    text += (data[i] < 32 || data[i] > 126) ? ' ' : static_cast<char>(data[i]);
  const auto a = text.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// ---- [MEDIUM] and [VOLUME...] sections

// "<first>-<last>" with both ends decimal or 0x-hexadecimal.
TSimLbaRange ParseRange(const TSimIniKey& key, std::string_view text) {
  // Only the first dash separates the ends; text without a dash is rejected with the key's line.
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos)
    throw EKDError(Format("line %d: %s: \"%.*s\" is not <first>-<last>", key.Line, key.Key.c_str(),
                          static_cast<int>(text.size()), text.data()));
  // Each end is trimmed of spaces and parsed under the original key's name and line, so errors
  // point at the ini line. Example: "0x10 - 0x1F" gives 16 and 31.
  auto number = [&](std::string_view part) {
    TSimIniKey k{key.Key, std::string(part), key.Line};
    while (!k.Value.empty() && k.Value.front() == ' ') k.Value.erase(0, 1);
    while (!k.Value.empty() && k.Value.back() == ' ') k.Value.pop_back();
    return SimIniUnsigned(k, UINT64_MAX);
  };
  TSimLbaRange range{number(text.substr(0, dash)), number(text.substr(dash + 1))};
  // A one-sector range such as "5-5" is allowed; only a reversed one like "9-3" is rejected.
  if (range.First > range.Last)
    throw EKDError(Format("line %d: %s: range %llu-%llu ends before it begins", key.Line,
                          key.Key.c_str(), static_cast<unsigned long long>(range.First),
                          static_cast<unsigned long long>(range.Last)));
  return range;
}

// Splits at every comma without trimming: "1-2, 5-9" gives "1-2" and " 5-9" (ParseRange trims), an
// empty string gives one empty item, and a trailing comma adds an empty last item.
std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    const size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// Repeated BAD and SLOW keys append to what earlier keys gave, while a repeated MS_PER_BLOCK
// overwrites. Any other key fails the whole section.
void ParseMediumSection(const TSimIniSection& section, TSimMedium& medium) {
  for (const auto& key : section.Keys) {
    if (key.Key == "BAD") {
      for (auto item : SplitList(key.Value)) medium.Bad.push_back(ParseRange(key, item));
    } else if (key.Key == "MS_PER_BLOCK") {
      medium.MsPerBlock = static_cast<uint32_t>(SimIniUnsigned(key, 600000));
    } else if (key.Key == "SLOW") {
      // Each SLOW item is "<first>-<last>:<ms>", e.g. "100-199:250" gives LBAs 100 to 199 a time
      // of 250 in place of MsPerBlock in DelayMicroseconds.
      for (auto item : SplitList(key.Value)) {
        // The colon is found before ParseRange sees the text, so the range part never contains the
        // time.
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos)
          throw EKDError(Format("line %d: SLOW: \"%.*s\" is not <first>-<last>:<ms>", key.Line,
                                static_cast<int>(item.size()), item.data()));
        const TSimLbaRange range = ParseRange(key, item.substr(0, colon));
        std::string_view ms = item.substr(colon + 1);
        while (!ms.empty() && ms.front() == ' ') ms.remove_prefix(1);
        while (!ms.empty() && ms.back() == ' ') ms.remove_suffix(1);
        const TSimIniKey msKey{key.Key, std::string(ms), key.Line};
        medium.Slow.push_back(
            {range.First, range.Last, static_cast<uint32_t>(SimIniUnsigned(msKey, 600000))});
      }
    } else {
      throw EKDError(Format("line %d: unknown key %s in [MEDIUM]", key.Line, key.Key.c_str()));
    }
  }
  // Bad ranges are kept sorted by first LBA. Slow ranges stay in file order, since
  // DelayMicroseconds does not depend on their order.
  std::sort(medium.Bad.begin(), medium.Bad.end(),
            [](const auto& a, const auto& b) { return a.First < b.First; });
}

// A repeated key overwrites the earlier value; any key outside the six known ones fails the
// section.
TSimVolume ParseVolumeSection(const TSimIniSection& section) {
  TSimVolume volume;
  volume.Section = section.Name;
  for (const auto& key : section.Keys) {
    if (key.Key == "MOUNT_POINT")
      volume.MountPoint = key.Value;
    else if (key.Key == "SIZE")
      volume.Size = SimIniUnsigned(key, UINT64_MAX);
    else if (key.Key == "FREE")
      volume.Free = SimIniUnsigned(key, UINT64_MAX);
    else if (key.Key == "LABEL")
      volume.Label = key.Value;
    else if (key.Key == "SERIAL")
      volume.Serial = key.Value;
    else if (key.Key == "FILE_SYSTEM")
      volume.FileSystem = key.Value;
    else
      throw EKDError(Format("line %d: unknown key %s in [%s]", key.Line, key.Key.c_str(),
                            section.Name.c_str()));
  }
  // A volume without MOUNT_POINT is rejected, and FREE may equal SIZE but not exceed it.
  if (volume.MountPoint.empty())
    throw EKDError(Format("line %d: [%s] has no MOUNT_POINT", section.Line, section.Name.c_str()));
  if (volume.Free > volume.Size)
    throw EKDError(
        Format("line %d: [%s] has more FREE than SIZE", section.Line, section.Name.c_str()));
  return volume;
}

// Any name starting with VOLUME counts, e.g. VOLUME, VOLUME1 or VOLUME_DATA, so one file can
// describe several volumes.
bool IsVolumeSection(const std::string& name) {
  return name.rfind("VOLUME", 0) == 0;
}

// The [MEDIUM] and [VOLUME...] sections shared by drive.ini and NAME.medium; any other section
// than `allowed` is an error.
void ParseCommonSections(const TSimIniFile& ini, TSimDrive& drive, std::string_view allowed) {
  // Every [MEDIUM] feeds the same TSimMedium, so a second one adds to the first; each VOLUME
  // section adds one volume in file order. drive.ini passes DRIVE as `allowed`, ParseMediumIni an
  // empty name.
  for (const auto& section : ini.Sections()) {
    if (section.Name == "MEDIUM")
      ParseMediumSection(section, drive.Medium);
    else if (IsVolumeSection(section.Name))
      drive.Volumes.push_back(ParseVolumeSection(section));
    else if (section.Name != allowed)
      throw EKDError(Format("line %d: unknown section [%s]", section.Line, section.Name.c_str()));
  }
}

// ---- pages an ATA drive shows on its SCSI face

std::vector<uint8_t> AtaErrorRecoveryPage() {
  // SCSI Read-Write Error Recovery mode page: code 01h and page length 0Ah after the two header
  // bytes, 12 bytes in all.
  std::vector<uint8_t> page(12, 0);
  page[0] = 0x01;
  page[1] = 0x0A;
  page[2] = 0x80;  // AWRE: the drive reallocates on write by itself
  return page;
}

std::vector<uint8_t> AtaCachingPage(const TSimSector& id) {
  // Caching mode page, code 08h with length 12h, 20 bytes. WCE follows IDENTIFY word 85 bit 5
  // (write cache enabled); DRA is set when word 82 bit 6 says read look-ahead is supported but
  // word 85 bit 6 says it is off.
  std::vector<uint8_t> page(20, 0);
  page[0] = 0x08;
  page[1] = 0x12;
  if (sim::WordBit(id, 85, 5)) page[2] |= 0x04;                               // WCE
  if (sim::WordBit(id, 82, 6) && !sim::WordBit(id, 85, 6)) page[12] |= 0x20;  // DRA
  return page;
}

// Control mode page, code 0Ah with length 0Ah and every field zero.
std::vector<uint8_t> ControlPage() {
  std::vector<uint8_t> page(12, 0);
  page[0] = 0x0A;
  page[1] = 0x0A;
  return page;
}

// Standard INQUIRY data, 96 bytes, with the serial number in the vendor-specific bytes 36-55.
std::vector<uint8_t> BuildInquiry(bool removable, uint8_t version, const std::string& vendor,
                                  const std::string& product, const std::string& revision,
                                  const std::string& serial) {
  // Byte 1 bit 7 marks removable media, byte 2 holds the version and byte 4 the additional length
  // (91, as bytes 5 to 95 follow). Vendor, product and revision fill bytes 8-15, 16-31 and 32-35,
  // space padded. An empty serial leaves bytes 36-55 zero.
  std::vector<uint8_t> data(96, 0);
  data[1] = removable ? 0x80 : 0x00;
  data[2] = version;
  data[3] = 0x02;  // response data format 2
  data[4] = 96 - 5;
  data[7] = 0x02;  // command queuing
  PutText(data, 8, vendor, 8);
  PutText(data, 16, product, 16);
  PutText(data, 32, revision, 4);
  if (!serial.empty()) PutText(data, 36, serial, 20);
  return data;
}

// What the ATA layer of the kernel puts in its INQUIRY product revision: the last four
// characters of the firmware revision, or the first four when those are blank.
std::string AtaInquiryRevision(const TSimSector& id) {
  std::string fw;
  // IDENTIFY words 23 to 26 hold the firmware revision, each word's high byte first, giving 8
  // characters. Example: "AB12CD34" gives "CD34", while "SN04" followed by four spaces has a blank
  // tail and gives "SN04".
  for (unsigned w = 23; w < 27; ++w) {
    const uint16_t v = sim::Word(id, w);
    for (const uint8_t c : {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)})
      fw += (c < 32 || c > 126) ? ' ' : static_cast<char>(c);
  }
  std::string tail = fw.substr(4, 4);
  if (tail == "    ") tail = fw.substr(0, 4);
  return tail;
}

// Trims only spaces at both ends; tabs and other characters stay.
std::string Trimmed(const std::string& text) {
  const auto a = text.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// Upper case only, so "mode_0a.bin" is a malformed page name rather than a second name for page
// 0Ah.
bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "mode_0A.bin" -> 0x0A; nullopt for other names; raises for a malformed page file name.
std::optional<uint8_t> PageFileCode(const std::string& fileName, std::string_view prefix) {
  // Names without the prefix or without the .bin ending are not page files. Names with both must
  // hold exactly two hex digits between them, so "mode_8.bin" or "mode_08h.bin" raise. Example:
  // ("log_2F.bin", "log_") gives 2Fh.
  if (fileName.rfind(prefix, 0) != 0 || !EndsWith(fileName, ".bin")) return std::nullopt;
  const std::string middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - 4);
  if (middle.size() != 2 || !IsUpperHex(middle[0]) || !IsUpperHex(middle[1]))
    throw EKDError(fileName + ": the page code must be two upper-case hexadecimal digits");
  return static_cast<uint8_t>(std::strtoul(middle.c_str(), nullptr, 16));
}

}  // namespace

// ---- names

const char* SimBusName(TSimBus bus) {
  // The same spellings that BUS in drive.ini accepts; a value outside the switch gives an empty
  // string.
  switch (bus) {
    case TSimBus::SATA:
      return "SATA";
    case TSimBus::ATA:
      return "ATA";
    case TSimBus::SCSI:
      return "SCSI";
    case TSimBus::SAS:
      return "SAS";
    case TSimBus::USB:
      return "USB";
    case TSimBus::IEEE1394:
      return "1394";
    case TSimBus::NVMe:
      return "NVME";
  }
  return "";
}

// ParseDriveIni matches BRIDGE against these names case-insensitively, so this table also defines
// the accepted spellings.
const char* SimBridgeName(TSimBridge bridge) {
  switch (bridge) {
    case TSimBridge::None:
      return "none";
    case TSimBridge::SAT:
      return "sat";
    case TSimBridge::Samsung:
      return "samsung";
    case TSimBridge::Logitec:
      return "logitec";
    case TSimBridge::Sunplus:
      return "sunplus";
    case TSimBridge::JMicron:
      return "jmicron";
    case TSimBridge::Cypress:
      return "cypress";
    case TSimBridge::IOData:
      return "iodata";
  }
  return "";
}

// A numeric bus type code per bus; a value outside the switch gives 0.
uint8_t SimBusTypeCode(TSimBus bus) {
  switch (bus) {
    case TSimBus::SATA:
      return 11;
    case TSimBus::ATA:
      return 3;
    case TSimBus::SCSI:
      return 1;
    case TSimBus::SAS:
      return 10;
    case TSimBus::USB:
      return 7;
    case TSimBus::IEEE1394:
      return 4;
    case TSimBus::NVMe:
      return 17;
  }
  return 0;
}

// Maps each bridge to the TDeviceAccessType of the same name; None and any value outside the
// switch give atNone.
TDeviceAccessType SimBridgeAccessType(TSimBridge bridge) {
  switch (bridge) {
    case TSimBridge::None:
      return atNone;
    case TSimBridge::SAT:
      return atSAT;
    case TSimBridge::Samsung:
      return atSamsungSAT;
    case TSimBridge::Logitec:
      return atLogitecSAT;
    case TSimBridge::Sunplus:
      return atSunplusSAT;
    case TSimBridge::JMicron:
      return atJMicronSAT;
    case TSimBridge::Cypress:
      return atCypressSAT;
    case TSimBridge::IOData:
      return atIODataSAT;
  }
  return atNone;
}

// ---- medium

std::optional<uint64_t> TSimMedium::FirstBad(uint64_t lba, uint64_t count) const {
  // Returns the lowest LBA of lba..lba+count-1 that lies in a bad range, or nullopt when none is
  // hit or count is 0. The end is clamped to UINT64_MAX when lba + count - 1 would wrap. Example:
  // lba 10, count 5 and a bad range 12-20 give 12.
  if (count == 0) return std::nullopt;
  const uint64_t last = lba + count - 1 < lba ? UINT64_MAX : lba + count - 1;
  std::optional<uint64_t> first;
  // Every range is checked and the minimum kept, so the result does not depend on the ranges'
  // order.
  for (const auto& r : Bad) {
    if (r.Last < lba || r.First > last) continue;
    const uint64_t hit = std::max(r.First, lba);
    if (!first || hit < *first) first = hit;
  }
  return first;
}

// Returns the time of a command of `count` blocks from `lba` in microseconds, with MsPerBlock and
// each slow range's time taken as milliseconds per 65536 bytes. A zero count, or no base time and
// no slow ranges, costs nothing.
uint64_t TSimMedium::DelayMicroseconds(uint64_t lba, uint64_t count, uint32_t blockSize) const {
  if (count == 0 || (MsPerBlock == 0 && Slow.empty())) return 0;
  const uint64_t last = lba + count - 1 < lba ? UINT64_MAX : lba + count - 1;
  // Sectors of the command inside slow ranges cost their range's time, the rest MsPerBlock.
  // Overlapping slow ranges: the slower one counts, so walk sector runs between boundaries.
  std::vector<uint64_t> cuts{lba};
  // Each overlapping slow range adds its first LBA and the LBA after its last, when these fall
  // inside the command; s.Last + 1 is only taken when s.Last < last, so it cannot wrap.
  for (const auto& s : Slow) {
    if (s.Last < lba || s.First > last) continue;
    if (s.First > lba) cuts.push_back(s.First);
    if (s.Last < last) cuts.push_back(s.Last + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  // Sorting and removing duplicates leaves strictly increasing run starts; each run ends one
  // before the next start, and the final run ends at `last`.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // microseconds = sectors * blockSize * ms * 1000 / 65536, summed in 128-bit arithmetic
  unsigned __int128 total = 0;
  // Example: lba 100, count 50, MsPerBlock 10, blockSize 512 and one slow range 120-129 at 40 give
  // cuts 100, 120 and 130; runs of 20, 10 and 20 sectors sum to 102400000 + 204800000 + 102400000,
  // and dividing by 65536 gives 6250 microseconds.
  for (size_t i = 0; i < cuts.size(); ++i) {
    const uint64_t from = cuts[i];
    const uint64_t to = i + 1 < cuts.size() ? cuts[i + 1] - 1 : last;
    uint32_t ms = MsPerBlock;
    // Any slow range that holds the run's first LBA holds the whole run, so testing `from` alone
    // picks the slowest time for all of it, never below MsPerBlock.
    for (const auto& s : Slow)
      if (s.First <= from && from <= s.Last) ms = std::max(ms, s.Ms);
    // A run below 2^64 sectors times at most 2^16 bytes, a 32-bit time and 1000 stays below 2^123,
    // so the 128-bit sum cannot wrap; the result is clamped to UINT64_MAX.
    total += static_cast<unsigned __int128>(to - from + 1) * blockSize * ms * 1000u;
  }
  total /= 65536;
  return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

// ---- parsers

TSimAtaData ParseDriveBlob(std::span<const uint8_t> bytes) {
  // A blob is a sequence of records: a 4-byte tag, a 4-byte big-endian length, then that many data
  // bytes. IDFY (required), SMDT and SMTH each hold one 512-byte sector; SMST holds a 4-byte
  // big-endian 0 or 1, with 1 meaning a good SMART status. Each known tag may appear once.
  TSimAtaData data;
  bool haveIdentify = false;
  size_t at = 0;
  // Copies the 512 data bytes of a sector record; `from - 8` in the message is the offset of the
  // record's header.
  auto sectorOf = [&](const char* tag, size_t length, size_t from) {
    if (length != 512)
      throw EKDError(Format("record %s at offset %zu holds %zu bytes, a sector has 512", tag,
                            from - 8, length));
    TSimSector sector;
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(from), 512, sector.begin());
    return sector;
  };
  while (at < bytes.size()) {
    // A tail of 1 to 7 bytes cannot hold a header and raises; an empty blob skips the loop and
    // fails for lacking IDFY.
    if (bytes.size() - at < 8)
      throw EKDError(
          Format("%zu bytes at offset %zu are too few for a record header", bytes.size() - at, at));
    // Non-printable tag bytes become '?' so messages stay readable; the known tags are compared
    // against this same text.
    char tag[5] = {0};
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = bytes[at + static_cast<size_t>(i)];
      tag[i] = (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    const size_t length = (static_cast<size_t>(bytes[at + 4]) << 24) |
                          (static_cast<size_t>(bytes[at + 5]) << 16) |
                          (static_cast<size_t>(bytes[at + 6]) << 8) | bytes[at + 7];
    const size_t from = at + 8;
    // Comparing against the bytes left avoids computing from + length, which could overflow.
    // Example: a header at offset 0 announcing 512 bytes in a 300-byte blob is refused with 292
    // left.
    if (length > bytes.size() - from)
      throw EKDError(
          Format("record %s at offset %zu runs past the end of the blob (%zu bytes "
                 "announced, %zu left)",
                 tag, at, length, bytes.size() - from));
    const std::string_view name(tag, 4);
    auto once = [&](bool seen) {
      if (seen) throw EKDError(Format("record %s appears twice", tag));
    };
    if (name == "IDFY") {
      once(haveIdentify);
      data.Identify = sectorOf(tag, length, from);
      haveIdentify = true;
    } else if (name == "SMDT") {
      once(data.SmartData.has_value());
      data.SmartData = sectorOf(tag, length, from);
    } else if (name == "SMTH") {
      once(data.SmartThresholds.has_value());
      data.SmartThresholds = sectorOf(tag, length, from);
    } else if (name == "SMST") {
      once(data.SmartStatusGood.has_value());
      if (length != 4)
        throw EKDError(Format("record SMST at offset %zu holds %zu bytes, not 4", at, length));
      const uint32_t v = (static_cast<uint32_t>(bytes[from]) << 24) |
                         (static_cast<uint32_t>(bytes[from + 1]) << 16) |
                         (static_cast<uint32_t>(bytes[from + 2]) << 8) | bytes[from + 3];
      if (v > 1) throw EKDError(Format("record SMST holds %u, not 0 or 1", v));
      data.SmartStatusGood = v == 1;
    }  // other tags belong to other tools and are skipped
    // Every record, known or not, is stepped over by its length, so a blob may carry other tags in
    // any order.
    at = from + length;
  }
  if (!haveIdentify) throw EKDError("the blob has no IDFY record");
  return data;
}

// The sections are checked first, so MEDIUM and VOLUME errors surface before DRIVE key errors.
// Then each DRIVE key is applied in file order, a repeated key overriding the earlier value.
void ParseDriveIni(std::string_view text, TSimDrive& drive) {
  const TSimIniFile ini = TSimIniFile::Parse(text);
  const TSimIniSection* section = ini.Find("DRIVE");
  if (!section) throw EKDError("drive.ini has no [DRIVE] section");
  ParseCommonSections(ini, drive, "DRIVE");
  bool haveBus = false;
  for (const auto& key : section->Keys) {
    const std::string& v = key.Value;
    if (key.Key == "BUS") {
      static const std::pair<const char*, TSimBus> kBuses[] = {
          {"SATA", TSimBus::SATA}, {"ATA", TSimBus::ATA}, {"SCSI", TSimBus::SCSI},
          {"SAS", TSimBus::SAS},   {"USB", TSimBus::USB}, {"1394", TSimBus::IEEE1394},
          {"NVME", TSimBus::NVMe}};
      bool found = false;
      // Case-insensitive, so "sata" and "Sata" both select SATA.
      for (const auto& [n, b] : kBuses)
        if (strcasecmp(v.c_str(), n) == 0) drive.Bus = b, found = true;
      if (!found)
        throw EKDError(Format("line %d: BUS: \"%s\" is none of SATA, ATA, SCSI, SAS, USB, 1394, NVME",
                              key.Line, v.c_str()));
      haveBus = true;
    } else if (key.Key == "BRIDGE") {
      bool found = false;
      // Walks the bridge values by number from None to IOData and compares each with its
      // SimBridgeName.
      for (int b = 0; b <= static_cast<int>(TSimBridge::IOData); ++b)
        if (strcasecmp(v.c_str(), SimBridgeName(static_cast<TSimBridge>(b))) == 0)
          drive.Bridge = static_cast<TSimBridge>(b), found = true;
      if (!found)
        throw EKDError(
            Format("line %d: BRIDGE: \"%s\" is none of none, sat, samsung, logitec, "
                   "sunplus, jmicron, cypress, iodata",
                   key.Line, v.c_str()));
    } else if (key.Key == "VENDOR") {
      drive.Vendor = v;
    } else if (key.Key == "PRODUCT") {
      drive.Product = v;
    } else if (key.Key == "REVISION") {
      drive.Revision = v;
    } else if (key.Key == "SERIAL") {
      drive.Serial = v;
    } else if (key.Key == "SECTORS") {
      drive.Sectors = SimIniUnsigned(key, UINT64_MAX);
      // 0 is refused here because elsewhere a zero Sectors means not set and is filled from
      // IDENTIFY or NVMe data.
      if (drive.Sectors == 0) throw EKDError(Format("line %d: SECTORS must not be 0", key.Line));
    } else if (key.Key == "BLOCK_SIZE") {
      const uint64_t size = SimIniUnsigned(key, 65536);
      // Power-of-two test: 4096 & 4095 is 0 and passes, 1000 & 999 is not; 65536 is the limit
      // handed to SimIniUnsigned.
      if (size < 512 || (size & (size - 1)) != 0)
        throw EKDError(
            Format("line %d: BLOCK_SIZE must be a power of two from 512 to 65536", key.Line));
      drive.BlockSize = static_cast<uint32_t>(size);
    } else if (key.Key == "USB_VENDOR_ID") {
      drive.UsbVendorId = static_cast<uint16_t>(SimIniUnsigned(key, 0xFFFF));
    } else if (key.Key == "USB_PRODUCT_ID") {
      drive.UsbProductId = static_cast<uint16_t>(SimIniUnsigned(key, 0xFFFF));
    } else if (key.Key == "USB_MANUFACTURER") {
      drive.UsbManufacturer = v;
    } else if (key.Key == "USB_PRODUCT") {
      drive.UsbProduct = v;
    } else if (key.Key == "USB_SERIAL") {
      drive.UsbSerial = v;
    } else if (key.Key == "USB_MAX_PACKET_SIZE") {
      // wMaxPacketSize of a bulk endpoint: at most 1024 bytes.
      drive.UsbMaxPacketSize = static_cast<uint16_t>(SimIniUnsigned(key, 1024));
    } else {
      throw EKDError(Format("line %d: unknown key %s in [DRIVE]", key.Line, key.Key.c_str()));
    }
  }
  // BUS has no default. BRIDGE is only taken by buses that are neither NVME nor on the ATA
  // controller, such as USB or SCSI.
  if (!haveBus) throw EKDError("[DRIVE] has no BUS");
  if (drive.Bus == TSimBus::NVMe && drive.Bridge != TSimBridge::None)
    throw EKDError("BUS NVME takes no BRIDGE");
  if (drive.OnAtaController() && drive.Bridge != TSimBridge::None)
    throw EKDError(Format("BUS %s is the machine's own ATA controller and takes no BRIDGE",
                          SimBusName(drive.Bus)));
}

// Passes an empty name as the allowed section, so any named section other than MEDIUM and VOLUME
// raises.
void ParseMediumIni(std::string_view text, TSimDrive& drive) {
  ParseCommonSections(TSimIniFile::Parse(text), drive, "");
}

// Checks a mode_XX.bin file against its name: the code must be at most 3Eh, byte 0's low six bits
// must equal it, the subpage bit 40h must be clear, and byte 1 must be the size minus 2. Example:
// a 20-byte caching page needs byte 0 = 08h and byte 1 = 12h.
void CheckModePage(uint8_t code, std::span<const uint8_t> page) {
  if (code > 0x3E) throw EKDError(Format("mode page %02Xh is no page code", code));
  if (page.size() < 2) throw EKDError(Format("mode page %02Xh: %zu bytes", code, page.size()));
  if ((page[0] & 0x3F) != code)
    throw EKDError(Format("mode page %02Xh: the page holds page code %02Xh", code, page[0] & 0x3F));
  if (page[0] & 0x40) throw EKDError(Format("mode page %02Xh: subpages are not simulated", code));
  if (static_cast<size_t>(page[1]) + 2 != page.size())
    throw EKDError(Format("mode page %02Xh: the page length byte says %u bytes, the file has %zu",
                          code, page[1] + 2u, page.size()));
}

// Checks a log_XX.bin file: a 4-byte header whose page code equals the file name's, no subpage
// bit, and a big-endian page length in bytes 2-3 equal to the size minus 4.
void CheckLogPage(uint8_t code, std::span<const uint8_t> page) {
  if (code > 0x3F) throw EKDError(Format("log page %02Xh is no page code", code));
  if (page.size() < 4)
    throw EKDError(
        Format("log page %02Xh: %zu bytes, less than the page header", code, page.size()));
  if ((page[0] & 0x3F) != code)
    throw EKDError(Format("log page %02Xh: the page holds page code %02Xh", code, page[0] & 0x3F));
  if (page[0] & 0x40) throw EKDError(Format("log page %02Xh: subpages are not simulated", code));
  const size_t length = (static_cast<size_t>(page[2]) << 8) | page[3];
  if (length + 4 != page.size())
    throw EKDError(Format("log page %02Xh: the page length says %zu bytes, the file has %zu", code,
                          length + 4, page.size()));
  // Parameters must tile the page exactly, or a reader walking them would run off its end.
  size_t at = 4;
  // Each parameter has a 4-byte header with its data length in byte 3. Example: a 12-byte page
  // with length 8 holds one parameter whose byte 7 is 4; the walk goes from 4 to 12 and stops
  // exactly at the end.
  while (at < page.size()) {
    if (page.size() - at < 4 || page[at + 3] > page.size() - at - 4)
      throw EKDError(
          Format("log page %02Xh: the parameter at offset %zu runs past the page", code, at));
    at += 4 + page[at + 3];
  }
}

// inquiry.bin must be 36 to 255 bytes with byte 4 equal to the size minus 5, e.g. 91 for 96 bytes.
void CheckInquiry(std::span<const uint8_t> data) {
  if (data.size() < 36 || data.size() > 255)
    throw EKDError(
        Format("inquiry.bin: %zu bytes, standard INQUIRY data has 36 to 255", data.size()));
  if (static_cast<size_t>(data[4]) + 5 != data.size())
    throw EKDError(Format("inquiry.bin: the additional length says %u bytes, the file has %zu",
                          data[4] + 5u, data.size()));
}

namespace {

// Little-endian 64-bit value; the caller must have 8 bytes at `at`.
uint64_t LE64At(std::span<const uint8_t> d, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{d[at + i]} << (8 * i);
  return v;
}

// An NVMe drive: everything it reports comes from its Identify data.
void CompleteNVMeDrive(TSimDrive& drive) {
  if (!drive.Nvme) throw EKDError("BUS NVME needs nvme_identify_controller.bin");
  if (drive.Ata) throw EKDError("BUS NVME takes no identify.bin");
  if (!drive.Inquiry.empty() || !drive.ModePages.empty() || !drive.LogPages.empty())
    throw EKDError("BUS NVME takes no inquiry.bin, mode_XX.bin or log_XX.bin");
  const auto& ns = drive.Nvme->Namespace;
  // NSZE, the namespace size in blocks, is the little-endian value in bytes 0-7.
  const uint64_t size = LE64At(ns, 0);
  // Byte 25 is the zero-based count of LBA formats, capped here at 16, and the low nibble of byte
  // 26 picks the one in use; its 4-byte descriptor sits at 128 + 4 * index with the log2 data size
  // in byte 2. An index past the count gives shift 0 and raises. Example: shift 12 means 4096-byte
  // blocks.
  const unsigned formats = std::min(ns[25] + 1, 16);
  const unsigned formatted = ns[26] & 0x0F;
  const unsigned shift = formatted < formats ? ns[128 + 4 * formatted + 2] : 0;
  if (shift < 9 || shift > 16)
    throw EKDError("nvme_identify_namespace.bin: the formatted LBA format has no data size "
                   "from 512 to 65536 bytes");
  if (size == 0) throw EKDError("nvme_identify_namespace.bin: NSZE is 0");
  const uint32_t blockSize = 1u << shift;
  if (drive.Sectors != 0 && drive.Sectors != size)
    throw EKDError(Format("SECTORS %llu differs from the %llu blocks Identify Namespace reports",
                          static_cast<unsigned long long>(drive.Sectors),
                          static_cast<unsigned long long>(size)));
  // A BLOCK_SIZE of 512 passes whatever the namespace says and is then replaced, so 512 acts as
  // not set.
  if (drive.BlockSize != 512 && drive.BlockSize != blockSize)
    throw EKDError(Format("BLOCK_SIZE %u differs from the %u bytes Identify Namespace reports",
                          drive.BlockSize, blockSize));
  drive.Sectors = size;
  drive.BlockSize = blockSize;
  const auto& id = drive.Nvme->Controller;
  // Model, firmware revision and serial number sit in bytes 24-63, 64-71 and 4-23 of Identify
  // Controller; values from drive.ini take precedence.
  if (drive.Product.empty()) drive.Product = TrimmedField(id, 24, 40);
  if (drive.Revision.empty()) drive.Revision = TrimmedField(id, 64, 8);
  if (drive.Serial.empty()) drive.Serial = TrimmedField(id, 4, 20);
}

}  // namespace

// Completes a parsed drive in place. BUS NVME or any NVMe file selects the NVMe path, and the two
// must come together. Otherwise ATA data is required for drives on the ATA controller or behind a
// bridge. Last, every BAD and SLOW range must end at or before the last LBA.
void CompleteDrive(TSimDrive& drive) {
  if (drive.Bus == TSimBus::NVMe || drive.Nvme) {
    if (drive.Bus != TSimBus::NVMe) throw EKDError("nvme_*.bin files need BUS NVME");
    CompleteNVMeDrive(drive);
    for (const auto& r : drive.Medium.Bad)
      if (r.Last >= drive.Sectors) throw EKDError("BAD range lies beyond the last LBA");
    for (const auto& r : drive.Medium.Slow)
      if (r.Last >= drive.Sectors) throw EKDError("SLOW range lies beyond the last LBA");
    return;
  }
  const bool needsAta = drive.OnAtaController() || drive.Bridge != TSimBridge::None;
  if (needsAta && !drive.Ata)
    throw EKDError(drive.OnAtaController()
                       ? "an ATA drive needs identify.bin"
                       : Format("BRIDGE %s needs the ATA drive behind it: identify.bin",
                                SimBridgeName(drive.Bridge)));
  if (!needsAta) drive.Ata.reset();  // nothing could reach it
  if (drive.Ata) {
    const auto& id = drive.Ata->Identify;
    if (drive.OnAtaController()) {
      // The kernel's ATA layer takes capacity and block size from IDENTIFY; a drive.ini that
      // says otherwise describes no possible drive.
      const uint64_t sectors = sim::AtaCapacity(id);
      const uint32_t blockSize = sim::AtaLogicalSectorSize(id);
      if (drive.Sectors != 0 && drive.Sectors != sectors)
        throw EKDError(Format("SECTORS %llu differs from the %llu sectors IDENTIFY reports",
                              static_cast<unsigned long long>(drive.Sectors),
                              static_cast<unsigned long long>(sectors)));
      // As on the NVMe path, BLOCK_SIZE 512 passes and is replaced by the IDENTIFY size; for
      // bridged drives the drive.ini block size is kept.
      if (drive.BlockSize != 512 && drive.BlockSize != blockSize)
        throw EKDError(Format("BLOCK_SIZE %u differs from the %u bytes IDENTIFY reports",
                              drive.BlockSize, blockSize));
      drive.BlockSize = blockSize;
    }
    // For a bridged drive SECTORS may differ from IDENTIFY; only a missing SECTORS is filled from
    // the IDENTIFY capacity.
    if (drive.Sectors == 0) drive.Sectors = sim::AtaCapacity(id);
    if (drive.Sectors == 0) throw EKDError("IDENTIFY reports no capacity and SECTORS is not set");
    const std::string model = sim::AtaText(id, 27, 20);
    // Pads or cuts the model to the 16 bytes INQUIRY has for a product, then trims it; a longer
    // model keeps only its first 16 characters.
    const std::string product16 = Trimmed(Padded(model, 16).substr(0, 16));
    if (drive.OnAtaController()) {
      // The ATA layer of the kernel answers INQUIRY itself, from IDENTIFY.
      const std::string revision = AtaInquiryRevision(id);
      // Any inquiry.bin is replaced here: vendor "ATA", version 05h, the removable bit from
      // IDENTIFY word 0 bit 7, and no serial.
      drive.Inquiry = BuildInquiry(sim::WordBit(id, 0, 7), 0x05, "ATA", product16, revision, "");
      if (drive.Vendor.empty()) drive.Vendor = "ATA";
      if (drive.Product.empty()) drive.Product = product16;
      if (drive.Revision.empty()) drive.Revision = Trimmed(revision);
    } else if (drive.Product.empty()) {
      drive.Product = product16;
    }
    // Fills a missing serial from IDENTIFY starting at word 10, through sim::AtaText.
    if (drive.Serial.empty()) drive.Serial = sim::AtaText(id, 10, 10);
    // Page files come first; only missing pages 01h, 08h and 0Ah get the defaults built above.
    if (!drive.ModePages.count(0x01)) drive.ModePages[0x01] = AtaErrorRecoveryPage();
    if (!drive.ModePages.count(0x08)) drive.ModePages[0x08] = AtaCachingPage(id);
    if (!drive.ModePages.count(0x0A)) drive.ModePages[0x0A] = ControlPage();
  }
  if (drive.Sectors == 0) throw EKDError("SECTORS is not set");
  // Drives off the ATA path without inquiry.bin get INQUIRY built from the drive.ini names with
  // version 06h; drives on the ATA controller already have theirs.
  if (drive.Inquiry.empty()) {
    drive.Inquiry =
        BuildInquiry(false, 0x06, drive.Vendor, drive.Product, drive.Revision, drive.Serial);
  } else if (!drive.OnAtaController()) {
    // Names the descriptor would take from INQUIRY when drive.ini does not give them.
    if (drive.Vendor.empty()) drive.Vendor = TrimmedField(drive.Inquiry, 8, 8);
    if (drive.Product.empty()) drive.Product = TrimmedField(drive.Inquiry, 16, 16);
    if (drive.Revision.empty()) drive.Revision = TrimmedField(drive.Inquiry, 32, 4);
  }
  // Sectors is nonzero here, so Sectors - 1 in the message is the last LBA. Example: 1000 sectors
  // and BAD 990-1000 raise as ending past LBA 999.
  auto checkRange = [&](uint64_t first, uint64_t last, const char* what) {
    if (last >= drive.Sectors)
      throw EKDError(Format("%s range %llu-%llu lies beyond the last LBA %llu", what,
                            static_cast<unsigned long long>(first),
                            static_cast<unsigned long long>(last),
                            static_cast<unsigned long long>(drive.Sectors - 1)));
  };
  for (const auto& r : drive.Medium.Bad) checkRange(r.First, r.Last, "BAD");
  for (const auto& r : drive.Medium.Slow) checkRange(r.First, r.Last, "SLOW");
}

// ---- loading

std::string SimCanonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved))
    throw EKDError(
        Format("Simulation folder \"%s\": %s", folder.c_str(), SystemErrorText(errno).c_str()));
  return resolved;
}

// Loads one entry, a NAME.blob file or a drive folder named `name` in `folder`. A non-negative
// `entryFd` is an open descriptor for that entry that the caller keeps owning; otherwise the entry
// is opened and closed here. Every error goes to RaiseWithContext with the drive's name.
std::shared_ptr<const TSimDrive> LoadSimDrive(const std::string& folder, const std::string& name,
                                              int entryFd) {
  auto drive = std::make_shared<TSimDrive>();
  // The name drops the .blob suffix, so Disk.blob and a folder Disk both give the name Disk;
  // DevicePath keeps the full entry name.
  drive->FromBlob = EndsWith(name, ".blob");
  drive->Name = drive->FromBlob ? name.substr(0, name.size() - 5) : name;
  drive->DevicePath = folder + "/" + name;
  try {
    // The folder is opened so that the entry and NAME.medium are looked up relative to it.
    TFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0) throw EKDError(folder + ": " + SystemErrorText(errno));
    TFd ownFd;
    if (entryFd < 0) {
      ownFd.Reset(
          ::openat(folderFd.Get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (ownFd.Get() < 0) throw EKDError(SystemErrorText(errno));
      entryFd = ownFd.Get();
    }
    if (drive->FromBlob) {
      // A blob always describes a SATA drive, and its medium and volumes can only come from
      // NAME.medium. A folder whose name ends in .blob is still read as a blob and refused by
      // ReadAllFd as not a regular file.
      drive->Bus = TSimBus::SATA;
      drive->Ata = ParseDriveBlob(ReadAllFd(entryFd, name));
      if (auto medium = ReadFileAt(folderFd.Get(), drive->Name + ".medium", true)) {
        try {
          ParseMediumIni(AsText(*medium), *drive);
        } catch (const std::exception& e) {
          RaiseWithContext(drive->Name + ".medium", e);
        }
      }
    } else {
      struct stat st {};
      if (::fstat(entryFd, &st) != 0) throw EKDError(SystemErrorText(errno));
      if (!S_ISDIR(st.st_mode)) throw EKDError("neither NAME.blob nor a folder");
      // drive.ini is required: with `optional` false ReadFileAt raises instead of returning
      // nullopt, so the dereference below always has a value.
      const auto ini = ReadFileAt(entryFd, "drive.ini", false);
      try {
        ParseDriveIni(AsText(*ini), *drive);
      } catch (const std::exception& e) {
        RaiseWithContext("drive.ini", e);
      }
      // The data files: fixed names for the ATA drive, page files by page code.
      auto identify = ReadFileAt(entryFd, "identify.bin", true);
      // The SMART sector files are only read when identify.bin exists; without it they are
      // ignored.
      if (identify) {
        drive->Ata.emplace();
        drive->Ata->Identify = ToSector(*identify, "identify.bin");
        if (auto b = ReadFileAt(entryFd, "smart_data.bin", true))
          drive->Ata->SmartData = ToSector(*b, "smart_data.bin");
        if (auto b = ReadFileAt(entryFd, "smart_thresholds.bin", true))
          drive->Ata->SmartThresholds = ToSector(*b, "smart_thresholds.bin");
      }
      // The controller file starts the NVMe data; the namespace data and the 512-byte health log
      // (page 02h) are then required, the 564-byte self-test log (06h) and the error log (01h)
      // optional.
      if (auto controller = ReadFileAt(entryFd, "nvme_identify_controller.bin", true)) {
        drive->Nvme.emplace();
        drive->Nvme->Controller = std::move(*controller);
        auto sized = [&](const char* file, size_t size, bool optional) {
          auto b = ReadFileAt(entryFd, file, optional);
          if (b && b->size() != size)
            throw EKDError(Format("%s: %zu bytes, not %zu", file, b->size(), size));
          return b;
        };
        if (drive->Nvme->Controller.size() != 4096)
          throw EKDError(Format("nvme_identify_controller.bin: %zu bytes, not 4096",
                                drive->Nvme->Controller.size()));
        drive->Nvme->Namespace = *sized("nvme_identify_namespace.bin", 4096, false);
        drive->Nvme->HealthLog = *sized("nvme_log_02.bin", 512, false);
        drive->Nvme->SelfTestLog = sized("nvme_log_06.bin", 564, true);
        if (auto b = ReadFileAt(entryFd, "nvme_log_01.bin", true)) {
          // The error log must hold whole 64-byte entries, 1 to 64 of them: sizes 64, 128 and 4096
          // pass, 0 and 100 raise.
          if (b->empty() || b->size() % 64 != 0 || b->size() > 4096)
            throw EKDError(Format("nvme_log_01.bin: %zu bytes, not 1 to 64 entries of 64",
                                  b->size()));
          drive->Nvme->ErrorLog = std::move(*b);
        }
      }
      if (auto b = ReadFileAt(entryFd, "inquiry.bin", true)) {
        CheckInquiry(*b);
        drive->Inquiry = std::move(*b);
      }
      // A fresh descriptor for the folder is opened because fdopendir takes over the one it is
      // given and closedir then closes it; when fdopendir fails the descriptor is still ours and
      // is closed below.
      const int listFd = ::openat(entryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (listFd < 0) throw EKDError(SystemErrorText(errno));
      std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
      if (!dir) {
        const int error = errno;
        ::close(listFd);
        throw EKDError(SystemErrorText(error));
      }
      std::vector<std::string> files;
      while (const dirent* e = ::readdir(dir.get())) files.emplace_back(e->d_name);
      // Sorted names make the page files load in a fixed order, so the first failing file is the
      // same on every run.
      std::sort(files.begin(), files.end());
      // Only mode_XX.bin and log_XX.bin names are read, every other file is skipped; a mode page
      // file overrides the default page CompleteDrive would add for an ATA drive.
      for (const auto& file : files) {
        if (auto code = PageFileCode(file, "mode_")) {
          auto page = *ReadFileAt(entryFd, file, false);
          CheckModePage(*code, page);
          drive->ModePages[*code] = std::move(page);
        } else if (auto logCode = PageFileCode(file, "log_")) {
          auto page = *ReadFileAt(entryFd, file, false);
          CheckLogPage(*logCode, page);
          drive->LogPages[*logCode] = std::move(page);
        }
      }
    }
    // Runs for both kinds of entry once every file is read, since it checks bus, data files and
    // names together.
    CompleteDrive(*drive);
  } catch (const std::exception& e) {
    RaiseWithContext(Format("Simulated drive \"%s\"", drive->Name.c_str()), e);
  }
  return drive;
}

// Only the entries that loaded; a failed entry keeps its error in Entries_ but is not a drive.
std::vector<std::shared_ptr<const TSimDrive>> TSimFolder::Drives() const {
  std::vector<std::shared_ptr<const TSimDrive>> drives;
  for (const auto& e : Entries_)
    if (e.Drive) drives.push_back(e.Drive);
  return drives;
}

// Resolves the folder to its canonical path, which raises when it does not exist, then loads each
// candidate entry in sorted name order. A failing entry is kept with its error text instead of
// stopping the scan.
TSimFolder TSimFolder::Scan(const std::string& folder) {
  TSimFolder result;
  result.Path_ = SimCanonicalFolder(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(result.Path_.c_str()), ::closedir);
  if (!dir)
    throw EKDError(Format("Simulation folder \"%s\": %s", result.Path_.c_str(),
                          SystemErrorText(errno).c_str()));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    // Hidden names, . and .. among them, are skipped.
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    // fstatat without flags follows symbolic links, so a link to a blob or drive folder counts as
    // one; an entry removed since readdir is skipped.
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0) continue;  // gone already
    // A regular file needs at least one character before .blob; other regular files, devices and
    // sockets are ignored, while every folder is a candidate.
    if ((S_ISREG(st.st_mode) && EndsWith(name, ".blob") && name.size() > 5) || S_ISDIR(st.st_mode))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    TSimFolderEntry entry;
    entry.Name = EndsWith(name, ".blob") ? name.substr(0, name.size() - 5) : name;
    entry.DevicePath = result.Path_ + "/" + name;
    try {
      entry.Drive = LoadSimDrive(result.Path_, name);
    } catch (const std::exception& e) {
      entry.Error = e.what();
    }
    result.Entries_.push_back(std::move(entry));
  }
  return result;
}

}  // namespace kd
