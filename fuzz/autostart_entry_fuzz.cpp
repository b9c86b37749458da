// The autostart entry reader on arbitrary bytes, and the writer's promise: an entry written for
// a program path reads back as that path's Exec value.
//
// Input: one length byte, a program path of that length, then an entry file's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/KDError.h"
#include "settings/AutostartEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const size_t pathLength = static_cast<uint8_t>(input.front());
  input.remove_prefix(1);
  const std::string_view path = input.substr(0, pathLength);
  input.remove_prefix(path.size());

  const std::string exec = kd::AutostartExecOf(input);
  if (exec.find('\n') != std::string::npos) std::abort();

  std::string written;
  try {
    written = kd::AutostartEntryText(path);
  } catch (const kd::EKDError&) {
    return 0;  // an empty path or one with a control character is refused
  }
  if (kd::AutostartExecOf(written) != kd::DesktopExecValue(path)) std::abort();
  return 0;
}
