// The proxy handle: a socket that stands for one drive which the broker keeps open.
//
// An ordinary user who may not open a drive read-write gets, instead of the drive's descriptor,
// one end of a SOCK_SEQPACKET socket pair from the broker. Each command is one message each
// way, in the records of the command request (ChannelRecords.h):
//   client -> broker  the 908-byte command request record (ProcessId and DeviceName are not
//                     used: the socket names its drive)
//   broker -> client  the 656-byte command reply record, or the 358-byte error reply record.
//                     A reply whose data do not fit the record's 512-byte Data field carries
//                     the first 512 bytes there and the rest directly after the record, in the
//                     same message (a log page may be 20 KiB long).
// The client closing its end releases the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <span>
#include <vector>

#include "channel/ChannelRecords.h"

namespace kd {

// The largest data a proxy reply carries (the 16-bit allocation lengths of the SCSI commands).
inline constexpr size_t kProxyMaxData = 0xFFFF;
inline constexpr size_t kProxyMaxReplySize = kCommandReplySize + kProxyMaxData - kCommandDataSize;

// A command reply whose data may be longer than the record holds.
std::vector<uint8_t> EncodeProxyCommandReply(const TCommandReply& reply);
// The reply of a proxy message: the record, and the data that follow it. Raises EKDError for
// a message shorter than the record or longer than kProxyMaxReplySize.
TCommandReply DecodeProxyCommandReply(std::span<const uint8_t> message);

// The client's exchange: sends the request, waits up to `milliseconds` for the reply. A command
// reply comes back; an error reply raises its text; a closed or silent broker raises
// "Data transfer time limit exceeded" or "Service connection error; <system text>".
TCommandReply ProxyExchange(int socket, const TCommandRequest& request, uint32_t milliseconds);

// The broker's side: receives the next request message into `message` (its capacity is
// reused); false when the client has closed its end, the socket was shut down or the message
// was empty. A message longer than a request comes back cut to one byte more than a request.
bool ReceiveProxyRequest(int socket, std::vector<uint8_t>& message);
// Sends one reply message; false when the client has gone.
bool SendProxyReply(int socket, std::span<const uint8_t> message);

// Whether a descriptor is a socket (a proxy handle) rather than a device.
bool IsProxyHandle(int fd);

// The device number of the drive a proxy handle stands for, as the client noted it when the
// broker handed the proxy over (the disk's descriptors and numbers are read from sysfs by
// device number, which a socket does not have). Nothing for a descriptor that is not that
// proxy any more.
void RememberProxyDevice(int fd, dev_t device);
std::optional<dev_t> ProxyDevice(int fd);

}  // namespace kd
