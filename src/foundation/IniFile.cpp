/*
 * Implements TIniFile by reading the whole file with ReadWholeFile and rewriting it with
 * UpdateWholeFile, leaving the INI text work to the ini helpers on each call. The typed reads and
 * writes all go through ReadString and WriteString. These wrap TryReadString and TryWriteString
 * and turn an errno into an EKDError message. The query methods load the text through LoadText.
 * Each write is an edit run inside UpdateWholeFile, so the lookup happens on the file text as it
 * stands under the writers' lock.
 */
#include "foundation/IniFile.h"

#include <string>

#include "foundation/AtomicFile.h"
#include "foundation/IniText.h"
#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace kd {
namespace {

std::string Quoted(std::string_view text) {
  return Format("\"%.*s\"", static_cast<int>(text.size()), text.data());
}

// Refuses names the ini helpers reject before any file is opened or created.
void CheckNames(std::string_view section, std::string_view key) {
  if (!ini::IsValidSectionName(section)) {
    throw EKDError("Invalid INI section name " + Quoted(section));
  }
  if (!ini::IsValidKeyName(key)) throw EKDError("Invalid INI key name " + Quoted(key));
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

void TIniFile::RaiseReadError(int error) const {
  throw EKDError(
      ContextMessage(Format("Unable to read %s", FFileName.c_str()), SystemErrorText(error)));
}

void TIniFile::RaiseWriteError(int error) const {
  throw EKDError(
      ContextMessage(Format("Unable to write to %s", FFileName.c_str()), SystemErrorText(error)));
}

std::string TIniFile::LoadText() const {
  std::string text;
  bool missing = false;
  // missing is ignored: the text then stays empty.
  if (const int error = ReadWholeFile(FFileName, text, missing)) RaiseReadError(error);
  return text;
}

int TIniFile::TryReadString(std::string_view section, std::string_view key,
                            std::string_view defaultValue, std::string& value) const {
  std::string text;
  bool missing = false;
  // A missing file leaves the text empty, and the read then gives the default.
  if (const int error = ReadWholeFile(FFileName, text, missing)) return error;
  auto found = ini::FindValue(text, section, key);
  value = found ? std::move(*found) : std::string(defaultValue);
  return 0;
}

int TIniFile::TryWriteString(std::string_view section, std::string_view key,
                             std::string_view value) {
  CheckNames(section, key);
  // The edit sees the text as it is under the lock, so a concurrent write of another key is kept.
  // The reference captures stay alive because UpdateWholeFile returns before this frame ends.
  return UpdateWholeFile(
      FFileName, [&](std::string_view text) { return ini::SetValue(text, section, key, value); });
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) {
  std::string value;
  if (const int error = TryReadString(section, key, defaultValue, value)) RaiseReadError(error);
  return value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (const int error = TryWriteString(section, key, value)) RaiseWriteError(error);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) {
  // An empty or missing value parses to nothing and gives the default; "$10" reads as 16.
  return ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) {
  // The default goes in as 1 or 0, so a missing key returns it unchanged; "2" reads as true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) {
  return ini::HasSection(LoadText(), section);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) {
  return ini::FindValue(LoadText(), section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSections() {
  return ini::SectionNames(LoadText());
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) {
  return ini::KeyNames(LoadText(), section);
}

void TIniFile::EraseSection(std::string_view section) {
  // A missing file stays missing when the edit of an empty text comes back empty.
  const int error = UpdateWholeFile(
      FFileName, [&](std::string_view text) { return ini::EraseSection(text, section); });
  if (error) RaiseWriteError(error);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const int error = UpdateWholeFile(
      FFileName, [&](std::string_view text) { return ini::EraseKey(text, section, key); });
  if (error) RaiseWriteError(error);
}

}  // namespace kd
