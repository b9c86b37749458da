// Random request records through the broker's request handling and its command allow list.
//
// The first byte picks the request kind; the harness writes that kind's tag and Direction 1,
// and the rest of the input fills the record after the header, so every input reaches a
// parser. Each request must come back as a reply record and raise nothing. The broker works
// on a fixed folder /tmp/rodar-broker-fuzz:
//   files/            the file directory (Keldor.ini, Devices/, "out" -> ../outside)
//   outside/x.ini     must never change, and nothing may appear beside the two folders
// Seeds (fuzz/corpus/broker_requests) name files there, inside and outside the directory.
// The requester is root's process that could not be pinned, so INI writes are attempted and
// open and command requests are refused as not connected; the command records therefore also go
// straight through the allow list (and the check of commands that change a drive), and an
// allowed command runs on a drive that answers every command with data.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "broker/CommandPolicy.h"
#include "broker/CommandRunner.h"
#include "broker/Authority.h"
#include "broker/FileDirectory.h"
#include "broker/RequestHandler.h"
#include "channel/ChannelRecords.h"
#include "channel/ProxyChannel.h"
#include "foundation/KDError.h"

namespace {

namespace fs = std::filesystem;
using namespace kd;

const fs::path kRoot = "/tmp/rodar-broker-fuzz";
const char* kOutsideText = "[S]\nK=outside\n";

void Check(bool condition) {
  if (!condition) std::abort();
}

class TAnsweringDrive final : public IDeviceIo {
 public:
  THandle Open(const std::string&) override { return 0; }
  void Close(THandle) noexcept override {}
  TSCSIResult SendSCSI(THandle, std::span<const uint8_t> cdb, TDataDirection,
                       std::span<uint8_t> data) override {
    if (cdb[0] == 0x25 && data.size() >= 8) {  // READ CAPACITY(10): 512-byte blocks
      std::memset(data.data(), 0, data.size());
      data[6] = 0x02;
    } else if (!data.empty()) {
      std::memset(data.data(), 0x5A, data.size());
    }
    TSCSIResult r;
    r.Transferred = static_cast<uint32_t>(data.size());
    return r;
  }
  void SendATA(THandle, TDeviceAccessType, uint8_t, const TATARegisters&, TDataDirection,
               std::span<uint8_t> data) override {
    std::memset(data.data(), 0x33, data.size());
  }
};

void MakeFolder() {
  std::error_code ec;
  fs::remove_all(kRoot, ec);
  fs::create_directories(kRoot / "files" / "Devices");
  fs::create_directories(kRoot / "outside");
  fs::permissions(kRoot / "files", fs::perms(0755));
  fs::permissions(kRoot / "files" / "Devices", fs::perms(0755));
  std::ofstream(kRoot / "files" / "Keldor.ini") << "[S]\nK=inside\n";
  std::ofstream(kRoot / "outside" / "x.ini") << kOutsideText;
  fs::create_directory_symlink("../outside", kRoot / "files" / "out");
}

void CheckNothingOutside() {
  std::ifstream in(kRoot / "outside" / "x.ini", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Check(text == kOutsideText);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(kRoot)) {
    (void)e;
    ++entries;
  }
  Check(entries == 2);
  Check(std::distance(fs::directory_iterator(kRoot / "outside"), fs::directory_iterator()) == 1);
}

TRequestHandler& Handler() {
  static TFileDirectory* files = nullptr;
  static TRequestHandler handler([] {
    MakeFolder();
    static TFileDirectory directory((kRoot / "files").string());
    files = &directory;
    TRequestContext context;
    context.Files = files;
    context.Devices = {TDeviceRule::dkSimulation, (kRoot / "sim").string(), "/sys"};
    return context;
  }());
  return handler;
}

constexpr TRecordKind kKinds[] = {TRecordKind::rkIniReadRequest, TRecordKind::rkIniWriteRequest,
                                  TRecordKind::rkOpenDeviceRequest, TRecordKind::rkCommandRequest};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  TRequestHandler& handler = Handler();
  if (size == 0) return 0;
  const TRecordKind kind = kKinds[data[0] % std::size(kKinds)];
  const std::string_view tag = RecordTag(kind);
  std::vector<uint8_t> record(RecordSize(kind), 0);
  record[0] = static_cast<uint8_t>(tag.size());
  std::memcpy(record.data() + 1, tag.data(), tag.size());
  record[kDirectionOffset] = cdRequest;
  std::memcpy(record.data() + kChannelHeaderSize, data + 1,
              std::min(size - 1, record.size() - kChannelHeaderSize));

  TRequester requester;
  requester.Peer = {::getpid(), 0, 0};
  const std::vector<uint8_t> reply = handler.Handle(kind, record, requester).Reply;
  const TChannelHeader header = DecodeChannelHeader(reply);
  Check(header.Direction == cdReply);
  Check(reply.size() == RecordSize(RecordKindOfTag(header.Tag)));

  if (kind == TRecordKind::rkCommandRequest) {
    try {
      const TCommandRequest request = DecodeCommandRequest(record);
      const TCommandPlan plan = CheckCommand(request);
      (void)ChangesDriveState(request);
      TAnsweringDrive drive;
      uint32_t blockLength = 0;
      const TCommandReply answer =
          RunCommand(drive, 0, request, plan, {false, kProxyMaxData}, blockLength);
      Check(answer.Data.size() <= kProxyMaxData);
      Check(!plan.ReadsMedium || answer.Data.empty());
      const auto message = EncodeProxyCommandReply(answer);
      Check(DecodeProxyCommandReply(message).Data == answer.Data);
    } catch (const EKDError&) {
    }
  }

  CheckNothingOutside();
  // Written files pile up in the file directory; start afresh now and then.
  if (++runs % 5000 == 0) MakeFolder();
  return 0;
}
