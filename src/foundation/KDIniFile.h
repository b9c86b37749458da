// TKDIniFile: the settings, language and device files. A TIniFile that, when a direct read or
// write fails (typically: the user may not write into the program's folder), has the privileged
// service carry out that one read or write instead. The caller never learns which way a value
// took; only the service's or the channel's error reaches it.
//
// - A missing file, section or key is not a failure: the read gives the default without asking
//   the service.
// - Requests carry at most 255 bytes per text (cut at a character boundary); a value read
//   through the service is at most 1024 bytes. A file name, section or key that does not fit
//   is never cut, since the cut name would address another file or key: the direct error is
//   raised instead.
// - With no service installed (IniService.h), the direct error is raised.
// - The service client is created at the first fallback and kept for the object's life.
// - The service carries single values only: SectionExists, ReadSections, ReadSection,
//   EraseSection and DeleteKey work directly and raise their own error when that fails.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/IniFile.h"
#include "foundation/IniService.h"

namespace kd {

class TKDIniFile : public TIniFile {
 public:
  // Longest text of a service request field, and of a value in the service's reply.
  static constexpr size_t MaxRequestText = 255;
  static constexpr size_t MaxReplyValue = 1024;

  explicit TKDIniFile(std::string fileName);
  ~TKDIniFile() override;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) override;
  void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
  // The integer read; if that raises, the text is read once more (default in decimal) and
  // converted strictly, so a non-number then raises the conversion error.
  int32_t ReadInteger(std::string_view section, std::string_view key,
                      int32_t defaultValue) override;
  // The integer or boolean write; if that raises, the text is written once more and an error
  // of that second attempt reaches the caller.
  void WriteInteger(std::string_view section, std::string_view key, int32_t value) override;
  void WriteBool(std::string_view section, std::string_view key, bool value) override;

 private:
  // The service client, created on first use; nullptr when no service is installed.
  IIniService* Service();

  std::unique_ptr<IIniService> Channel;
};

}  // namespace kd
