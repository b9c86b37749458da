/*
 * Carries one request/reply exchange over the shared block for either side. Start must run before
 * any copy, and each copy holds the block lock for just that copy. A client's Read first polls the
 * header until Direction marks a reply, and the service's WriteReply overwrites the block only
 * while it still holds the request being answered.
 */
#include "channel/ClientServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "channel/ChannelNames.h"
#include "channel/ChannelRecords.h"
#include "foundation/KDError.h"

namespace kd {
namespace {

// A client opens objects that the service must already have created; the service creates them.
TObjectAccess AccessFor(bool client) {
  return client ? TObjectAccess::oaOpen : TObjectAccess::oaCreate;
}

// Runs f with the block lock held; the lock is released on every path.
template <class F>
auto UnderBlockLock(TMapFile& map, F&& f) {
  TBlockLockGuard lock(map);
  return f();
}

}  // namespace

TClientServer::TClientServer(bool client)
    : IsClient_(client),
      MapFile_(std::make_unique<TMapFile>(kSharedBlockName, kSharedBlockSize, AccessFor(client))),
      ChannelMutex_(std::make_unique<TSecurityMutex>(kChannelLockName, AccessFor(client))),
      ReplyTimeout_(kReplyTimeout) {}

TClientServer::~TClientServer() {
  // The block is closed before the channel lock is released; releasing a channel lock this thread
  // does not own just returns false.
  MapFile_.reset();
  UnlockChannel();
}

void TClientServer::Start() {
  if (Started_) return;
  try {
    MapFile_->Open();
    // If the lock had no handle when this object was made, it is made again now.
    if (!ChannelMutex_->HasHandle()) {
      ChannelMutex_ = std::make_unique<TSecurityMutex>(kChannelLockName, AccessFor(IsClient_));
    }
    if (!ChannelMutex_->HasHandle()) {
      MapFile_->Close();
      throw EKDError(IsClient_ ? "FileMapping open error" : "FileMapping create error");
    }
  } catch (const std::exception& e) {
    throw EKDError(Format("Map file open error - %s", e.what()));
  }
  Started_ = true;
}

void TClientServer::LockChannel() {
  if (!ChannelMutex_->WaitFor(kChannelLockTimeout)) {
    throw EKDError("Clients channel is busy, wait time limit exceeded");
  }
}

void TClientServer::UnlockChannel() {
  ChannelMutex_->Release();
}

void TClientServer::CheckStarted() const {
  if (!Started_) throw EKDError(IsClient_ ? "Client not started" : "Server not started");
}

void TClientServer::Write(std::span<const uint8_t> buffer) {
  CheckStarted();
  UnderBlockLock(*MapFile_, [&] { MapFile_->Write(buffer); });
}

void TClientServer::Read(std::span<uint8_t> buffer) {
  CheckStarted();
  WaitForReply();
  UnderBlockLock(*MapFile_, [&] { MapFile_->Read(buffer); });
}

void TClientServer::WaitForReply() {
  if (!IsClient_) return;
  // Bounded by the clock, not by a count of polls: a 1 ms sleep really is 1 ms here, and 500
  // of them would give up long before an idle service (500 ms between looks) even answers.
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, before the first look. With ReplyTimeout 5000 the last look comes
  // about 5000 ms after the first, and a timeout of 0 still allows one look.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyTimeout_);
  std::array<uint8_t, kChannelHeaderSize> header{};
  for (;;) {
    UnderBlockLock(*MapFile_, [&] { MapFile_->Read(header); });
    if (header[kDirectionOffset] == cdReply) return;
    if (Clock::now() >= deadline) throw EKDError("Data transfer time limit exceeded");
    std::this_thread::sleep_for(std::chrono::milliseconds(kReplyPollInterval));
  }
}

bool TClientServer::WriteReply(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
  CheckStarted();
  return UnderBlockLock(*MapFile_, [&] {
    // Reading, comparing and writing under one hold of the block lock keeps the request from being
    // replaced between the check and the write; an empty request always compares equal.
    std::vector<uint8_t> current(request.size());
    MapFile_->Read(current);
    if (!std::equal(current.begin(), current.end(), request.begin(), request.end())) {
      return false;
    }
    MapFile_->Write(reply);
    return true;
  });
}

}  // namespace kd
