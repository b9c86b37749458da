// Hostile users against a real devbroker: an ordinary user (nobody) attacks the broker while a
// second ordinary user (a throwaway user id without an account) asks for its drive (another
// drive than the one attacked: commands on one drive may wait for each other). After each
// attack the victim must be served as usual, within its normal time, and the broker must still
// run. Needs root to act as two users; skipped otherwise.
#include <sys/stat.h>

#include <fstream>

#include "BrokerProcess.h"

namespace kd::brokertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t kVictim = 61234;
// The broker's resident memory may grow by this much under any attack (each connection and each
// proxy session has a fixed buffer; a withheld READ costs 64 KiB, not its size).
constexpr long kMemoryGrowthBoundKiB = 64 * 1024;

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class Hostile : public BrokerTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    BrokerTest::SetUp();
    Sim = fs::canonical(MakeSimulationFolder());
    std::ofstream(Root / "files" / "Keldor.ini")
        << "[WARNING SETTINGS]\nTEMPERATURE WARNING ENABLE=1\n";
    // Under AddressSanitizer freed memory is held back (up to 256 MiB) to catch late uses;
    // that would be measured as the broker's own. A small quarantine keeps the check working.
    const char* asan = std::getenv("ASAN_OPTIONS");
    SavedAsanOptions = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (SavedAsanOptions + ":quarantine_size_mb=1").c_str(), 1);
    StartBroker(Sim.string());
    ::setenv("ASAN_OPTIONS", SavedAsanOptions.c_str(), 1);
    Drive = (Sim / "ata.blob").string();
  }

  // The victim's RODAR: gets its drive and reads it through the proxy, reads a setting.
  void ExpectVictimServed(const std::string& after) {
    SCOPED_TRACE("victim after " + after);
    const auto start = Clock::now();
    TChild victim;
    StartClient(victim, "open",
                {{"RODAR_BROKER_TEST_DEVICE", Drive}, {"RODAR_BROKER_TEST_SCRIPT", "proxy"}},
                kVictim);
    EXPECT_EQ(victim.ReadLine(), "handle proxy");
    EXPECT_EQ(victim.ReadLine().rfind("inquiry status=0 transferred=36 data=", 0), 0u);
    EXPECT_EQ(victim.ReadLine().rfind("identify data=", 0), 0u);
    EXPECT_EQ(victim.ReadLine(), "read status=0 transferred=512 data=zeros");
    victim.ReadLine();
    victim.ReadLine();
    EXPECT_EQ(victim.ReadLine(), "ready");
    victim.WriteLine("close");
    EXPECT_EQ(victim.ReadLine(), "closed");
    EXPECT_EQ(victim.Wait(), 0);
    const std::string settings = (Root / "files" / "Keldor.ini").string();
    EXPECT_EQ(RunClient("ini", {{"RODAR_BROKER_TEST_FILE", settings}}, kVictim),
              (std::vector<std::string>{
                  "read 1", "write error File \"" + settings + "\" is written by root only"}));
    // Each exchange has its own limit of 5 s (the client fails beyond it); the whole visit, two
    // program starts and eight exchanges, stays within two such limits on a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kReplyTimeout));
    EXPECT_EQ(Broker.Wait(0), -1) << "the broker ended: " << BrokerLog();
  }

  fs::path Sim;
  std::string Drive;
  std::string SavedAsanOptions;
};

TEST_F(Hostile, AttacksOfOneUserDoNotReachAnother) {
  const std::string settings = (Root / "files" / "Keldor.ini").string();
  const long before = ResidentKiB(Broker.Pid());
  long peak = before;
  for (const char* attack :
       {"connections", "garbage", "zero-length", "unread", "listen", "huge-read"}) {
    SCOPED_TRACE(attack);
    TChild attacker;
    StartClient(attacker, "attack",
                {{"RODAR_BROKER_TEST_ATTACK", attack},
                 {"RODAR_BROKER_TEST_DEVICE", (Sim / "sas").string()},
                 {"RODAR_BROKER_TEST_FILE", settings}},
                kNobody);
    ASSERT_EQ(attacker.ReadLine(), "attacking");
    ExpectVictimServed(std::string("the attack \"") + attack + "\" began");
    peak = std::max(peak, ResidentKiB(Broker.Pid()));
    attacker.WriteLine("stop");
    // Nothing of the victim's exchanges reached the attacker's connections.
    EXPECT_EQ(attacker.ReadLine(), "saw nothing");
    EXPECT_EQ(attacker.Wait(), 0);
    ExpectVictimServed(std::string("the attack \"") + attack + "\" ended");
  }
  RecordProperty("broker_memory_growth_kib", std::to_string(peak - before));
  EXPECT_LT(peak - before, kMemoryGrowthBoundKiB) << "from " << before << " KiB to " << peak;
  // The channel leaves nothing in /dev/shm.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
    EXPECT_EQ(e.path().filename().string().find("{C191EC3A"), std::string::npos);
  }
}

}  // namespace
}  // namespace kd::brokertest
