// A fake IDeviceIo that records every command and answers as told; installed with SetDeviceIo
// for the life of the object.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/ErrorText.h"
#include "device_access/DeviceIo.h"
#include "foundation/KDError.h"

namespace kd::test {

struct TRecordedCommand {
  bool IsSCSI = false;
  std::vector<uint8_t> CDB;         // SCSI
  TDeviceAccessType Kind = atNone;  // ATA
  uint8_t Drive = 0;                // ATA
  TATARegisters Registers;          // ATA
  TDataDirection Direction = ddNone;
  size_t Size = 0;
  std::vector<uint8_t> Sent;  // the data of a write
};

// What the fake answers to the next command.
struct TAnswer {
  TSCSIResult Result;                // SCSI status and sense
  std::vector<uint8_t> Data;         // copied into the transfer (reads), bounded by its size
  std::optional<std::string> Error;  // then raise EKDError with this text
};

class RecordingDeviceIo final : public IDeviceIo {
 public:
  // Shared state, so the test keeps access after SetDeviceIo took ownership of the fake.
  struct TState {
    std::vector<TRecordedCommand> Commands;
    std::vector<std::string> Opened;
    std::deque<TAnswer> Answers;  // consumed one per command; GOOD and no data when empty
    std::optional<std::string> OpenError;
  };

  explicit RecordingDeviceIo(std::shared_ptr<TState> state) : state_(std::move(state)) {}

  THandle Open(const std::string& path) override {
    state_->Opened.push_back(path);
    if (state_->OpenError) throw EKDError(*state_->OpenError);
    return 7;
  }
  void Close(THandle) noexcept override {}

  TSCSIResult SendSCSI(THandle, std::span<const uint8_t> cdb, TDataDirection direction,
                       std::span<uint8_t> data) override {
    TRecordedCommand c;
    c.IsSCSI = true;
    c.CDB.assign(cdb.begin(), cdb.end());
    Record(c, direction, data);
    return Answer(data).Result;
  }

  void SendATA(THandle, TDeviceAccessType kind, uint8_t drive, const TATARegisters& registers,
               TDataDirection direction, std::span<uint8_t> data) override {
    TRecordedCommand c;
    c.Kind = kind;
    c.Drive = drive;
    c.Registers = registers;
    Record(c, direction, data);
    Answer(data);
  }

 private:
  void Record(TRecordedCommand& c, TDataDirection direction, std::span<uint8_t> data) {
    c.Direction = direction;
    c.Size = data.size();
    if (direction == ddToDevice) c.Sent.assign(data.begin(), data.end());
    state_->Commands.push_back(std::move(c));
  }

  TAnswer Answer(std::span<uint8_t> data) {
    TAnswer a;
    if (!state_->Answers.empty()) {
      a = std::move(state_->Answers.front());
      state_->Answers.pop_front();
    }
    // Data first: a carrier may have filled part of the transfer before it failed.
    std::copy_n(a.Data.begin(), std::min(a.Data.size(), data.size()), data.begin());
    if (a.Error) throw EKDError(*a.Error);
    return a;
  }

  std::shared_ptr<TState> state_;
};

// Installs a RecordingDeviceIo for the life of a test and restores the previous one.
class TRecordingFixture {
 public:
  TRecordingFixture()
      : state(std::make_shared<RecordingDeviceIo::TState>()),
        FInstalled(std::make_unique<RecordingDeviceIo>(state)) {}

  const TRecordedCommand& Only() const {
    if (state->Commands.size() != 1) {
      throw std::logic_error("expected one command, got " + std::to_string(state->Commands.size()));
    }
    return state->Commands.front();
  }

  std::shared_ptr<RecordingDeviceIo::TState> state;

 private:
  TScopedDeviceIo FInstalled;
};

}  // namespace kd::test
