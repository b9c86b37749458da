/*
 * Formats one trace line per command kind. It wraps an IDeviceIo in a decorator that hands each
 * line to a sink before forwarding the call unchanged. Open and Close are forwarded without a
 * trace.
 */
#include "device_access/CommandTrace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kd {

namespace {

// Appends a blank and two uppercase hex digits; for example 0xC0 gives " C0".
void AppendHex(std::string& line, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  line += ' ';
  line += kDigits[byte >> 4];
  line += kDigits[byte & 0x0F];
}

// Owns the wrapped IDeviceIo. The line is emitted before the call, so a command that throws or
// never returns still appears in the trace.
class TracingDeviceIo final : public IDeviceIo {
 public:
  TracingDeviceIo(std::unique_ptr<IDeviceIo> inner, TTraceSink sink)
      : inner_(std::move(inner)), sink_(std::move(sink)) {}

  THandle Open(const std::string& path) override { return inner_->Open(path); }
  void Close(THandle handle) noexcept override { inner_->Close(handle); }

  TSCSIResult SendSCSI(THandle handle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    sink_(SCSITraceLine(cdb));
    return inner_->SendSCSI(handle, cdb, direction, data);
  }

  void SendATA(THandle handle, TDeviceAccessType kind, uint8_t drive,
               const TATARegisters& registers, TDataDirection direction,
               std::span<uint8_t> data) override {
    sink_(ATATraceLine(kind, registers));
    inner_->SendATA(handle, kind, drive, registers, direction, data);
  }

  TNVMeCompletion SendNVMeAdmin(THandle handle, const TNVMeCommand& command,
                                TDataDirection direction, std::span<uint8_t> data) override {
    sink_(NVMeTraceLine(command));
    return inner_->SendNVMeAdmin(handle, command, direction, data);
  }

 private:
  std::unique_ptr<IDeviceIo> inner_;
  TTraceSink sink_;
};

}  // namespace

std::string SCSITraceLine(std::span<const uint8_t> cdb) {
  std::string line = "CDB";
  for (uint8_t b : cdb) AppendHex(line, b);
  return line;
}

std::string ATATraceLine(TDeviceAccessType kind, const TATARegisters& registers) {
  // The access type is printed as a decimal number ahead of the register bytes.
  std::string line = "ATA " + std::to_string(static_cast<int>(kind));
  for (uint8_t b : registers.Bytes()) AppendHex(line, b);
  return line;
}

std::string NVMeTraceLine(const TNVMeCommand& command) {
  // The buffers fit the formatted text: two opcode digits plus NUL, and a blank, eight digits and
  // NUL per dword.
  char text[8];
  std::snprintf(text, sizeof text, "%02X", command.Opcode);
  std::string line = std::string("NVME ") + text;
  auto dword = [&](uint32_t value) {
    char hex[12];
    std::snprintf(hex, sizeof hex, " %08X", value);
    line += hex;
  };
  dword(command.Nsid);
  for (const uint32_t value : command.Cdw) dword(value);
  return line;
}

void WriteTraceLineToStandardError(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One write per line keeps lines of concurrent threads whole.
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, at, left);
    // An interrupted write is retried, and a partial write continues from where it stopped.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a trace that cannot be written is dropped
    at += written;
    left -= static_cast<size_t>(written);
  }
}

bool CommandTraceRequested() {
  const char* value = std::getenv("RODAR_TRACE_COMMANDS");
  // Example: unset, "" and "0" disable the trace; "1", "yes" and "00" enable it.
  return value && *value && std::string_view(value) != "0";
}

std::unique_ptr<IDeviceIo> CreateTracingDeviceIo(std::unique_ptr<IDeviceIo> inner,
                                                 TTraceSink sink) {
  return std::make_unique<TracingDeviceIo>(std::move(inner), std::move(sink));
}

}  // namespace kd
