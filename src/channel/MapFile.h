// The shared block: one 4096-byte shared-memory object known to every process by name.
//
// Copies into and out of the block use positional reads and writes on the object's
// descriptor rather than a mapping: every local user may write the object, and a user who
// shrank it would make any access to a mapping beyond its end kill the process (SIGBUS).
// A short read simply yields zeros. Read and Write do not lock; callers hold the block lock
// (Lock/Unlock) around every copy.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "channel/Mutex.h"
#include "channel/SharedObject.h"
#include "foundation/UniqueFd.h"

namespace kd {

class TMapFile {
 public:
  // Stores the name and size; the block lock is opened (a client) or created (the service)
  // here. Nothing is opened until Open.
  TMapFile(std::string_view name, uint32_t size, TObjectAccess access = TObjectAccess::oaOpen);
  TMapFile(const TMapFile&) = delete;
  TMapFile& operator=(const TMapFile&) = delete;
  ~TMapFile();

  // Opens the block: the service creates it ("FileMapping create error"), a client only
  // opens an existing one it trusts ("FileMapping open error"). Also fails when the block
  // lock cannot be had.
  void Open();
  void Close();

  // Takes the block lock within 10000 ms, else "File lock error, wait time limit exceeded".
  void Lock();
  void Unlock();

  void CheckOpened() const;  // "File not opened"
  // Copies buffer.size() bytes from / to the start of the block (at most Size).
  void Read(std::span<uint8_t> buffer) const;
  void Write(std::span<const uint8_t> buffer);

  bool Opened() const { return Opened_; }
  uint32_t Size() const { return Size_; }
  const std::string& Name() const { return Name_; }
  TSecurityMutex& BlockMutex() { return *BlockMutex_; }

 private:
  void CheckSize(size_t n) const;

  TUniqueFd Handle;
  uint32_t Size_;
  std::string Name_;
  bool Opened_ = false;
  TObjectAccess Access_;
  std::unique_ptr<TSecurityMutex> BlockMutex_;
};

}  // namespace kd
