// Opening and creating the named shared-memory objects of the channel, with their access rule.
//
// The broker (run by root) creates every object owned by itself with mode 0666: every local
// user may open it for reading and writing, and only the owner may change its owner or mode.
// An object that the broker finds under one of its names but that belongs to someone else (or
// is not a plain shared-memory file, e.g. a symlink) is removed and created again, so a user
// cannot plant an object before the broker starts. A client never creates anything; it opens
// an existing object and trusts it only when root or the client's own user owns it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/UniqueFd.h"

namespace kd {

enum class TObjectAccess : uint8_t {
  oaOpen,    // client: open an existing, trusted object
  oaCreate,  // service: open its own object, or (re)create it
};

// Opens the object named `posixName` (a "/name" of shm_open) for reading and writing. With
// oaCreate the object ends up owned by the caller, mode 0666, `size` bytes long (a new object
// reads as zeros). Raises EKDError with the system's text on failure; an object that a client
// may not trust fails with "Operation not permitted".
TUniqueFd OpenSharedObject(const std::string& posixName, TObjectAccess access, uint32_t size);

}  // namespace kd
