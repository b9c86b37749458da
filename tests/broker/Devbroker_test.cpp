// devbroker as a process: started in the foreground on a folder of its own, asked over the
// real channel and socket, by this test program (an ordinary requester) and by the copy of it
// installed as bin/RODAR (ClientRole_test.cpp).
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "../support/ErrorText.h"
#include "BrokerProcess.h"
#include "channel/BrokerSocket.h"
#include "channel/ServiceClient.h"
#include "device_access/BridgeCommands.h"

namespace kd::brokertest {
namespace {

using Clock = std::chrono::steady_clock;

using test::MessageOf;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One exchange of a raw record on a connection of its own; returns the reply record.
std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request,
                              uint32_t replyTimeout = kReplyTimeout) {
  auto connection = TBrokerConnection::Connect(CurrentChannelPlacement().SocketPath);
  return connection.Exchange(request, replyTimeout);
}

std::string ErrorText(const std::vector<uint8_t>& reply) {
  if (RecordKindOfTag(DecodeChannelHeader(reply).Tag) != TRecordKind::rkErrorReply) {
    return "not an error reply";
  }
  return DecodeErrorReply(reply).ErrorMessage;
}

// ---- INI requests -----------------------------------------------------------------------------

class Devbroker : public BrokerTest {
 protected:
  std::string File(const std::string& name) { return (Root / "files" / name).string(); }
  TChannelIniService ini_;
};

TEST_F(Devbroker, IniValuesGoThroughTheBroker) {
  if (::geteuid() != 0) GTEST_SKIP() << "the broker writes for root only";
  StartBroker();
  const std::string settings = File("Keldor.ini");
  WriteText(settings, "[LONG]\nVALUE=" + std::string(1500, 'v') + "\n");

  EXPECT_EQ(ini_.ReadString(settings, "UPDATE TIME SETTINGS", "TIME_VALUE", "60"), "60");
  EXPECT_EQ(ini_.ReadString(settings, "LONG", "VALUE", ""), std::string(1024, 'v'));

  ini_.WriteString(settings, "SKIN SETTINGS", "CURRENT SKIN", "Classic");
  EXPECT_EQ(ini_.ReadString(settings, "SKIN SETTINGS", "CURRENT SKIN", ""), "Classic");
  EXPECT_NE(ReadText(settings).find("CURRENT SKIN=Classic"), std::string::npos);
  EXPECT_NE(ReadText(settings).find("VALUE=" + std::string(1500, 'v')), std::string::npos);

  // A file in a folder that does not exist: the read gives the default, the write fails with
  // the INI writer's text, and the folder is not made.
  const std::string device = File("Devices/WDC 1234.dev");
  EXPECT_EQ(ini_.ReadString(device, "MAIN", "INIT", "0"), "0");
  EXPECT_EQ(MessageOf([&] { ini_.WriteString(device, "MAIN", "INIT", "1"); }),
            "Unable to write to " + device + "; No such file or directory");
  EXPECT_FALSE(fs::exists(Root / "files" / "Devices"));
}

// Paths that leave the file directory, by "..", by a linked folder or a linked file, or that
// name something other than a settings, device or language file: refused, nothing touched.
TEST_F(Devbroker, IniRequestsOutsideTheFileDirectoryAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "the broker writes for root only";
  StartBroker();
  const fs::path outside = Root / "outside";
  fs::create_directories(outside);
  WriteText(outside / "target.ini", "[S]\nK=old\n");
  fs::create_directory_symlink(outside, Root / "files" / "linked");
  fs::create_symlink(outside / "target.ini", Root / "files" / "Keldor.ini");
  WriteText(Root / "files" / "devbroker", "program");

  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {File("../outside/target.ini"), "is outside the service's file directory"},
      {File("Devices/../../outside/target.ini"), "is outside the service's file directory"},
      {File("linked/target.ini"), "is outside the service's file directory"},
      {(outside / "target.ini").string(), "is outside the service's file directory"},
      {"target.ini", "is outside the service's file directory"},
      {File("Keldor.ini"), "is a symbolic link"},
      {File("./Keldor.ini"), "is outside the service's file directory"},
      {File("linked/../Keldor.ini"), "is outside the service's file directory"},
      {File("devbroker"), "is not a settings, device or language file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::string expected = "File \"" + c.Path + "\" " + c.Reason;
    EXPECT_EQ(MessageOf([&] { ini_.WriteString(c.Path, "S", "K", "new"); }), expected);
    EXPECT_EQ(MessageOf([&] { ini_.ReadString(c.Path, "S", "K", "d"); }), expected);
  }
  EXPECT_EQ(ReadText(outside / "target.ini"), "[S]\nK=old\n");
  EXPECT_EQ(ReadText(Root / "files" / "devbroker"), "program");
  EXPECT_TRUE(fs::is_symlink(Root / "files" / "Keldor.ini"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// ---- the channel --------------------------------------------------------------------------------

// Anything that is not a request record of its kind's size ends that client's connection,
// unanswered; the next client is served.
TEST_F(Devbroker, MalformedRequestDropsOnlyItsClient) {
  StartBroker();
  auto unknown = EncodeIniStringRequest({false, File("Keldor.ini"), "S", "K", "d"});
  unknown[1] = 'X';  // no such tag
  auto reply = EncodeIniReadReply({"forged"});
  reply[kDirectionOffset] = cdRequest;
  auto shortened = EncodeIniStringRequest({false, File("Keldor.ini"), "S", "K", "d"});
  shortened.pop_back();
  const struct {
    const char* Name;
    std::vector<uint8_t> Message;
  } cases[] = {
      {"unknown tag", unknown},
      {"a reply sent as a request", reply},
      {"one byte short", shortened},
      {"header only", std::vector<uint8_t>(unknown.begin(), unknown.begin() + kChannelHeaderSize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf([&] { Exchange(c.Message, 1500); }),
              "Service connection error; Connection reset by peer");
    EXPECT_EQ(ini_.ReadString(File("Keldor.ini"), "S", "K", "answered"), "answered");
  }
}

// Section, key and value must be single lines of UTF-8 text.
TEST_F(Devbroker, IniTextIsChecked) {
  StartBroker();
  const std::string settings = File("Keldor.ini");
  const struct {
    std::string Section, Key, Value, Error;
  } cases[] = {
      {std::string("S\0x", 3), "K", "v", "Invalid INI section"},
      {"S", "K\nX=1", "v", "Invalid INI key"},
      {"S", "K", "v\r\n[WARNING SETTINGS]", "Invalid INI value"},
      {"S", "K", "\xC3\x28", "Invalid INI value"},
      {"S", "\xED\xA0\x80", "v", "Invalid INI key"},  // a surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    EXPECT_EQ(MessageOf([&] { ini_.ReadString(settings, c.Section, c.Key, c.Value); }), c.Error);
    EXPECT_EQ(MessageOf([&] { ini_.WriteString(settings, c.Section, c.Key, c.Value); }), c.Error);
  }
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_EQ(ini_.ReadString(settings, "S", "K", "\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

// An ordinary user reads the program folder's files but may not change them.
TEST_F(Devbroker, OnlyRootWritesTheProgramFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  StartBroker();
  const std::string settings = File("Keldor.ini");
  WriteText(settings, "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=1\n");
  const auto lines = RunClient("ini", {{"RODAR_BROKER_TEST_FILE", settings}}, kNobody);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "read 1", "write error File \"" + settings + "\" is written by root only"}));
  EXPECT_EQ(ReadText(settings), "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=1\n");
  EXPECT_EQ(RunClient("ini", {{"RODAR_BROKER_TEST_FILE", settings}}),
            (std::vector<std::string>{"read 1", "written"}));
  EXPECT_NE(ReadText(settings).find("TEMPERATURE WARNING ENABLE=0"), std::string::npos);
}

// Two processes asking at once: each always reads the reply to its own request.
TEST_F(Devbroker, TwoClientProcessesEachGetTheirOwnReply) {
  StartBroker();
  const std::string settings = File("Keldor.ini");
  auto run = [&](TChild& child, const std::string& who) {
    child.Start([&] {
      bool ok = true;
      try {
        TChannelIniService ini;
        for (int i = 0; i < 20; ++i) {
          const std::string own = who + std::to_string(i);
          ok = ok && ini.ReadString(settings, "S", own, own) == own;
        }
      } catch (...) {
        ok = false;
      }
      ::_exit(ok ? 0 : 1);
    });
  };
  TChild a, b;
  run(a, "a");
  run(b, "b");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
}

// With no broker the client fails at once.
TEST_F(Devbroker, WithoutTheBrokerTheExchangeFails) {
  EXPECT_EQ(MessageOf([&] { ini_.ReadString(File("Keldor.ini"), "S", "K", "d"); }),
            "Service connection error; No such file or directory");
}

// A stop sent the moment the socket appears (as a service manager or a test may send it) still
// ends the service cleanly, and the socket goes with it.
TEST_F(Devbroker, StopAsSoonAsTheSocketAppearsEndsCleanly) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    StartBroker();
    StopBroker();
    ASSERT_FALSE(fs::exists(SocketPath));
  }
}

// A file directory that someone besides root could change is not served at all.
TEST_F(Devbroker, WritableFolderInTheFileDirectoryStopsTheStart) {
  fs::create_directories(Root / "files" / "Devices");
  fs::create_directories(Root / "files" / "Language" / "English");
  const struct {
    fs::path Folder;
    fs::perms Mode;
  } cases[] = {
      {Root / "files", fs::perms(0775)},
      {Root / "files" / "Devices", fs::perms(0777)},
      {Root / "files" / "Language" / "English", fs::perms(0757)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder.string());
    fs::permissions(c.Folder, c.Mode);
    TChild broker;
    const std::string args[] = {(Root / "bin" / "devbroker").string(), "--foreground",
                                "--file-dir", (Root / "files").string(), "--socket", SocketPath};
    const std::string log = (Root / "refused.log").string();
    broker.Start([&] {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
    });
    EXPECT_EQ(broker.Wait(), 1);
    EXPECT_NE(ReadText(log).find("Service failed on create: File directory " +
                                 fs::canonical(Root / "files").string() + "; " +
                                 fs::canonical(c.Folder).string() +
                                 " is writable by group or others"),
              std::string::npos)
        << ReadText(log);
    EXPECT_FALSE(fs::exists(SocketPath));
    fs::permissions(c.Folder, fs::perms(0755));
  }
}

// ---- open requests ------------------------------------------------------------------------------

class DevbrokerDrives : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    Sim = fs::canonical(MakeSimulationFolder());
    StartBroker(Sim.string());
  }

  std::vector<std::string> Open(const std::string& path, uid_t uid = -1) {
    return RunClient("open", {{"RODAR_BROKER_TEST_DEVICE", path}}, uid);
  }

  // The user a proxy is made for: nobody when this test runs as root.
  static uid_t Unprivileged() { return ::geteuid() == 0 ? kNobody : static_cast<uid_t>(-1); }

  fs::path Sim;
};

TEST_F(DevbrokerDrives, RequestsForPathsThatAreNotDrivesAreRefused) {
  fs::create_symlink("ata.blob", Sim / "link.blob");
  WriteText(Root / "notes.txt", "text");
  const std::string missing = (Sim / "missing.blob").string();
  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {(Sim / "link.blob").string(), "Is a symbolic link"},
      {(Sim / "sas" / "drive.ini").string(), "Not a device path"},
      {(Sim / ".." / "notes.txt").string(), "Not a device path"},
      {"/dev/null", "Not a device path"},  // only the simulation folder's drives
      {missing, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Open(c.Path), (std::vector<std::string>{"error Device \"" + c.Path +
                                                      "\" opening error; " + c.Reason}));
  }
}

