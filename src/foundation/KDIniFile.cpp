/*
 * Gives TIniFile's single-value reads and writes a second route through the privileged service,
 * taken only after the direct attempt returns a nonzero error. Names must fit a request whole.
 * Defaults and values sent are cut at a UTF-8 boundary, and replies are cut to MaxReplyValue. The
 * integer and boolean overrides retry as text through ReadString and WriteString when the base
 * class raises EKDError.
 */
#include "foundation/KDIniFile.h"

#include "foundation/IniText.h"
#include "foundation/KDError.h"
#include "foundation/TextHelpers.h"

namespace kd {
namespace {

std::string RequestText(std::string_view text) {
  return std::string(ini::CutUtf8(text, TKDIniFile::MaxRequestText));
}

bool FitsRequest(std::string_view text) {
  return text.size() <= TKDIniFile::MaxRequestText;
}

}  // namespace

TKDIniFile::TKDIniFile(std::string fileName) : TIniFile(std::move(fileName)) {}

TKDIniFile::~TKDIniFile() = default;

IIniService* TKDIniFile::Service() {
  // While no factory is installed the client stays null, so each later fallback asks
  // CreateIniService again.
  if (!Channel) Channel = CreateIniService();
  return Channel.get();
}

std::string TKDIniFile::ReadString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) {
  std::string value;
  const int error = TryReadString(section, key, defaultValue, value);
  if (error == 0) return value;
  // The size checks come first and short-circuit, so a 300-byte section raises the direct error
  // without creating a client.
  IIniService* service =
      FitsRequest(FileName()) && FitsRequest(section) && FitsRequest(key) ? Service() : nullptr;
  if (!service) RaiseReadError(error);
  // Unlike the names, the default may be cut: a 300-byte default is sent as at most its first 255
  // bytes.
  value = service->ReadString(FileName(), std::string(section), std::string(key),
                              RequestText(defaultValue));
  return std::string(ini::CutUtf8(value, MaxReplyValue));
}

void TKDIniFile::WriteString(std::string_view section, std::string_view key,
                             std::string_view value) {
  const int error = TryWriteString(section, key, value);
  if (error == 0) return;
  IIniService* service =
      FitsRequest(FileName()) && FitsRequest(section) && FitsRequest(key) ? Service() : nullptr;
  if (!service) RaiseWriteError(error);
  service->WriteString(FileName(), std::string(section), std::string(key), RequestText(value));
}

int32_t TKDIniFile::ReadInteger(std::string_view section, std::string_view key,
                                int32_t defaultValue) {
  try {
    return TIniFile::ReadInteger(section, key, defaultValue);
  } catch (const EKDError&) {
    // The default goes as decimal text, so a returned default such as "-1" converts back to the
    // same number.
    return StrToInt(ReadString(section, key, std::to_string(defaultValue)));
  }
}

void TKDIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  try {
    TIniFile::WriteInteger(section, key, value);
  } catch (const EKDError&) {
    WriteString(section, key, std::to_string(value));
  }
}

void TKDIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  try {
    TIniFile::WriteBool(section, key, value);
  } catch (const EKDError&) {
    // A boolean travels as the text "1" or "0".
    WriteString(section, key, value ? "1" : "0");
  }
}

}  // namespace kd
