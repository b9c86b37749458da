// Carrying out one allowed command on the broker's own handle of a drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "broker/CommandPolicy.h"
#include "channel/ChannelRecords.h"
#include "device_access/DeviceIo.h"

namespace kd {

struct TRunLimits {
  // READ(10) data go back only to a requester that could read the disk itself; anyone else
  // gets the outcome (status, sense, count) with no data.
  bool ReturnMediumData = false;
  // The most data a reply may carry (512 on the channel, more on a proxy); a command that would
  // return more is refused before it runs.
  size_t MaxReplyData = kCommandDataSize;
};

// Runs `request`, already checked into `plan`, over `io`. `blockLength` caches the drive's
// logical block length for READ(10) (0: not known yet; the first READ(10) asks READ
// CAPACITY(10) for it). A failure of the carrier or an ATA error raises its EKDError, whose text
// goes back to the requester.
TCommandReply RunCommand(IDeviceIo& io, THandle handle, const TCommandRequest& request,
                         const TCommandPlan& plan, const TRunLimits& limits, uint32_t& blockLength);

}  // namespace kd