TEST_F(DevbrokerDrives, OnlyTheSystemsOwnProgramsAreServed) {
  const std::string drive = (Sim / "ata.blob").string();
  // This test program is no program of the system.
  EXPECT_EQ(MessageOf([&] { ::close(RequestDeviceHandle(drive)); }),
            Format("Requesting process %d is not a program of this system", ::getpid()));

  // A request in the name of a running RODAR, from a process that is not it.
  TChild rodar;
  StartClient(rodar, "idle");
  ASSERT_EQ(rodar.ReadLine(), "ready");
  const auto reply = Exchange(EncodeOpenDeviceRequest({static_cast<uint32_t>(rodar.Pid()), drive}));
  EXPECT_EQ(ErrorText(reply),
            Format("Requesting process %d is not connected to the service", rodar.Pid()));
  rodar.WriteLine("done");
  EXPECT_EQ(rodar.Wait(), 0);
}

TEST_F(DevbrokerDrives, RootGetsTheDriveItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_EQ(Open((Sim / "ata.blob").string()),
            (std::vector<std::string>{"handle device", "closed"}));
}

// An unprivileged RODAR gets a proxy: allowed commands run, READ's data stay with the broker,
// refused commands are refused, and closing the handle releases the drive.
TEST_F(DevbrokerDrives, ProxyServesTheAllowedCommandsOfItsDrive) {
  const std::string drive = (Sim / "ata.blob").string();
  TChild rodar;
  StartClient(rodar, "open",
              {{"RODAR_BROKER_TEST_DEVICE", drive}, {"RODAR_BROKER_TEST_SCRIPT", "proxy"}},
              Unprivileged());
  EXPECT_EQ(rodar.ReadLine(), "handle proxy");
  const std::string inquiry = rodar.ReadLine();
  EXPECT_EQ(inquiry.rfind("inquiry status=0 transferred=36 data=", 0), 0u) << inquiry;
  EXPECT_EQ(inquiry.find("zeros"), std::string::npos) << inquiry;
  const std::string identify = rodar.ReadLine();
  EXPECT_EQ(identify.rfind("identify data=", 0), 0u) << identify;
  EXPECT_EQ(rodar.ReadLine(), "read status=0 transferred=512 data=zeros");
  EXPECT_EQ(rodar.ReadLine(), "write error Command not allowed (SCSI 2Ah)");
  EXPECT_EQ(rodar.ReadLine(), "security-erase error Command not allowed (ATA F4h, writes data)");
  ASSERT_EQ(rodar.ReadLine(), "ready");
  EXPECT_GE(BrokerDescriptorsOn(drive), 1);

  rodar.WriteLine("close");
  EXPECT_EQ(rodar.ReadLine(), "closed");
  EXPECT_EQ(rodar.Wait(), 0);
  int held = 1;
  for (int i = 0; i < 500 && held > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held = BrokerDescriptorsOn(drive);
  }
  EXPECT_EQ(held, 0) << "the broker still holds the drive";
}

