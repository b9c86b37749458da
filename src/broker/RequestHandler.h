// One request of the channel, from its record to its reply record.
//
// The kinds (records in channel/ChannelRecords.h):
//   INI read    the value of Section/Ident in FileName, or the request's Value when missing
//   INI write   Value written to Section/Ident of FileName; for root's programs only
//   open        a drive for the requesting process: its descriptor or a proxy handle, sent
//               with the reply
//   command     one command on a drive, carried out by the broker
// Every failure becomes the error reply with its text; nothing is raised.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "broker/DevicePath.h"
#include "channel/BrokerSocket.h"
#include "channel/ChannelRecords.h"
#include "foundation/UniqueFd.h"

namespace kd {

class IAuthority;
class TFileDirectory;
class TPeerProcess;
class TProxySessions;

struct TRequestContext {
  const TFileDirectory* Files = nullptr;  // none: every INI request fails
  TDeviceRule Devices;                    // the kernel's disks or the simulation folder
  std::vector<std::string> Programs;      // the executables that may ask for drives
  TProxySessions* Proxies = nullptr;      // none: only requesters that may open the drive get one
  IAuthority* Authority = nullptr;        // none: changing a drive is refused
};

// Who sent a request: the kernel's credentials of the connection, and the process pinned when
// it connected (null when it could not be pinned, e.g. it had ended already).
struct TRequester {
  TPeerCredentials Peer;
  const TPeerProcess* Process = nullptr;
};

struct THandledRequest {
  std::vector<uint8_t> Reply;
  TUniqueFd Handle;  // sent with the reply (open requests)
};

class TRequestHandler {
 public:
  explicit TRequestHandler(TRequestContext context) : Context_(std::move(context)) {}

  // `request` holds exactly RecordSize(kind) bytes.
  THandledRequest Handle(TRecordKind kind, std::span<const uint8_t> request,
                         const TRequester& requester);

 private:
  std::vector<uint8_t> ReadIni(std::span<const uint8_t> request);
  std::vector<uint8_t> WriteIni(std::span<const uint8_t> request, const TRequester& requester);
  THandledRequest OpenDeviceFor(std::span<const uint8_t> request, const TRequester& requester);
  std::vector<uint8_t> RunCommandFor(std::span<const uint8_t> request, const TRequester& requester);

  TRequestContext Context_;
};

}  // namespace kd
