// Helpers of the simulator tests: temporary simulation folders, the recorded drives, and the
// pass-through CDBs built byte by byte from the bridge command layouts (independently of the
// transport's own encoders, so that a mistake on either side shows).
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TempDir.h"
#include "device_access/TransportTypes.h"
#include "sim/SimDrive.h"

namespace kd::simtest {

namespace fs = std::filesystem;

// Each file in this folder is one recorded drive blob; its file name is the corpus name that
// AddCorpusBlob, AddIniDrive and the tests pass around.
inline fs::path CorpusDir() {
  return fs::path(RODAR_TEST_DATA_DIR) / "corpus" / "ata-blobs";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, not an
// exception.
inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content of the file.
inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names of the recorded drives, in name order.
inline std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  // The file name is all that is kept, so these names can be passed straight back to CorpusDir() /
  // name.
  for (const auto& e : fs::directory_iterator(CorpusDir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One record of a drive blob.
inline void AppendRecord(std::vector<uint8_t>& blob, const char* tag,
                         const std::vector<uint8_t>& payload) {
  // The tag's first four characters are copied with no terminator, so a shorter tag would read
  // past its end.
  blob.insert(blob.end(), tag, tag + 4);
  // The payload length follows as a 32-bit big-endian number, then the payload itself; for
  // example, 512 bytes give 00 00 02 00.
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int s = 24; s >= 0; s -= 8) blob.push_back(static_cast<uint8_t>(n >> s));
  blob.insert(blob.end(), payload.begin(), payload.end());
}

// A temporary simulation folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder() = default;
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const fs::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }

  // <folder>/NAME.blob copied from a recorded drive.
  std::string AddCorpusBlob(const std::string& corpusName, const std::string& name) const {
    // copy_file with default options fails if the target exists, so each name may be added only
    // once per folder.
    fs::copy_file(CorpusDir() / corpusName, FPath / (name + ".blob"));
    return (FPath / (name + ".blob")).string();
  }

  // <folder>/NAME/ with drive.ini and, from a recorded drive, the three ATA data files.
  std::string AddIniDrive(const std::string& name, const std::string& ini,
                          const std::string& corpusName = "") const {
    // create_directory only reports an existing folder and does not throw, so drive.ini is still
    // rewritten.
    const fs::path dir = FPath / name;
    fs::create_directory(dir);
    WriteText(dir / "drive.ini", ini);
    if (!corpusName.empty()) {
      // Only the pages present in the blob become files; a missing SMART page leaves its .bin file
      // out.
      const TSimAtaData ata = ParseDriveBlob(ReadBytes(CorpusDir() / corpusName));
      WriteBytes(dir / "identify.bin", {ata.Identify.begin(), ata.Identify.end()});
      if (ata.SmartData)
        WriteBytes(dir / "smart_data.bin", {ata.SmartData->begin(), ata.SmartData->end()});
      if (ata.SmartThresholds)
        WriteBytes(dir / "smart_thresholds.bin",
                   {ata.SmartThresholds->begin(), ata.SmartThresholds->end()});
    }
    return dir.string();
  }

 private:
  // FDir must stay declared before FPath: members are built in declaration order, and FPath reads
  // the folder FDir has just made.
  test::TTempDir FDir{"rodar-sim-"};
  fs::path FPath = FDir.Folder();
};

// ---- pass-through CDBs, from the bridge command table

inline std::vector<uint8_t> SatCdb12(const TATARegisters& r, TDataDirection dir,
                                     bool checkCondition = false) {
  std::vector<uint8_t> cdb(12, 0);
  // 0xA1 is ATA PASS-THROUGH(12) from SAT.
  cdb[0] = 0xA1;
  // The SAT protocol field in bits 4..1: 4 (PIO data-in) gives 0x08, 5 (PIO data-out) gives 0x0A,
  // and 3 (non-data) gives 0x06.
  cdb[1] = dir == ddFromDevice ? 0x08 : dir == ddToDevice ? 0x0A : 0x06;
  // T_LENGTH 2 (the length is in the sector count) with BYT_BLOK set gives 0x06; T_DIR is added
  // for reads, giving 0x0E.
  cdb[2] = dir == ddFromDevice ? 0x0E : 0x06;
  // 0x20 is CK_COND, which asks the device to return the ATA registers even on success.
  if (checkCondition) cdb[2] |= 0x20;
  const auto b = r.Bytes();
  // The register bytes fill the CDB from byte 3 on, in the order Bytes() gives them.
  std::copy(b.begin(), b.end(), cdb.begin() + 3);
  return cdb;
}

// ATA PASS-THROUGH(16) with the 28-bit registers in the low bytes of each pair.
inline std::vector<uint8_t> SatCdb16(const TATARegisters& r, TDataDirection dir,
                                     bool checkCondition = false) {
  std::vector<uint8_t> cdb(16, 0);
  // The EXTEND bit in byte 1 stays clear, so the high bytes 3, 5, 7, 9 and 11 stay zero.
  cdb[0] = 0x85;
  cdb[1] = dir == ddFromDevice ? 0x08 : dir == ddToDevice ? 0x0A : 0x06;
  cdb[2] = dir == ddFromDevice ? 0x0E : 0x06;
  if (checkCondition) cdb[2] |= 0x20;
  cdb[4] = r.Features;
  cdb[6] = r.SectorCount;
  cdb[8] = r.LBALow;
  cdb[10] = r.LBAMid;
  cdb[12] = r.LBAHigh;
  cdb[13] = r.Device;
  cdb[14] = r.Command;
  return cdb;
}

// The vendor bridge commands; `access` is atSamsungSAT .. atIODataSAT.
inline std::vector<uint8_t> BridgeCdb(TDeviceAccessType access, const TATARegisters& r,
                                      TDataDirection dir, uint32_t size) {
  // Single letters keep each vendor layout below readable as one row of bytes.
  const uint8_t F = r.Features, C = r.SectorCount, L = r.LBALow, M = r.LBAMid, H = r.LBAHigh,
                D = r.Device, X = r.Command;
  // The transfer size is rounded to the nearest 512-byte block: 512 gives 1, 255 gives 0, and 768
  // gives 2.
  const uint8_t blocks = static_cast<uint8_t>((size + 256) / 512);
  switch (access) {
    case atSAT:
      // Plain SAT is the standard 12-byte pass-through without CK_COND.
      return SatCdb12(r, dir);
    case atSamsungSAT:
      // A 14-byte layout in which each register is preceded by a zero byte.
      return {0xFE, 0, F, 0, C, 0, L, 0, M, 0, H, 0, D, X};
    case atLogitecSAT:
      return {0xE0, 0, F, C, L, M, H, D, X, 0x4C};
    case atSunplusSAT:
      // The direction byte is 0x10 for reads, 0x11 for writes and 0x00 for no data, followed by
      // the rounded block count.
      return {0xF8,
              0,
              0x22,
              static_cast<uint8_t>(dir == ddFromDevice ? 0x10 : dir == ddToDevice ? 0x11 : 0x00),
              blocks,
              F,
              C,
              L,
              M,
              H,
              D,
              X};
    case atJMicronSAT:
      // Byte 1 is 0x10 unless data goes to the device; the size follows as 16-bit big-endian, so
      // 512 gives 02 00, and bits above 16 are dropped.
      return {0xDF,
              static_cast<uint8_t>(dir == ddToDevice ? 0x00 : 0x10),
              0,
              static_cast<uint8_t>(size >> 8),
              static_cast<uint8_t>(size),
              F,
              C,
              L,
              M,
              H,
              D,
              X};
    case atCypressSAT:
      // Byte 2 gets 0x80 only for 0xEC (IDENTIFY DEVICE) and 0xA1 (IDENTIFY PACKET DEVICE).
      return {0x24, 0x24,   static_cast<uint8_t>((X == 0xEC || X == 0xA1) ? 0x80 : 0x00),
              0xBE, blocks, 0,
              F,    C,      L,
              M,    H,      D,
              X,    0,      0,
              0};
    case atIODataSAT:
      return {0xE3, 0, F, C, L, M, H, D, X, 0, 0, 0};
    default:
      // Any other access type has no bridge CDB and yields an empty vector.
      return {};
  }
}

// The register blocks of the commands the system sends.
inline TATARegisters Identify() {
  // 0xEC is IDENTIFY DEVICE with a count of one sector; 0xA0 in the device register selects the
  // master drive.
  return {0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC};
}
inline TATARegisters Smart(uint8_t feature, uint8_t count = 0x01, uint8_t lbaLow = 0x00) {
  // 0xB0 is the SMART command, which the drive accepts only with the key 0x4F in LBA Mid and 0xC2
  // in LBA High.
  return {feature, count, lbaLow, 0x4F, 0xC2, 0xA0, 0xB0};
}
inline TATARegisters SmartReadData() {
  // 0xD0 is SMART READ DATA, 0xD1 READ THRESHOLDS, 0xD8 ENABLE OPERATIONS and 0xD4 EXECUTE
  // OFF-LINE IMMEDIATE; the last takes its subcommand in LBA Low and no data.
  return Smart(0xD0);
}
inline TATARegisters SmartReadThresholds() {
  return Smart(0xD1);
}
inline TATARegisters SmartEnable() {
  return Smart(0xD8, 0x00);
}
inline TATARegisters SmartExecute(uint8_t sub) {
  return Smart(0xD4, 0x00, sub);
}
inline TATARegisters SetFeatures(uint8_t feature, uint8_t count) {
  // 0xEF is SET FEATURES, with the subcommand in Features and its value in the count.
  return {feature, count, 0, 0, 0, 0xA0, 0xEF};
}
inline TATARegisters NonData(uint8_t command, uint8_t count = 0) {
  return {0, count, 0, 0, 0, 0xA0, command};
}

inline uint16_t Word(const std::vector<uint8_t>& s, unsigned w) {
  // Reads the little-endian 16-bit word w, so bytes 34 12 give 0x1234; `s` must hold at least 2w+2
  // bytes.
  return static_cast<uint16_t>(s[2 * w] | (s[2 * w + 1] << 8));
}

inline uint8_t Sum(const std::vector<uint8_t>& s) {
  // The byte sum modulo 256; an ATA data page with a correct checksum byte sums to zero.
  unsigned sum = 0;
  for (auto b : s) sum += b;
  return static_cast<uint8_t>(sum);
}

}  // namespace kd::simtest