// ---- command requests ---------------------------------------------------------------------------

TEST_F(DevbrokerDrives, CommandRequestsRunOnlyAllowedCommands) {
  const std::string drive = (Sim / "ata.blob").string();
  auto ata = [&](TDeviceAccessType type, TATARegisters r, TDataDirection direction) {
    TCommandRequest request;
    request.DeviceName = drive;
    request.AccessType = type;
    request.Direction = direction;
    request.Registers = r;
    request.DataLength = direction == ddNone ? 0 : 512;
    if (direction == ddToDevice) request.Data.assign(512, 0);
    if (type >= atSCSIPassThrough) {
      const TCDB cdb = BuildBridgeCDB(atSAT, r, direction, request.DataLength);
      request.Cdb.assign(cdb.View().begin(), cdb.View().end());
    }
    return request;
  };
  TCommandRequest write10;
  write10.DeviceName = drive;
  write10.AccessType = atSCSIPassThrough;
  write10.Direction = ddToDevice;
  write10.Cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  write10.DataLength = 512;
  write10.Data.assign(512, 0xAA);

  const TATARegisters smartRead{0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0};
  const struct {
    const char* Name;
    TCommandRequest Request;
    std::string Expected;  // the start of the client's line
  } cases[] = {
      {"S.M.A.R.T. READ DATA", ata(atSMARTIoctl, smartRead, ddFromDevice),
       "reply status=0 transferred=512 data="},
      {"S.M.A.R.T. READ DATA over SAT", ata(atSAT, smartRead, ddFromDevice),
       "reply status=0 transferred=512 data="},
      {"WRITE(10)", write10, "error Command not allowed (SCSI 2Ah"},
      {"SECURITY ERASE UNIT", ata(atSAT, {0, 1, 0, 0, 0, 0xA0, 0xF4}, ddToDevice),
       "error Command not allowed (ATA F4h"},
      {"DOWNLOAD MICROCODE", ata(atSMARTIoctl, {0x07, 1, 0, 0, 0, 0xA0, 0x92}, ddNone),
       "error Command not allowed (ATA 92h"},
      {"SET MAX ADDRESS", ata(atSAT, {0, 0, 0xFF, 0xFF, 0xFF, 0xE0, 0xF9}, ddNone),
       "error Command not allowed (ATA F9h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto lines =
        RunClient("command", {{"RODAR_BROKER_TEST_REQUEST", Hex(EncodeCommandRequest(c.Request))}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.Expected, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("data=00000000000000000000000000000000"), std::string::npos);
  }
  // The same checks of the requester as for an open.
  EXPECT_EQ(MessageOf([&] { RequestCommand(ata(atSMARTIoctl, smartRead, ddFromDevice)); }),
            Format("Requesting process %d is not a program of this system", ::getpid()));
}

// A command that the kernel refuses on a descriptor RODAR holds goes to the broker.
TEST_F(DevbrokerDrives, RefusedCommandGoesThroughTheBroker) {
  const auto lines = RunClient(
      "refused", {{"RODAR_BROKER_TEST_DEVICE", (Sim / "ata.blob").string()}}, Unprivileged());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("smart data=", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "write error Command not allowed (SCSI 2Ah)");
}

// ---- the kernel's device nodes
// --------------------------------------------------------------------

// The first block node of the kernel's of one kind, if any: a partition, a whole disk this
// system reads (a SCSI disk or an NVMe namespace), or a whole disk it does not (loop, zram,
// virtio, optical, ...).
enum class TNodeKind { Partition, ReadableDisk, OtherDisk };
std::string FirstBlockNode(TNodeKind kind) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/sys/class/block", ec)) {
    const std::string name = e.path().filename();
    const bool partition = fs::exists(e.path() / "partition");
    std::ifstream typeFile(e.path() / "device" / "type");
    std::string type;
    std::getline(typeFile, type);
    const bool readable = !partition && (type == "0" || type == "14" ||
                                         name.rfind("nvme", 0) == 0);
    const TNodeKind nodeKind =
        partition ? TNodeKind::Partition : readable ? TNodeKind::ReadableDisk : TNodeKind::OtherDisk;
    if (nodeKind != kind) continue;
    struct stat st {};
    const std::string node = "/dev/" + name;
    if (::lstat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return node;
  }
  return {};
}

class DevbrokerNodes : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    StartBroker();
  }
};

