#include "channel/ClientServer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ChannelTestSupport.h"

namespace kd {
namespace {

using Clock = std::chrono::steady_clock;

class Channel : public test::ChannelTest {
 protected:
  // One INI read exchange with a raw client; returns the reply's value.
  static std::string AskRead(const std::string& section, const std::string& ident,
                             const std::string& value, uint32_t replyTimeout = kReplyTimeout) {
    TClientServer client(true);
    client.SetReplyTimeout(replyTimeout);
    client.Start();
    client.LockChannel();
    client.Write(EncodeIniStringRequest({false, "/f.ini", section, ident, value}));
    std::vector<uint8_t> reply(kIniReadReplySize);
    try {
      client.Read(reply);
    } catch (...) {
      client.UnlockChannel();
      throw;
    }
    client.UnlockChannel();
    if (RecordKindOfTag(DecodeChannelHeader(reply).Tag) != TRecordKind::rkIniReadReply) {
      throw EKDError("unexpected reply");
    }
    return DecodeIniReadReply(reply).Value;
  }

  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EKDError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(Channel, ClientGetsTheServiceReply) {
  StartService(false);
  EXPECT_EQ(AskRead("S", "K", "default"), "S/K=default");
}

// Many exchanges of two processes at once: the channel lock keeps them apart, so each
// client always reads the reply to its own request.
TEST_F(Channel, TwoClientsAtOnceEachGetTheirOwnReply) {
  StartService(false);
  auto client = [](const std::string& who) {
    return [who] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = who + std::to_string(i);
        if (AskRead("S", key, "v") != "S/" + key + "=v") return false;
      }
      return true;
    };
  };
  const pid_t first = Fork(client("first"));
  const pid_t second = Fork(client("second"));
  EXPECT_TRUE(Succeeded(first));
  EXPECT_TRUE(Succeeded(second));
}

// A client killed in the middle of its exchange (holding the channel lock, its request in
// the block) neither blocks the next client nor hands it the reply meant for the dead one.
TEST_F(Channel, ClientKilledDuringItsExchangeDoesNotBlockTheNext) {
  StartService(false);
  test::Signal locked;
  const pid_t victim = Fork([&] {
    TClientServer client(true);
    client.Start();
    client.LockChannel();
    client.Write(EncodeIniStringRequest({false, "/f.ini", "slow", "dead", "300"}));
    locked.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(locked.Wait());
  Kill(victim);
  EXPECT_EQ(AskRead("S", "alive", "v"), "S/alive=v");
}

TEST_F(Channel, ProcessKilledHoldingTheBlockLockDoesNotStopTheChannel) {
  StartService(false);
  test::Signal locked;
  const pid_t victim = Fork([&] {
    TClientServer client(true);
    client.Start();
    client.MapFile().Lock();
    locked.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(locked.Wait());
  Kill(victim);
  EXPECT_EQ(AskRead("S", "K", "v"), "S/K=v");
}

// A client that gave up waiting leaves its request behind; the service must not answer it
// into the next client's exchange.
TEST_F(Channel, ReplyToAnAbandonedRequestNeverReachesTheNextClient) {
  StartService(false);
  EXPECT_EQ(ErrorOf([] { AskRead("slow", "first", "300", 50); }),
            "Data transfer time limit exceeded");
  EXPECT_EQ(AskRead("S", "second", "v"), "S/second=v");
}

TEST_F(Channel, WithoutServiceTheClientGivesUpAfterFiveSeconds) {
  TClientServer server(false);  // the block exists, but nobody serves it
  server.Start();
  const auto start = Clock::now();
  EXPECT_EQ(ErrorOf([] { AskRead("S", "K", "v"); }), "Data transfer time limit exceeded");
  // The limit is a time, not a count of polls that ends after half a second.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4500));
}

TEST_F(Channel, BusyChannelIsAnErrorAfterFiveSeconds) {
  StartService(false);
  test::Signal locked;
  Fork([&] {
    TClientServer client(true);
    client.Start();
    client.LockChannel();
    locked.Raise();
    ::pause();
    return true;
  });
  ASSERT_TRUE(locked.Wait());
  TClientServer client(true);
  client.Start();
  EXPECT_EQ(ErrorOf([&] { client.LockChannel(); }),
            "Clients channel is busy, wait time limit exceeded");
}

TEST_F(Channel, ReadingTheHeaderTwiceGivesTheSameReply) {
  StartService(false);
  TClientServer client(true);
  client.Start();
  client.LockChannel();
  client.Write(EncodeIniStringRequest({false, "/f.ini", "S", "K", "v"}));
  std::array<uint8_t, kChannelHeaderSize> first{}, second{};
  client.Read(first);
  client.Read(second);
  client.UnlockChannel();
  EXPECT_EQ(first, second);
  EXPECT_EQ(DecodeChannelHeader(first).Tag, kIniReadReplyTag);
}

TEST_F(Channel, UnknownTagIsNeverAnsweredButTheNextRequestIs) {
  StartService(false);
  {
    TClientServer client(true);
    client.SetReplyTimeout(300);
    client.Start();
    client.LockChannel();
    auto request = EncodeIniStringRequest({false, "/f.ini", "S", "K", "v"});
    request[1] ^= 0x01;  // one byte of the tag changed
    client.Write(request);
    std::array<uint8_t, kChannelHeaderSize> header{};
    EXPECT_EQ(ErrorOf([&] { client.Read(header); }), "Data transfer time limit exceeded");
    client.UnlockChannel();
  }
  EXPECT_EQ(AskRead("S", "K", "v"), "S/K=v");
}

}  // namespace
}  // namespace kd
