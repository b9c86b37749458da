// One request of the channel, from its record to its reply record.
//
// The kinds (records in channel/ChannelRecords.h):
//   INI read    the value of Section/Ident in FileName, or the request's Value when missing
//   INI write   Value written to Section/Ident of FileName
//   open        a drive for the requesting process: its descriptor or a proxy handle, sent over
//               the requester's connection to the socket before the reply is written
//   command     one command on a drive, carried out by the broker
// Every failure becomes the error reply with its text; nothing is raised. Unknown tags are
// not the handler's business (the serving loop never answers them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "broker/DevicePath.h"
#include "channel/ChannelRecords.h"

namespace kd {

class TBrokerListener;
class TProxySessions;

struct TRequestContext {
  std::string FileDirectory;            // absolute, without symbolic links
  TDeviceRule Devices;                  // the kernel's disks or the simulation folder
  std::vector<std::string> Programs;    // the executables that may ask for drives
  TBrokerListener* Listener = nullptr;  // none: every open and command request fails
  TProxySessions* Proxies = nullptr;    // none: only requesters that may open the drive get one
  uint32_t AcceptTimeout = 1000;        // ms to wait for the requester's connection
};

class TRequestHandler {
 public:
  explicit TRequestHandler(TRequestContext context) : Context_(std::move(context)) {}

  // `request` holds at least RecordSize(kind) bytes. Returns the reply record.
  std::vector<uint8_t> Handle(TRecordKind kind, std::span<const uint8_t> request);

 private:
  std::vector<uint8_t> ReadIni(std::span<const uint8_t> request);
  std::vector<uint8_t> WriteIni(std::span<const uint8_t> request);
  std::vector<uint8_t> OpenDeviceFor(std::span<const uint8_t> request);
  std::vector<uint8_t> RunCommandFor(std::span<const uint8_t> request);

  TRequestContext Context_;
};

}  // namespace kd
