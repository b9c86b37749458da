// TIniFile: one INI file on disk, read and written directly, with no in-memory copy. Every
// read loads the whole file and every write rewrites it, so several objects on one file (in
// one process or several) always see each other's writes.
//
// Reads: a missing file (or missing folder) reads as an empty file; a file that exists but
// cannot be read raises "Unable to read <file>; <system text>".
// Writes: the file is replaced whole and atomically (a new file is written beside it, flushed
// to disk and renamed over the old one), so a crash, a kill or a full disk in the middle of a
// write leaves the previous file intact. Writers of one file serialise on an advisory lock, so
// concurrent writers of different keys never lose each other's values. A failed write raises
// "Unable to write to <file>; <system text>" and leaves the file as it was. A missing file is
// created (with its folder when that is missing too), with the permissions the umask gives.
//
// Format rules: see IniText.h. Integers are written in decimal and read as decimal, "0x" or "$"
// hexadecimal; booleans are written as "1"/"0" and read through the integer rule (any number
// other than 0 is true). A value that is not a number reads as the caller's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kd {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);
  virtual ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue);
  virtual void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // ReadString, then the integer rule; a non-number gives the default.
  virtual int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue);
  // WriteString of the decimal text.
  virtual void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // ReadInteger(default as 1 or 0) != 0.
  virtual bool ReadBool(std::string_view section, std::string_view key, bool defaultValue);
  // WriteString of "1" or "0".
  virtual void WriteBool(std::string_view section, std::string_view key, bool value);

  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view key);
  // Section names in file order.
  std::vector<std::string> ReadSections();
  // Key names of one section in file order.
  std::vector<std::string> ReadSection(std::string_view section);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

 protected:
  // The direct access without raising: 0 on success, else the errno of the failure. A missing
  // file is a success (the read gives the default). A write with a section or key name that
  // could not be read back (IniText.h) raises EKDError at once; a read of one gives the default.
  int TryReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                    std::string& value) const;
  int TryWriteString(std::string_view section, std::string_view key, std::string_view value);

  [[noreturn]] void RaiseReadError(int error) const;
  [[noreturn]] void RaiseWriteError(int error) const;

 private:
  // The file's whole text ("" when missing); raises the read error.
  std::string LoadText() const;

  std::string FFileName;
};

}  // namespace kd