TEST_F(DevbrokerNodes, OnlyWholeDisksUnderDevAreOpened) {
  WriteText(Root / "disk", "not a disk");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/null", "Not a block device"},
      {(Root / "disk").string(), "Not a device path"},
      {"/dev/../" + (Root / "disk").string().substr(1), "Not a device path"},
      {"/dev/rodar-no-such-disk", "No such file or directory"},
  };
  for (const char* link : {"/dev/stdin", "/dev/fd", "/dev/core"}) {
    if (fs::is_symlink(link)) {
      cases.emplace_back(link, "Is a symbolic link");
      break;
    }
  }
  if (const std::string part = FirstBlockNode(TNodeKind::Partition); !part.empty()) {
    cases.emplace_back(part, "Not a whole disk");
  }
  if (const std::string other = FirstBlockNode(TNodeKind::OtherDisk); !other.empty()) {
    cases.emplace_back(other, "Not a disk of this system");
  }
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RunClient("open", {{"RODAR_BROKER_TEST_DEVICE", path}}),
              (std::vector<std::string>{"error Device \"" + path + "\" opening error; " + reason}));
  }
}

TEST_F(DevbrokerNodes, WholeDiskIsHandedOutByPrivilege) {
  const std::string disk = FirstBlockNode(TNodeKind::ReadableDisk);
  if (disk.empty() || ::geteuid() != 0) GTEST_SKIP() << "needs root and a disk";
  EXPECT_EQ(RunClient("open", {{"RODAR_BROKER_TEST_DEVICE", disk}}),
            (std::vector<std::string>{"handle device", "closed"}));
  EXPECT_EQ(RunClient("open", {{"RODAR_BROKER_TEST_DEVICE", disk}}, kNobody),
            (std::vector<std::string>{"handle proxy", "closed"}));
}

}  // namespace
}  // namespace kd::brokertest
