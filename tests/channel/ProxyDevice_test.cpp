#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "channel/ProxyChannel.h"

namespace kd {
namespace {

// A proxy keeps the drive's number only while it is that proxy: a later socket that gets the
// same descriptor number, and a descriptor that is not a socket, have none.
TEST(ProxyDevice, NumberBelongsToTheProxySocketOnly) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  const dev_t sda = makedev(8, 0);
  RememberProxyDevice(pair[0], sda);
  EXPECT_EQ(ProxyDevice(pair[0]), sda);
  EXPECT_EQ(ProxyDevice(pair[1]), std::nullopt);

  const int number = pair[0];
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(ProxyDevice(number), std::nullopt);
  int again[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, again), 0);
  ASSERT_EQ(again[0], number) << "the lowest free number is given again";
  EXPECT_EQ(ProxyDevice(again[0]), std::nullopt);
  ::close(again[0]);
  ::close(again[1]);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  RememberProxyDevice(pipeFds[0], sda);
  EXPECT_EQ(ProxyDevice(pipeFds[0]), std::nullopt);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
}  // namespace kd
