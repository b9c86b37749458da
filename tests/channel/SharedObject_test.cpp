#include "channel/SharedObject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChannelTestSupport.h"
#include "channel/ClientServer.h"

namespace kd {
namespace {

using ChannelObjects = test::ChannelTest;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every user may use the objects; only their owner, the service's user, may change them.
TEST_F(ChannelObjects, ServiceCreatesThemForEveryUser) {
  const mode_t old = ::umask(077);
  {
    TClientServer server(false);
    server.Start();
  }
  ::umask(old);
  for (auto name : {kSharedBlockName, kBlockLockName, kChannelLockName}) {
    const auto st = StatOf(ObjectPath(name));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  EXPECT_EQ(StatOf(ObjectPath(kSharedBlockName)).st_size, 4096);
}

// Names taken by someone else before the service starts are taken back: the foreign object
// and a symlink are replaced by fresh objects, and the symlink's target is left alone.
TEST_F(ChannelObjects, ServiceReplacesObjectsItDoesNotOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's object";
  const std::string block = ObjectPath(kSharedBlockName);
  {
    TUniqueFd fd(::open(block.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.Get(), "planted", 7), 7);
    ASSERT_EQ(::fchown(fd.Get(), 65534, 65534), 0);
  }
  const std::string target = dir_ + "/target";
  {
    TUniqueFd fd(::open(target.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_EQ(::write(fd.Get(), "keep", 4), 4);
  }
  ASSERT_EQ(::symlink(target.c_str(), ObjectPath(kChannelLockName).c_str()), 0);

  TClientServer server(false);
  server.Start();

  const auto blockStat = StatOf(block);
  EXPECT_EQ(blockStat.st_uid, 0u);
  EXPECT_EQ(blockStat.st_mode & 07777, 0666u);
  std::array<uint8_t, 7> start{};
  server.Read(start);
  EXPECT_EQ(start, (std::array<uint8_t, 7>{}));  // a new, zero-filled block
  EXPECT_TRUE(S_ISREG(StatOf(ObjectPath(kChannelLockName)).st_mode));
  const auto targetStat = StatOf(target);
  EXPECT_EQ(targetStat.st_size, 4);
  EXPECT_EQ(targetStat.st_mode & 07777, 0600u);
}

TEST_F(ChannelObjects, ClientWithoutServiceCreatesNothing) {
  TClientServer client(true);  // constructing costs nothing and cannot fail
  try {
    client.Start();
    FAIL() << "started without a service";
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "Map file open error - FileMapping open error");
  }
  for (auto name : {kSharedBlockName, kBlockLockName, kChannelLockName}) {
    struct stat st {};
    EXPECT_NE(::lstat(ObjectPath(name).c_str(), &st), 0) << name;
  }
}

// A client trusts objects of root and of its own user only: another user could otherwise
// answer in the service's place.
TEST_F(ChannelObjects, ClientRefusesObjectsOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  {
    TClientServer server(false);
    server.Start();
  }
  auto startAs = [this](uid_t uid) {
    return Succeeded(Fork([uid] {
      if (::setresuid(uid, uid, uid) != 0) return false;
      TClientServer client(true);
      try {
        client.Start();
        return true;
      } catch (const EKDError&) {
        return false;
      }
    }));
  };
  EXPECT_TRUE(startAs(65534));  // root's objects: trusted
  for (auto name : {kSharedBlockName, kBlockLockName, kChannelLockName}) {
    ASSERT_EQ(::chown(ObjectPath(name).c_str(), 12345, 12345), 0);
  }
  EXPECT_FALSE(startAs(65534));  // a third user's objects
  EXPECT_TRUE(startAs(12345));   // the client's own
}

TEST_F(ChannelObjects, UseBeforeStartIsAnError) {
  TClientServer client(true);
  TClientServer server(false);
  std::array<uint8_t, 102> header{};
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { client.Write(header); }, "Client not started"},
      {[&] { client.Read(header); }, "Client not started"},
      {[&] { server.Read(header); }, "Server not started"},
      {[&] { server.MapFile().Read(header); }, "File not opened"},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const EKDError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace kd
