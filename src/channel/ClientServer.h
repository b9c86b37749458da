// The channel between RODAR (clients) and devbroker (the one server).
//
// One request, one reply: a client takes the channel lock, writes its request record at the
// start of the shared block, waits until the service has overwritten it with a reply record,
// reads the reply and releases the channel lock. Every record starts with the 102-byte header
// of ChannelRecords.h, whose byte 101 says who wrote it (1 request, 2 reply, 0 nothing yet).
//
// Client exchange:  LockChannel; Write(request); Read(102 bytes); look at the tag;
//                   Read(the whole reply); UnlockChannel (always, also on error).
// Server, each poll: Read(102 bytes); on Direction 1 Read the whole request;
//                   WriteReply(request, reply).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "channel/MapFile.h"
#include "channel/Mutex.h"

namespace kd {

class TClientServer {
 public:
  // A client (true) or the service (false). Opens nothing yet; Start does.
  explicit TClientServer(bool client);
  TClientServer(const TClientServer&) = delete;
  TClientServer& operator=(const TClientServer&) = delete;
  ~TClientServer();

  // Opens the block (the service creates it); errors become "Map file open error - %s".
  void Start();

  // Takes the channel for one exchange within 5000 ms, else
  // "Clients channel is busy, wait time limit exceeded".
  void LockChannel();
  void UnlockChannel();

  void CheckStarted() const;  // "Client not started" / "Server not started"

  // Copies a record to / from the start of the block under the block lock. A client's Read
  // first waits for the reply (WaitForReply).
  void Write(std::span<const uint8_t> buffer);
  void Read(std::span<uint8_t> buffer);

  // Client: looks at the block every millisecond until a reply (Direction 2) is there, for
  // at most ReplyTimeout ms; then "Data transfer time limit exceeded". The service: returns.
  void WaitForReply();

  // The service's write of a reply: only while `request` is still what the block holds. A
  // client that gave up (time-out, or killed) and the next client's request that replaced it
  // must never receive the reply meant for the old request. Returns whether it was written.
  bool WriteReply(std::span<const uint8_t> request, std::span<const uint8_t> reply);

  bool IsClient() const { return IsClient_; }
  bool Started() const { return Started_; }
  TMapFile& MapFile() { return *MapFile_; }
  TSecurityMutex& ChannelMutex() { return *ChannelMutex_; }

  // How long a client waits for a reply (default 5000 ms).
  uint32_t ReplyTimeout() const { return ReplyTimeout_; }
  void SetReplyTimeout(uint32_t milliseconds) { ReplyTimeout_ = milliseconds; }

 private:
  bool IsClient_;
  std::unique_ptr<TMapFile> MapFile_;
  std::unique_ptr<TSecurityMutex> ChannelMutex_;
  bool Started_ = false;
  uint32_t ReplyTimeout_;
};

// Holds the channel for one exchange: for a scope.
class TChannelLockGuard {
 public:
  explicit TChannelLockGuard(TClientServer& owner) : FOwner(owner) { FOwner.LockChannel(); }
  ~TChannelLockGuard() { FOwner.UnlockChannel(); }
  TChannelLockGuard(const TChannelLockGuard&) = delete;
  TChannelLockGuard& operator=(const TChannelLockGuard&) = delete;

 private:
  TClientServer& FOwner;
};

}  // namespace kd
