#include "channel/ServiceClient.h"

#include <gtest/gtest.h>

#include "ChannelTestSupport.h"

namespace kd {
namespace {

class ServiceClient : public test::ChannelTest {
 protected:
  // Only EKDError is caught and turned into its text; any other exception type still reaches the
  // test.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EKDError& e) {
      return e.what();
    }
    return "no error";
  }

  // Creates or truncates the file with mode 0600 inside the test's own directory; a short write is
  // recorded as a test failure, but the path is still returned.
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    EXPECT_EQ(::write(fd.Get(), content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    return path;
  }

  TChannelIniService ini_;
};

TEST_F(ServiceClient, IniValuesGoThroughTheService) {
  StartService();
  EXPECT_EQ(ini_.ReadString("/opt/keldor/Keldor.ini", "UPDATE TIME SETTINGS", "TIME_VALUE", "60"),
            "UPDATE TIME SETTINGS/TIME_VALUE=60");
  EXPECT_EQ(ini_.ReadString("/f.ini", "long", "K", ""), std::string(1024, 'x'));
  EXPECT_NO_THROW(ini_.WriteString("/f.ini", "S", "K", "v"));
}

TEST_F(ServiceClient, ServiceErrorsReachTheCaller) {
  StartService();
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "error", "K", "Unable to write to /f.ini"); }),
            "Unable to write to /f.ini");
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "illegal", "K", ""); }),
            "Illegal service reply");
  // Every exchange has a connection of its own: a failure leaves nothing behind.
  EXPECT_EQ(ini_.ReadString("/f.ini", "S", "K", "v"), "S/K=v");
}

TEST_F(ServiceClient, InstalledFactoryMakesSettingsFilesUseTheChannel) {
  StartService();
  InstallChannelIniService();
  auto service = CreateIniService();
  SetIniServiceFactory(nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->ReadString("/f.ini", "S", "K", "d"), "S/K=d");
}

// With no service on this machine the fallback fails at once and says why; a socket that
// nobody serves any more (a broker that was killed) as well.
TEST_F(ServiceClient, WithoutAnyServiceTheExchangeFailsAtOnce) {
  // No service has been started yet, so the socket path in the fresh directory does not exist and
  // the client gets ENOENT.
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "S", "K", "d"); }),
            "Service connection error; No such file or directory");
  EXPECT_EQ(ErrorOf([] { RequestDeviceHandle("/dev/sda"); }),
            "Service connection error; No such file or directory");
  // Killing the started service leaves its socket file in place with no listener behind it, so the
  // client now gets ECONNREFUSED.
  Kill(StartService());
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "S", "K", "d"); }),
            "Service connection error; Connection refused");
}

// A service that accepts but never answers: the client gives up after its time limit.
TEST_F(ServiceClient, SilentServiceEndsInTheTimeLimit) {
  test::Signal listening;
  // The child only creates the listener and pauses, so the connection is never read or answered.
  Fork([&] {
    TBrokerListener silent(CurrentChannelPlacement().SocketPath);
    listening.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(listening.Wait());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "S", "K", "d"); }),
            "Data transfer time limit exceeded");
  // An elapsed time of at least kReplyTimeout shows that the client waited out its full limit
  // rather than failing early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReplyTimeout));
}

TEST_F(ServiceClient, OpenedDescriptorArrivesOverTheSocket) {
  StartService();
  const std::string path = WriteFile("disk", "whole disk");
  const int fd = RequestDeviceHandle(path);
  ASSERT_GE(fd, 0);
  TUniqueFd owned(fd);
  char buffer[16] = {};
  // "whole disk" is 10 bytes, so the 16-byte pread returns 10, and the zeroed buffer keeps the
  // text terminated for STREQ.
  EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 10);
  EXPECT_STREQ(buffer, "whole disk");
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(ServiceClient, OpenFailuresAreReported) {
  StartService();
  EXPECT_EQ(ErrorOf([&] { RequestDeviceHandle(dir_ + "/missing"); }),
            "Device \"" + dir_ + "/missing\" opening error; No such file or directory");
  EXPECT_EQ(ErrorOf([] { RequestDeviceHandle("none"); }), "Device opening error");
}

// A reply of the wrong size or kind is not taken for an answer.
TEST_F(ServiceClient, MalformedRepliesAreIllegal) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Reply;
  } cases[] = {
      {"short read reply", [] {
         auto r = EncodeIniReadReply({"v"});
         r.resize(500);
         return r;
       }()},
      {"header only", std::vector<uint8_t>(kChannelHeaderSize, 0)},
      {"one byte", std::vector<uint8_t>(1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::Signal listening;
    // Each case forks a one-shot server that accepts one connection, reads one request and answers
    // it with the malformed reply.
    const pid_t server = Fork([&] {
      TBrokerListener listener(CurrentChannelPlacement().SocketPath);
      listening.Raise();
      pollfd entry{listener.Socket(), POLLIN, 0};
      ::poll(&entry, 1, -1);
      TUniqueFd connection = listener.Accept();
      std::vector<uint8_t> request(kMaxChannelMessage);
      if (::recv(connection.Get(), request.data(), request.size(), 0) <= 0) return false;
      return SendChannelMessage(connection.Get(), c.Reply);
    });
    ASSERT_TRUE(listening.Wait());
    EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "S", "K", "d"); }), "Illegal service reply");
    // Reaps the one-shot server and drops it from the fixture's child list; its exit status is not
    // checked.
    Succeeded(server);
  }
}

// A socket that another ordinary user put in the broker's place is not trusted.
TEST_F(ServiceClient, SocketOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // The directory is opened to all users so that the child, after switching to uid 65534, can
  // create its socket there.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  test::Signal listening;
  Fork([&] {
    if (::setresuid(65534, 65534, 65534) != 0) return false;
    TBrokerListener impostor(CurrentChannelPlacement().SocketPath);
    listening.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(listening.Wait());
  EXPECT_EQ(ErrorOf([] { RequestDeviceHandle("/dev/sda"); }),
            "Service connection error; Operation not permitted");
  EXPECT_EQ(ErrorOf([&] { ini_.ReadString("/f.ini", "S", "K", "d"); }),
            "Service connection error; Operation not permitted");
}

TEST_F(ServiceClient, CommandOutcomeComesBack) {
  StartService();
  TCommandRequest request;
  request.DeviceName = "/dev/sdb";
  request.AccessType = atSunplusSAT;
  request.Direction = ddFromDevice;
  request.Registers = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0};
  request.Cdb = {0xF8, 0x00, 0x22, 0x10, 0x01, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0};
  request.DataLength = 512;
  const auto reply = RequestCommand(request);
  EXPECT_EQ(reply.Status, 0xF8);
  EXPECT_EQ(reply.Data, (std::vector<uint8_t>{0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}));
}

}  // namespace
}  // namespace kd
